// The driver task: owns a curl multi handle and runs every curl call and callback.
//
// [Section index] mailbox · driver state · callbacks · easy set-up · polling · completion ·
// engine start · client core · body reader
//
// Readiness from the runtime is edge-triggered and cached. curl need not drain a socket in one
// call, so after each socket action the descriptor's level is checked with a zero-timeout poll():
// readiness is cleared only when the descriptor really would block, and a descriptor that is
// still ready is served again in the next round. A cached readiness is never cleared while data
// waits, so a transfer paused for back-pressure finds its data again when it resumes.

#include "engine.h"

#include <curl/curl.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include <algorithm>
#include <cstring>
#include <map>

#include <fmt/core.h>

#include "xlog/log.h"

namespace default_http_client::detail {

namespace {

constexpr std::size_t kCurlBufferSize = 256 * 1024;
// Rounds of socket actions in one poll before yielding to other tasks.
constexpr int kMaxRounds = 32;
// Header lines of one response head (curl itself caps a line at 100 kB).
constexpr std::size_t kMaxHeaderLines = 1000;
// Request headers libcurl adds by itself: "Expect: 100-continue" before large bodies and
// "Content-Type: application/x-www-form-urlencoded" with any body. Neither is the caller's.
constexpr const char* kCurlDefaultHeaders[] = {"Expect", "Content-Type"};

// The context of the driver's current poll, for the upload reader polled from curl's read
// callback (which curl only calls from inside the driver's own calls).
thread_local scheduler::Context* t_driver_cx = nullptr;
// The deadline clock of the driver being polled (none: the steady clock), for the same callbacks.
thread_local DeadlineClock* t_deadline_clock = nullptr;

// The time a transfer's head and idle deadlines count in.
Clock::time_point deadline_now() { return t_deadline_clock != nullptr ? t_deadline_clock->now() : Clock::now(); }

using xruntime::runtime::Interest;
using xruntime::runtime::IoSource;
using xruntime::runtime::RuntimeHandle;

}  // namespace

// [Mailbox]

bool EngineShared::push(Command command) {
  // The waker is moved out under the lock but fired after it, because the poll it triggers takes
  // the same mutex. The driver stores a fresh one at each poll; a command pushed before that is
  // picked up by the same poll.
  scheduler::Waker to_wake;
  {
    std::lock_guard lock(mutex);
    // False means the command was not queued and never will be. Exchange turns that into an error
    // for an Add; for a Cancel or Unpause it can be ignored, as the driver's destructor has ended
    // its transfers.
    if (stopped) return false;
    commands.push_back(std::move(command));
    to_wake = std::move(waker);
  }
  std::move(to_wake).wake();
  return true;
}

void fail_transfer(Transfer& transfer, xstd::Error error) {
  scheduler::Waker head, body;
  {
    std::lock_guard lock(transfer.mutex);
    // The first outcome stands: a transfer that is complete or has already failed keeps its
    // result, so callers need not check before failing it.
    if (transfer.body_done || transfer.error) return;
    transfer.error = std::move(error);
    head = std::move(transfer.head_waker);
    body = std::move(transfer.body_waker);
  }
  // Both sides are woken, since the failure may come while the future waits for the head or while
  // the reader waits for bytes.
  std::move(head).wake();
  std::move(body).wake();
}

namespace {

// [Driver state]

struct Watch {
  std::optional<IoSource> source;
  int what = 0;  // CURL_POLL_IN / CURL_POLL_OUT bits
  // Tells apart two registrations of one descriptor number. If curl closes descriptor 9 and opens
  // a new socket that also gets 9, an event collected for the old one no longer matches.
  std::uint64_t generation = 0;
};

// Asks the system for the descriptor's present level without waiting. An error from the call
// itself counts as not ready.
bool still_ready(curl_socket_t fd, Interest interest) {
#ifdef _WIN32
  WSAPOLLFD p{};
  p.fd = fd;
  p.events = interest == Interest::Readable ? POLLRDNORM : POLLWRNORM;
  if (::WSAPoll(&p, 1, 0) <= 0) return false;
#else
  pollfd p{};
  p.fd = fd;
  p.events = interest == Interest::Readable ? POLLIN : POLLOUT;
  if (::poll(&p, 1, 0) <= 0) return false;
#endif
  // A hang-up or error counts as ready, so that curl is called again and gets to see it.
  return (p.revents & (p.events | POLLHUP | POLLERR)) != 0;
}

// Owns the multi handle, the socket registrations and the running transfers. Its fields need no
// lock, since only the driver's poll, and the curl callbacks it sets off, touch them while it
// runs; what other threads share lies behind the mutex of EngineShared or of a Transfer.
class DriverState {
 public:
  DriverState(RuntimeHandle runtime, Settings settings, std::shared_ptr<EngineShared> shared)
      : runtime_(std::move(runtime)), settings_(std::move(settings)), shared_(std::move(shared)) {}
  DriverState(const DriverState&) = delete;
  DriverState& operator=(const DriverState&) = delete;
  ~DriverState();

  xstd::Result<void> init();
  bool poll(scheduler::Context& cx);

 private:
  static int on_socket(CURL*, curl_socket_t fd, int what, void* self, void*);
  static int on_timer(CURLM*, long timeout_ms, void* self);
  static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* transfer);
  static std::size_t on_write(char* data, std::size_t size, std::size_t n, void* transfer);
  static std::size_t on_read(char* data, std::size_t size, std::size_t n, void* transfer);
  static bool head_complete(Transfer& t);

  xstd::Result<void> setup_easy(Transfer& t);
  void release_easy(Transfer& t);
  void apply(Command& command);
  void resume_uploads();
  void drain_messages();
  void on_done(Transfer* t, CURLcode code);
  void follow_redirect(const std::shared_ptr<Transfer>& t);
  void finish(const std::shared_ptr<Transfer>& t, std::optional<xstd::Error> error);
  void check_deadlines(Clock::time_point now);
  // The earliest head or idle deadline, on the deadline clock.
  std::optional<Clock::time_point> next_transfer_deadline() const;
  std::shared_ptr<Transfer> find(const Transfer* t) const;

  RuntimeHandle runtime_;
  Settings settings_;
  std::shared_ptr<EngineShared> shared_;
  CURLM* multi_ = nullptr;
  bool shutting_down_ = false;
  std::map<curl_socket_t, Watch> sockets_;
  std::uint64_t next_generation_ = 1;
  // Keeps each running transfer alive. curl holds raw pointers to them, so a transfer's easy
  // handle must be released before it leaves this list.
  std::vector<std::shared_ptr<Transfer>> active_;
  // Always on the steady clock, even when settings_.clock supplies another time for the head and
  // idle deadlines.
  std::optional<Clock::time_point> curl_deadline_;
  std::optional<xruntime::runtime::Sleep> sleep_;
  // Scratch of poll(), kept for its capacity.
  struct Event {
    curl_socket_t fd;
    std::uint64_t generation;
    int mask;
    Interest interest;
    std::uint64_t tick;
  };
  std::vector<Command> commands_;
  std::vector<Event> events_;
};

// The runtime task.
struct Driver {
  using Output = void;
  std::unique_ptr<DriverState> state;
  scheduler::Poll<void> poll(scheduler::Context& cx) {
    if (state->poll(cx)) return scheduler::Unit{};
    return scheduler::pending;
  }
};

xstd::Result<void> DriverState::init() {
  multi_ = curl_multi_init();
  if (multi_ == nullptr) return xstd::make_error("http engine: cannot create a curl multi handle");
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &DriverState::on_socket);
  // curl keeps this raw pointer for the callbacks, so the state must stay at one address. That is
  // why it is not copyable and why the Driver, which may move, holds it through a unique_ptr.
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &DriverState::on_timer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  return {};
}

DriverState::~DriverState() {
  std::vector<Command> orphans;
  {
    std::lock_guard lock(shared_->mutex);
    // Set in the same locked section that takes the commands: a push either comes before and is
    // found in `orphans`, or comes after and answers false. No command can be left lying in the
    // mailbox.
    shared_->stopped = true;
    orphans.swap(shared_->commands);
  }
  for (auto& command : orphans) {
    // Only an Add has somebody waiting whom nothing else will tell. The other commands concern
    // transfers that are in active_, and failed below, or that have already ended.
    if (command.kind == Command::Kind::Add)
      fail_transfer(*command.transfer, xstd::make_error("http engine: the runtime shut down"));
  }
  for (auto& t : active_) {
    // Each easy handle leaves the multi handle while that still exists; curl_multi_cleanup comes
    // last.
    release_easy(*t);
    fail_transfer(*t, xstd::make_error("http engine: the runtime shut down"));
  }
  active_.clear();
  // Registrations go before curl closes the descriptors.
  shutting_down_ = true;
  sockets_.clear();
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
}

std::shared_ptr<Transfer> DriverState::find(const Transfer* t) const {
  // Commands and curl messages may refer to a transfer that has ended since. A null answer means
  // just that, and callers then do nothing.
  for (const auto& a : active_)
    if (a.get() == t) return a;
  return nullptr;
}

// [Callbacks]

int DriverState::on_socket(CURL*, curl_socket_t fd, int what, void* self, void*) {
  // curl calls this from inside its own functions, so sockets_ can change during any curl call.
  // poll() therefore never makes one while it iterates over the map.
  auto& d = *static_cast<DriverState*>(self);
  if (what == CURL_POLL_REMOVE) {
    d.sockets_.erase(fd);
    return 0;
  }
  auto it = d.sockets_.find(fd);
  // The descriptor is already registered; only the directions curl wants have changed. The source
  // and its cached readiness stay.
  if (it != d.sockets_.end()) {
    it->second.what = what;
    return 0;
  }
  if (d.shutting_down_) return 0;
  auto source = d.runtime_.register_fd(fd);
  if (!source) return -1;
  Watch watch;
  watch.source.emplace(std::move(source).value());
  watch.what = what;
  watch.generation = d.next_generation_++;
  d.sockets_.emplace(fd, std::move(watch));
  return 0;
}

int DriverState::on_timer(CURLM*, long timeout_ms, void* self) {
  // Only records the time; poll() acts on it later, because curl must not be entered again from
  // its own callback. A negative value cancels the timer, and 0 makes it due at once.
  auto& d = *static_cast<DriverState*>(self);
  if (timeout_ms < 0)
    d.curl_deadline_.reset();
  else
    d.curl_deadline_ = Clock::now() + std::chrono::milliseconds(timeout_ms);  // curl's: real time
  return 0;
}

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// "HTTP/1.1 200 OK", "HTTP/2 200".
std::optional<std::pair<http_client::Version, std::uint16_t>> parse_status_line(std::string_view line) {
  using http_client::Version;
  // For "HTTP/1.1 404 Not Found" the space is at 8, the three characters after it are "404", and
  // 4*100 + 0*10 + 4 gives the status. The reason text is ignored, and a code below 100 is
  // refused.
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view proto = line.substr(0, space);
  Version version;
  if (proto == "HTTP/1.1") version = Version::Http11;
  else if (proto == "HTTP/1.0") version = Version::Http10;
  else if (proto == "HTTP/2" || proto == "HTTP/2.0") version = Version::Http2;
  else if (proto == "HTTP/3") version = Version::Http3;
  else return std::nullopt;
  const std::string_view code = line.substr(space + 1, 3);
  if (code.size() != 3 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const auto status = static_cast<std::uint16_t>((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
  if (status < 100) return std::nullopt;
  return std::pair{version, status};
}

}  // namespace

std::size_t DriverState::on_header(char* data, std::size_t size, std::size_t n, void* transfer) {
  // Called for each line of a head, the status line and the closing blank line included. Answering
  // anything but `bytes` makes curl abort the transfer with a general write error, so the real
  // cause is left in abort_error for on_done.
  auto& t = *static_cast<Transfer*>(transfer);
  const std::size_t bytes = size * n;
  // Head lines are not activity: a server dripping them must not defer the head's deadline.
  const std::string_view raw(data, bytes);
  if (raw.starts_with("HTTP/")) {
    auto status = parse_status_line(trim(raw));
    if (!status) {
      t.abort_error = xstd::make_error("invalid status line");
      return 0;
    }
    // Each status line starts a new head. A 100 followed by a 200 thus leaves nothing of the
    // interim answer's headers in the final one.
    t.parsing = Head{status->second, status->first, {}};
    t.header_lines = 0;
    t.head_done = false;
    return bytes;
  }
  if (t.head_done) return bytes;  // trailers are not kept
  const std::string_view line = trim(raw);
  if (line.empty()) {
    const std::uint16_t status = t.parsing.status;
    // After an interim 1xx head the real one is still to come, so its blank line delivers nothing.
    // 101 is the exception: it is the final answer of an upgrade.
    if (status >= 100 && status < 200 && status != 101) return bytes;  // interim answer
    t.head_done = true;
    return head_complete(t) ? bytes : 0;
  }
  if (++t.header_lines > kMaxHeaderLines) {
    t.abort_error = xstd::make_error("response head has too many header lines");
    return 0;
  }
  // Obsolete line folding is dropped rather than merged (RFC 9112 section 5.2 allows either).
  if (raw.front() == ' ' || raw.front() == '\t') return bytes;
  // A line without a colon, or with nothing before it, is skipped and does not fail the response.
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return bytes;
  t.parsing.headers.append(trim(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  return bytes;
}

bool DriverState::head_complete(Transfer& t) {
  // Decides what a finished head means: either a redirect is planned, to be followed by on_done
  // once this hop has ended, or the head goes to the waiting future. False aborts the transfer,
  // with the cause in abort_error.
  const std::uint16_t status = t.parsing.status;
  if (t.request.follow_redirects && is_redirect_status(status)) {
    if (const http_client::HeaderValue* location = t.parsing.headers.get("Location")) {
      // `hops` counts the redirects already followed. With a limit of 10 the tenth is taken at
      // hops 9 and the eleventh fails at hops 10; a limit of 0 fails on the first.
      if (t.hops >= t.request.redirect_limit) {
        t.abort_error =
            xstd::make_error(fmt::format("too many redirects (limit {})", t.request.redirect_limit));
        return false;
      }
      auto plan = plan_redirect(t.request.url, t.request.method, status, location->text);
      if (!plan) {
        t.abort_error = std::move(plan).error();
        return false;
      }
      t.redirect = std::move(plan).value();
      t.discard_body = true;
      return true;
    }
  }
  scheduler::Waker waker;
  {
    std::lock_guard lock(t.mutex);
    t.head = std::move(t.parsing);
    waker = std::move(t.head_waker);
  }
  // From here on the transfer is under the idle time-out instead of the head time-out, and
  // on_write accepts body bytes.
  t.head_delivered = true;
  t.last_activity = deadline_now();  // the idle time-out starts with the head
  std::move(waker).wake();
  return true;
}

std::size_t DriverState::on_write(char* data, std::size_t size, std::size_t n, void* transfer) {
  auto& t = *static_cast<Transfer*>(transfer);
  const std::size_t bytes = size * n;
  if (t.discard_body) return bytes;  // a redirect's body does not extend the head's deadline
  t.last_activity = deadline_now();
  if (!t.head_delivered) {
    t.abort_error = xstd::make_error("response body before its head");
    return 0;
  }
  scheduler::Waker waker;
  {
    std::lock_guard lock(t.mutex);
    if (t.cancelled) return 0;
    // Checked before the append, so the buffer can pass the limit by one callback's worth of data.
    // On a pause nothing has been taken: curl keeps these bytes and delivers them again when the
    // transfer resumes.
    if (t.buffered() >= t.buffer_limit) {
      t.recv_paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // Bytes already read are dropped at once when nothing else is left, otherwise only when they
    // fill more than half of the string. With 600 of 1000 read, 400 are moved to the front; with
    // 500 read nothing moves, which keeps the copying small against the bytes handled.
    if (t.body_offset == t.body.size()) {
      t.body.clear();
      t.body_offset = 0;
    } else if (t.body_offset > t.body.size() / 2) {
      t.body.erase(0, t.body_offset);
      t.body_offset = 0;
    }
    t.body.append(data, bytes);
    waker = std::move(t.body_waker);
  }
  std::move(waker).wake();
  return bytes;
}

std::size_t DriverState::on_read(char* data, std::size_t size, std::size_t n, void* transfer) {
  auto& t = *static_cast<Transfer*>(transfer);
  const std::size_t room = size * n;
  // A new chunk is fetched only when the last one is used up. A chunk of 4096 bytes with room for
  // 1000 per call goes out as four times 1000 and then 96.
  if (t.upload_offset == t.upload_chunk.size()) {
    if (!t.upload) return 0;
    // Polling the reader needs the driver's context for its waker. Outside a driver poll there is
    // none, so the upload pauses and resume_uploads tries again.
    if (t_driver_cx == nullptr) {
      t.upload_paused = true;
      return CURL_READFUNC_PAUSE;
    }
    auto next = t.upload->poll_next(*t_driver_cx);
    if (next.is_pending()) {
      t.upload_paused = true;
      return CURL_READFUNC_PAUSE;
    }
    std::optional<xstd::Result<std::string>> chunk = next.take();
    if (!chunk) {
      // The reader is gone and the chunk is used up, so a further call ends at the check above and
      // answers 0, the end of the body, again.
      t.upload.reset();
      return 0;
    }
    if (!*chunk) {
      // curl would report only an aborted callback; on_done prefers this error.
      t.abort_error = std::move(*chunk).error().context("request body");
      return CURL_READFUNC_ABORT;
    }
    t.upload_chunk = std::move(**chunk);
    t.upload_offset = 0;
    t.last_activity = deadline_now();
  }
  const std::size_t count = std::min(room, t.upload_chunk.size() - t.upload_offset);
  std::memcpy(data, t.upload_chunk.data() + t.upload_offset, count);
  t.upload_offset += count;
  return count;
}

// [Easy set-up]

xstd::Result<void> DriverState::setup_easy(Transfer& t) {
  // On failure the handle and the header list built so far stay in `t`; the caller must release
  // them with release_easy, directly or through finish().
  CURL* e = curl_easy_init();
  if (e == nullptr) return xstd::make_error("cannot create a curl handle");
  t.easy = e;
  // At least 1: with a limit of 0 the test in on_write would hold for an empty buffer too, and the
  // transfer would pause before its first byte.
  t.buffer_limit = std::max<std::size_t>(settings_.body_buffer_limit, 1);
  t.error_buffer[0] = '\0';
  curl_easy_setopt(e, CURLOPT_URL, t.request.url.c_str());
  // drain_messages gets the Transfer back from this pointer when curl reports the handle as done.
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_buffer);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(e, CURLOPT_USERAGENT, settings_.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are ours: see head_complete
  // A proxy from the environment may tunnel: its CONNECT answer is not the server's head.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.head_timeout.count()));
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(kCurlBufferSize));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &DriverState::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &DriverState::on_write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  if (settings_.ca_file) curl_easy_setopt(e, CURLOPT_CAINFO, settings_.ca_file->c_str());
  if (settings_.proxy) {
    // Both set, even empty: libcurl then reads no proxy variable of its own.
    const std::string proxy = settings_.proxy->proxy_for(t.request.url);
    // curl copies string options, so the local `proxy` may go away after this block. POSTFIELDS
    // further down is different.
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, settings_.proxy->no_proxy ? settings_.proxy->no_proxy->c_str() : "");
  }

  const std::string& method = t.request.method;
  http_client::AsyncBody& body = t.request.body;
  using Kind = http_client::AsyncBody::Kind;
  if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);  // a HEAD request carries no body either
  } else if (body.kind() == Kind::Empty) {
    if (method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "POST" || method == "PUT" || method == "PATCH") {
      // Methods that expect a body say that it is empty.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    }
  } else if (auto* bytes = body.bytes()) {
    const std::string& data = *bytes->data;
    // Whole, wherever a reader of the body may have left its position.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
    // curl keeps this pointer without copying. The bytes belong to t.request.body, which must not
    // be changed or replaced until release_easy has run. The size is given apart, so zero bytes in
    // the data do no harm.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, data.data());
  } else {
    auto* reader = body.reader();
    // The reader is moved out on the first hop. A redirect that keeps the method and body arrives
    // here with nothing left to send and fails instead of sending an empty body.
    if (reader == nullptr || !reader->reader)
      return xstd::make_error("a streamed request body cannot be sent twice");
    t.upload.emplace(std::move(reader->reader));
    t.upload_chunk.clear();
    t.upload_offset = 0;
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // -1 means that the length is unknown; the body ends when on_read answers 0.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &DriverState::on_read);
    curl_easy_setopt(e, CURLOPT_READDATA, &t);
  }
  // The options above already make curl send GET, HEAD or POST, so only other methods need naming.
  // A GET with a body is named as well, because setting POST data has turned it into a POST.
  if (method != "GET" && method != "HEAD" && method != "POST")
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  else if (method == "GET" && body.kind() != Kind::Empty)
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());

  auto append = [&t](const std::string& line) -> xstd::Result<void> {
    // On failure curl leaves the old list as it was, so t.header_list is overwritten only on
    // success; otherwise the earlier nodes would leak.
    curl_slist* grown = curl_slist_append(t.header_list, line.c_str());
    if (grown == nullptr) return xstd::make_error("out of memory for request headers");
    t.header_list = grown;
    return {};
  };
  for (const auto& h : t.request.headers) {
    // "Name;" is curl's spelling of an empty value ("Name:" would remove the header).
    TRY(append(h.value.text.empty() ? h.name + ";" : h.name + ": " + h.value.text));
  }
  // Headers curl adds on its own ("Name:" removes them) unless the request has them: no
  // "Expect: 100-continue" round trip, and no form type claimed for a body of any kind.
  for (const char* name : kCurlDefaultHeaders) {
    const bool own = std::any_of(t.request.headers.begin(), t.request.headers.end(), [&](const auto& h) {
      return http_client::HeaderMap::name_equals(h.name, name);
    });
    if (!own) TRY(append(std::string(name) + ":"));
  }
  // curl uses the list without copying it, so it lives in the Transfer and is freed only after the
  // easy handle.
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
  return {};
}

void DriverState::release_easy(Transfer& t) {
  // Order counts: the handle leaves the multi handle, then it is destroyed, and only then goes the
  // header list it was using. The pointers are cleared, so a second call does nothing.
  if (t.easy != nullptr) {
    curl_multi_remove_handle(multi_, t.easy);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
  }
  if (t.header_list != nullptr) {
    curl_slist_free_all(t.header_list);
    t.header_list = nullptr;
  }
  t.upload_paused = false;
}

// [Polling]

void DriverState::apply(Command& command) {
  const std::shared_ptr<Transfer>& t = command.transfer;
  switch (command.kind) {
    case Command::Kind::Add: {
      {
        std::lock_guard lock(t->mutex);
        // Dropped before it started. The flag is set before the Cancel is pushed, so the Cancel
        // that follows finds no active transfer and does nothing.
        if (t->cancelled) return;
      }
      if (auto ready = setup_easy(*t); !ready) {
        release_easy(*t);
        fail_transfer(*t, std::move(ready).error());
        return;
      }
      t->last_activity = deadline_now();
      if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
        // The handle never joined the multi handle, so it is destroyed here. The exchange leaves
        // null behind, and release_easy then frees just the header list.
        curl_easy_cleanup(std::exchange(t->easy, nullptr));
        release_easy(*t);
        fail_transfer(*t, xstd::make_error("cannot start the transfer"));
        return;
      }
      active_.push_back(t);
      return;
    }
    case Command::Kind::Cancel:
      if (find(t.get())) finish(t, xstd::make_error("cancelled"));
      return;
    case Command::Kind::Unpause: {
      if (!find(t.get()) || t->easy == nullptr) return;
      {
        std::lock_guard lock(t->mutex);
        t->recv_paused = false;
        // Cleared together with recv_paused, so the reader may ask again after the next pause.
        t->unpause_requested = false;
      }
      // The time spent paused was the reader's, not the server's; the idle time-out starts afresh.
      t->last_activity = deadline_now();
      // curl_easy_pause sets both directions at once. If the upload is still waiting for its
      // reader, it has to be named as paused here, or resuming the download would resume it too.
      curl_easy_pause(t->easy, t->upload_paused ? CURLPAUSE_SEND : CURLPAUSE_CONT);
      return;
    }
  }
}

// Uploads wait on the caller's reader; its waker is the driver's, so any wake may be theirs.
void DriverState::resume_uploads() {
  for (std::size_t i = 0; i < active_.size(); ++i) {
    Transfer& t = *active_[i];
    if (!t.upload_paused || t.easy == nullptr) continue;
    // Cleared before the call, because curl may run on_read from inside curl_easy_pause, and
    // on_read sets it again if the reader is still pending.
    t.upload_paused = false;
    bool recv_paused;
    {
      std::lock_guard lock(t.mutex);
      recv_paused = t.recv_paused;
    }
    curl_easy_pause(t.easy, recv_paused ? CURLPAUSE_RECV : CURLPAUSE_CONT);
  }
}

bool DriverState::poll(scheduler::Context& cx) {
  // Set for the length of this poll only: the context belongs to the caller, and the callbacks
  // must not find it once poll() has returned.
  t_driver_cx = &cx;
  t_deadline_clock = settings_.clock.get();
  // Both vectors keep their capacity from poll to poll: the swap hands the mailbox an emptied
  // one back.
  std::vector<Command>& commands = commands_;
  bool closing;
  {
    std::lock_guard lock(shared_->mutex);
    cx.waker().clone_into(shared_->waker);
    // The waker is stored and the commands are taken under one lock, so a push either lands in
    // this batch or finds the new waker. The commands are applied after the unlock, so senders
    // never wait for curl.
    commands.swap(shared_->commands);
    closing = shared_->closing;
  }
  for (auto& command : commands) apply(command);
  commands.clear();
  resume_uploads();

  std::vector<Event>& events = events_;
  int running = 0;
  int round = 0;
  for (; round < kMaxRounds; ++round) {
    bool again = false;
    // Events are gathered first and acted on afterwards, because a socket action can call
    // on_socket and change the map being walked.
    events.clear();
    for (auto& [fd, watch] : sockets_) {
      if (watch.what & CURL_POLL_IN) {
        auto r = watch.source->readable().poll(cx);
        if (r.is_ready() && r.value().is_ok())
          events.push_back({fd, watch.generation, CURL_CSELECT_IN, Interest::Readable, *r.value()});
      }
      if (watch.what & CURL_POLL_OUT) {
        auto r = watch.source->writable().poll(cx);
        if (r.is_ready() && r.value().is_ok())
          events.push_back({fd, watch.generation, CURL_CSELECT_OUT, Interest::Writable, *r.value()});
      }
    }
    // Another round follows any action: it serves descriptors still ready and registers the
    // waker on those that were cleared.
    again = !events.empty();
    for (const Event& event : events) {
      curl_multi_socket_action(multi_, event.fd, event.mask, &running);
      // The action may have closed this descriptor, or closed it and opened another with the same
      // number. In both cases there is no readiness of this event's source left to clear.
      auto it = sockets_.find(event.fd);
      if (it == sockets_.end() || it->second.generation != event.generation) continue;
      if (!still_ready(event.fd, event.interest))
        it->second.source->clear_ready(event.interest, event.tick);
    }
    if (curl_deadline_ && *curl_deadline_ <= Clock::now()) {
      // Reset before the action: curl may set a new timer through on_timer during the call, and a
      // reset afterwards would lose it.
      curl_deadline_.reset();
      curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
      again = true;
    }
    drain_messages();
    if (!again) break;
  }
  if (round == kMaxRounds) cx.waker().wake_by_ref();  // more to do: let other tasks run first

  check_deadlines(deadline_now());
  std::optional<Clock::time_point> next = next_transfer_deadline();
  // With a clock of its own the client leaves its transfer deadlines to that clock. The exchange
  // empties `next`, so the sleep below covers curl's timer alone; without such a clock, the
  // earlier of the two wins.
  if (settings_.clock) settings_.clock->wake_at(std::exchange(next, std::nullopt), cx.waker());
  if (curl_deadline_ && (!next || *curl_deadline_ < *next)) next = curl_deadline_;
  if (next) {
    // The sleep is kept while its deadline stays the same and is made anew only when that moves.
    if (!sleep_ || sleep_->deadline() != *next) sleep_.emplace(runtime_.sleep_until(*next));
    if (sleep_->poll(cx).is_ready()) {
      sleep_.reset();
      // The deadline passed between the checks above and here. Another poll is needed to act on
      // it, and with the sleep gone nothing else would bring one.
      cx.waker().wake_by_ref();
    }
  } else {
    sleep_.reset();
  }
  t_driver_cx = nullptr;
  t_deadline_clock = nullptr;
  // True ends the task: the client is gone and no transfer is left. Until then, responses still
  // being read go on after the client's destruction.
  return closing && active_.empty();
}

// [Completion]

void DriverState::drain_messages() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    char* owner = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
    // The message belongs to curl and is no longer valid once its handle is removed, which on_done
    // may do. Both values are therefore read before the call.
    on_done(reinterpret_cast<Transfer*>(owner), message->data.result);
  }
}

void DriverState::on_done(Transfer* raw, CURLcode code) {
  std::shared_ptr<Transfer> t = find(raw);
  if (!t) return;
  // The planned redirect is followed only after its hop ended well; if the discarded body failed
  // to arrive, the whole request fails.
  if (code == CURLE_OK && t->redirect) {
    follow_redirect(t);
    return;
  }
  if (code != CURLE_OK) {
    // A callback's own error comes first, since curl knows only that the callback refused. Next
    // comes curl's detailed text, and the general text for the code if that is empty.
    if (t->abort_error) {
      finish(t, *t->abort_error);
    } else {
      const char* detail = t->error_buffer[0] != '\0' ? t->error_buffer : curl_easy_strerror(code);
      finish(t, xstd::make_error(detail));
    }
    return;
  }
  if (!t->head_delivered) {
    finish(t, xstd::make_error("the server sent no response head"));
    return;
  }
  finish(t, std::nullopt);
}

void DriverState::follow_redirect(const std::shared_ptr<Transfer>& t) {
  // Starts the next hop in the same Transfer, so the waiting future notices nothing. The old easy
  // handle goes first, since it may point into the body that is replaced below; a new one carries
  // over no option of the last hop.
  RedirectPlan plan = std::move(*t->redirect);
  t->redirect.reset();
  release_easy(*t);
  ++t->hops;
  Prepared& request = t->request;
  request.url = std::move(plan.url);
  request.method = std::move(plan.method);
  auto& headers = request.headers;
  if (plan.cross_origin)
    headers.erase(std::remove_if(headers.begin(), headers.end(), is_credential_header), headers.end());
  if (plan.drop_body) {
    request.body = http_client::AsyncBody();
    headers.erase(std::remove_if(headers.begin(), headers.end(),
                                 [](const http_client::Header& h) { return is_body_header(h.name); }),
                  headers.end());
  }
  // All parsing state returns to its start. A discard_body left set would swallow the final
  // response's body.
  t->parsing = Head{};
  t->header_lines = 0;
  t->head_done = false;
  t->discard_body = false;
  t->abort_error.reset();
  t->upload.reset();
  if (auto ready = setup_easy(*t); !ready) {
    finish(t, std::move(ready).error());
    return;
  }
  // Each hop gets the full head time-out: with 60 s per head, three hops may take up to 180 s.
  t->last_activity = deadline_now();
  if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK)
    finish(t, xstd::make_error("cannot start the transfer"));
}

void DriverState::finish(const std::shared_ptr<Transfer>& t, std::optional<xstd::Error> error) {
  // `t` must not refer to an element of active_, because the erase below would shift or destroy
  // it. Callers pass a pointer they hold themselves.
  release_easy(*t);
  active_.erase(std::remove(active_.begin(), active_.end(), t), active_.end());
  if (error) {
    fail_transfer(*t, std::move(*error));
    return;
  }
  scheduler::Waker head, body;
  {
    std::lock_guard lock(t->mutex);
    // An error recorded earlier stands; a good end must not hide it.
    if (t->error) return;
    t->body_done = true;
    head = std::move(t->head_waker);
    body = std::move(t->body_waker);
  }
  std::move(head).wake();
  std::move(body).wake();
}

void DriverState::check_deadlines(Clock::time_point now) {
  // Collected first, because finish() erases from active_ and would upset the loop over it.
  std::vector<std::shared_ptr<Transfer>> expired;
  for (const auto& t : active_) {
    bool paused;
    {
      std::lock_guard lock(t->mutex);
      paused = t->recv_paused;
    }
    // A transfer paused in either direction waits for this program's own reader, not for the
    // server, so no time-out counts.
    if (paused || t->upload_paused) continue;
    const auto limit = t->head_delivered ? settings_.idle_timeout : settings_.head_timeout;
    // Reaching the limit exactly counts as expired, which fits a sleep that ends right at the
    // deadline. With the last activity at 5 s and a limit of 60 s, the transfer expires at 65 s.
    if (now >= t->last_activity + limit) expired.push_back(t);
  }
  for (const auto& t : expired) {
    const std::string what =
        t->head_delivered
            ? fmt::format("operation timed out: no body bytes for {} ms", settings_.idle_timeout.count())
            : fmt::format("operation timed out: no response head within {} ms",
                          settings_.head_timeout.count());
    finish(t, xstd::make_error(what));
  }
}

std::optional<Clock::time_point> DriverState::next_transfer_deadline() const {
  std::optional<Clock::time_point> next;
  // Must leave out the same transfers as check_deadlines. Otherwise a paused one whose deadline
  // has passed would wake the driver again and again without ever being ended.
  for (const auto& t : active_) {
    bool paused;
    {
      std::lock_guard lock(t->mutex);
      paused = t->recv_paused;
    }
    if (paused || t->upload_paused) continue;
    const auto at =
        t->last_activity + (t->head_delivered ? settings_.idle_timeout : settings_.head_timeout);
    if (!next || at < *next) next = at;
  }
  return next;
}

}  // namespace

// [Engine start]

xstd::Result<std::shared_ptr<EngineShared>> start_engine(const RuntimeHandle& runtime,
                                                         const Settings& settings) {
  // The mailbox is shared between the client's side and the driver, so a push stays valid after
  // the driver has ended and then simply answers false.
  auto shared = std::make_shared<EngineShared>();
  auto state = std::make_unique<DriverState>(runtime, settings, shared);
  TRY(state->init());
  // Detached: the driver ends when the client is gone and no transfer is left, or with the runtime.
  auto join = runtime.spawn(Driver{std::move(state)});
  (void)join;
  return shared;
}

// [Client core]

ClientCore::~ClientCore() {
  // Does not stop the engines but asks each to end once its transfers are done. The wake is needed
  // because an idle driver would not look at the flag otherwise.
  for (auto& [runtime, engine] : engines) {
    scheduler::Waker waker;
    {
      std::lock_guard lock(engine->mutex);
      engine->closing = true;
      waker = std::move(engine->waker);
    }
    std::move(waker).wake();
  }
}

xstd::Result<std::shared_ptr<EngineShared>> ClientCore::engine_for(const RuntimeHandle& runtime) {
  // Held while an engine is started too, so two first requests on one runtime cannot create two
  // engines. An engine's mutex is taken inside this one; keep that order.
  std::lock_guard lock(mutex);
  for (auto it = engines.begin(); it != engines.end(); ++it) {
    if (!(it->first == runtime)) continue;
    bool stopped;
    {
      std::lock_guard engine_lock(it->second->mutex);
      stopped = it->second->stopped;
    }
    if (!stopped) return it->second;
    // The engine's runtime has shut down, so a new one takes its place. The erase invalidates the
    // iterator, hence the break.
    engines.erase(it);
    break;
  }
  auto engine = TRY(start_engine(runtime, settings));
  engines.emplace_back(runtime, engine);
  return engine;
}

// [Body reader]

BodyReader::~BodyReader() {
  bool cancel = false;
  {
    std::lock_guard lock(transfer_->mutex);
    // A body read to its end, or one that failed, leaves nothing to stop. Otherwise the flag makes
    // on_write refuse further data even before the driver gets to the command.
    if (!transfer_->body_done && !transfer_->error) {
      transfer_->cancelled = true;
      cancel = true;
    }
  }
  if (cancel) engine_->push(Command{Command::Kind::Cancel, transfer_});
}

scheduler::Poll<xstd::Result<std::size_t>> BodyReader::poll_read(scheduler::Context& cx,
                                                                 std::span<char> buffer) {
  using Answer = xstd::Result<std::size_t>;
  bool unpause = false;
  std::optional<Answer> answer;
  {
    std::lock_guard lock(transfer_->mutex);
    Transfer& t = *transfer_;
    // Buffered bytes come before an error or the end, so everything that arrived before a failure
    // can still be read.
    if (t.buffered() > 0) {
      const std::size_t n = std::min(buffer.size(), t.buffered());
      std::memcpy(buffer.data(), t.body.data() + t.body_offset, n);
      t.body_offset += n;
      // Resumes only at half the limit, so the transfer does not switch with every small read:
      // with the default of 1 MiB it goes on once 512 KiB or less are waiting. The flag keeps
      // further reads from sending more commands before the driver has handled this one.
      if (t.recv_paused && !t.unpause_requested && t.buffered() <= limit_ / 2) {
        t.unpause_requested = true;
        unpause = true;
      }
      answer.emplace(n);
    } else if (t.error) {
      answer.emplace(xstd::Error(*t.error).context("response body"));
    } else if (t.body_done) {
      answer.emplace(std::size_t{0});
    } else {
      // Registered under the lock that covered the checks, so bytes or an end arriving right after
      // it will wake this reader.
      cx.waker().clone_into(t.body_waker);
    }
  }
  // Sent after the unlock, as push() takes the engine's mutex and wakes the driver, which locks
  // this transfer in turn.
  if (unpause) engine_->push(Command{Command::Kind::Unpause, transfer_});
  if (!answer) return scheduler::pending;
  return std::move(*answer);
}

}  // namespace default_http_client::detail
