/*
 * Watches descriptors with one epoll instance whose set also holds an eventfd, so a wait ends on
 * readiness, on wake() or on its timeout. Each descriptor is added once for both directions, and
 * the token given then comes back from the kernel with its events. wait() turns those into
 * Interest bits and absorbs the eventfd's own events.
 */
#ifndef _WIN32

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/core.h>

#include "io_driver.h"

namespace xruntime::runtime::detail {

namespace {

// Reserved for the eventfd: events of a descriptor added under token 0 would be taken for wake-ups
// and dropped.
constexpr std::uint64_t kWakeToken = 0;

std::uint8_t bit(Interest interest) { return static_cast<std::uint8_t>(interest); }

class EpollDriver final : public IoDriver {
 public:
  EpollDriver(int epoll_fd, int event_fd) : epoll_fd_(epoll_fd), event_fd_(event_fd) {}
  ~EpollDriver() override {
    ::close(epoll_fd_);
    ::close(event_fd_);
  }

  xstd::Result<void> add(RawSocket fd, std::uint64_t token) override {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = token;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      return xstd::make_error(
          fmt::format("runtime: cannot watch descriptor {}: {}", fd, std::strerror(errno)));
    }
    return {};
  }

  void remove(RawSocket fd, std::uint64_t) override {
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  }

  // Edge-triggered: the next edge is reported without asking.
  void rearm(std::uint64_t, std::uint8_t) override {}

  void wake() override {
    const std::uint64_t one = 1;
    (void)!::write(event_fd_, &one, sizeof one);  // a full counter already wakes it
  }

  void wait(int timeout_ms, std::vector<IoEvent>& out) override {
    epoll_event events[64];
    // A timeout gives 0 and a failure such as EINTR gives -1; either way the loop is skipped and
    // no event is added. Beyond 64 ready descriptors, the rest come with the next wait.
    const int n = ::epoll_wait(epoll_fd_, events, 64, timeout_ms);
    for (int i = 0; i < n; ++i) {
      if (events[i].data.u64 == kWakeToken) {
        // Reading resets the counter. The eventfd is watched level-triggered, so without this
        // every later wait would return at once.
        std::uint64_t count;
        (void)!::read(event_fd_, &count, sizeof count);
        continue;
      }
      const std::uint32_t flags = events[i].events;
      // EPOLLRDHUP alone gives 1, readable only; EPOLLERR alone gives 1 | 2 = 3.
      std::uint8_t seen = 0;
      // Errors and hang-ups wake both sides: the next operation reports them.
      if (flags & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) seen |= bit(Interest::Readable);
      if (flags & (EPOLLOUT | EPOLLHUP | EPOLLERR)) seen |= bit(Interest::Writable);
      out.push_back({events[i].data.u64, seen});
    }
  }

 private:
  const int epoll_fd_;
  const int event_fd_;
};

}  // namespace

xstd::Result<std::unique_ptr<IoDriver>> IoDriver::create() {
  const int epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd < 0) return xstd::make_error(std::string("runtime: epoll: ") + std::strerror(errno));
  const int event_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (event_fd < 0) {
    // Saved first, since close() may overwrite errno.
    const int err = errno;
    ::close(epoll_fd);
    return xstd::make_error(std::string("runtime: eventfd: ") + std::strerror(err));
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeToken;
  if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, event_fd, &ev) != 0) {
    const int err = errno;
    ::close(epoll_fd);
    ::close(event_fd);
    return xstd::make_error(std::string("runtime: epoll_ctl: ") + std::strerror(err));
  }
  return std::unique_ptr<IoDriver>(new EpollDriver(epoll_fd, event_fd));
}

}  // namespace xruntime::runtime::detail

#endif
