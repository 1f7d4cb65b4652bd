#pragma once
// What start-up installs on the App for the flows: the shared HTTP client, and detaching a
// flow's task so that its error is logged where it was started.

#include <memory>
#include <source_location>
#include <utility>

#include "davi/app/app.h"
#include "http-client/http_client.h"
#include "scheduler/async.h"
#include "scheduler/task.h"
#include "xlog/log.h"
#include "xstd/result.h"

namespace vantry_hn::app {

struct SharedHttpClient {
  std::shared_ptr<const http_client::HttpClient> client;
};

// The App's client; the stand-by client (every request fails) when start-up installed none.
std::shared_ptr<const http_client::HttpClient> http_client_of(const davi::app::App& app);

namespace detail {
scheduler::Async<void> log_err(scheduler::Task<xstd::Result<void>> task, std::source_location where);
}

// Lets the task finish unobserved; its error is logged at ERROR with the caller's location.
inline void detach_and_log_err(davi::app::App& app, scheduler::Task<xstd::Result<void>> task,
                               std::source_location where = std::source_location::current()) {
  app.foreground_executor().spawn(detail::log_err(std::move(task), where)).detach();
}

}  // namespace vantry_hn::app
