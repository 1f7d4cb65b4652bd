#pragma once
// The transfer engine: one curl multi handle per runtime, driven by one task on that runtime.
//
// [Section index] prepared request · transfer · engine · client core
//
// A Transfer is shared by the caller's side (the response future, then the body reader) and the
// driver task. Fields under `mutex` cross threads; the `Driver-side` block is touched only by the
// driver task (and, once the driver is gone, by nobody).

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "default-http-client/default_http_client.h"
#include "default-http-client/stream_reader.h"
#include "redirect.h"
#include "http-client/http_client.h"
#include "scheduler/future.h"
#include "xruntime/runtime.h"
#include "xstd/result.h"

typedef void CURL;
struct curl_slist;

namespace default_http_client::detail {

using Clock = std::chrono::steady_clock;

// [Prepared request]

// What send() makes of a request: checked, credentials moved out of the URL.
struct Prepared {
  std::string method;
  std::string url;                          // without user information
  std::vector<http_client::Header> headers;  // checked, in sending order
  std::uint32_t redirect_limit = 0;
  bool follow_redirects = true;  // false for NoFollow: 3xx answers are responses
  http_client::AsyncBody body;
};

// [Transfer]

struct Head {
  std::uint16_t status = 0;
  http_client::Version version = http_client::Version::Http11;
  http_client::HeaderMap headers;
};

struct Transfer {
  explicit Transfer(Prepared p) : request(std::move(p)) {}

  // Crosses threads.
  std::mutex mutex;
  std::optional<Head> head;         // set once the final response head arrived
  bool head_taken = false;          // the future built its response
  std::string body;                 // received, not yet read: body[body_offset..]
  std::size_t body_offset = 0;
  bool body_done = false;
  std::optional<xstd::Error> error;  // the transfer failed
  bool recv_paused = false;         // curl holds data back until the reader catches up
  bool unpause_requested = false;
  bool cancelled = false;
  scheduler::Waker head_waker;
  scheduler::Waker body_waker;

  std::size_t buffered() const { return body.size() - body_offset; }

  // Driver-side.
  Prepared request;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error_buffer[256] = {};
  std::uint32_t hops = 0;
  std::optional<stream_reader::StreamReader> upload;
  std::string upload_chunk;
  std::size_t upload_offset = 0;
  bool upload_started = false;
  bool upload_paused = false;
  // Parsing of the current answer's head.
  Head parsing;
  std::size_t header_lines = 0;
  bool head_done = false;      // of the current hop
  bool discard_body = false;   // a redirect hop's body
  bool head_delivered = false;  // the final head went to the caller
  std::optional<RedirectPlan> redirect;
  std::size_t buffer_limit = 0;
  std::optional<xstd::Error> abort_error;  // why a callback stopped the transfer
  Clock::time_point last_activity{};
};

// [Engine]

struct Command {
  enum class Kind { Add, Cancel, Unpause } kind;
  std::shared_ptr<Transfer> transfer;
};

// The driver's mailbox, shared with every caller of the engine.
struct EngineShared {
  std::mutex mutex;
  std::vector<Command> commands;
  scheduler::Waker waker;
  bool stopped = false;  // the driver task is gone
  bool closing = false;  // no new transfers will come: the driver ends when idle

  // False when the driver is gone.
  bool push(Command command);
};

// Fails the transfer (unless it already ended) and wakes whoever waits on it.
void fail_transfer(Transfer& transfer, xstd::Error error);

// Spawns the driver task of a new engine on `runtime`.
xstd::Result<std::shared_ptr<EngineShared>> start_engine(const xruntime::runtime::RuntimeHandle& runtime,
                                                         const Settings& settings);

// [Client core]

struct ClientCore {
  Settings settings;
  std::mutex mutex;
  std::vector<std::pair<xruntime::runtime::RuntimeHandle, std::shared_ptr<EngineShared>>> engines;

  ~ClientCore();
  // The engine of `runtime`, started on first use (again if its driver went away).
  xstd::Result<std::shared_ptr<EngineShared>> engine_for(const xruntime::runtime::RuntimeHandle& runtime);
};

// The reader of a response body.
class BodyReader final : public http_client::AsyncReader {
 public:
  BodyReader(std::shared_ptr<Transfer> transfer, std::shared_ptr<EngineShared> engine,
             std::size_t limit)
      : transfer_(std::move(transfer)), engine_(std::move(engine)), limit_(limit) {}
  ~BodyReader() override;
  scheduler::Poll<xstd::Result<std::size_t>> poll_read(scheduler::Context& cx,
                                                       std::span<char> buffer) override;

 private:
  std::shared_ptr<Transfer> transfer_;
  std::shared_ptr<EngineShared> engine_;
  std::size_t limit_;
};

}  // namespace default_http_client::detail
