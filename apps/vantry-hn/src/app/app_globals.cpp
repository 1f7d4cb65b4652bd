/*
 * Finds the HTTP client installed on the App, and awaits a detached task to log its error.
 */
#include "app/app_globals.h"

namespace vantry_hn::app {

std::shared_ptr<const http_client::HttpClient> http_client_of(const davi::app::App& app) {
  if (const SharedHttpClient* shared = app.try_global<SharedHttpClient>()) return shared->client;
  return std::make_shared<http_client::NoopHttpClient>();
}

namespace detail {
// Takes the task by value, so the coroutine owns it across the suspension.
scheduler::Async<void> log_err(scheduler::Task<xstd::Result<void>> task,
                               std::source_location where) {
  xstd::Result<void> result = co_await std::move(task);
  if (!result.is_ok()) xlog::log_error_at_location(result.error(), where);
}
}  // namespace detail

}  // namespace vantry_hn::app
