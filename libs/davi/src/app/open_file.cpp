#include "davi/app/open_file.h"

#include "davi/app/app.h"
#include "davi/platform/platform.h"
#include "scheduler/async.h"
#include "xlog/log.h"

namespace davi::app {

namespace {
constexpr xlog::Target kLog{"davi::app::open_file"};

// The opener's failure is logged here, at this file's line, whichever platform opened the link.
scheduler::Async<void> log_failed_opening(scheduler::Task<xstd::Result<void>> opening,
                                          std::source_location where) {
  xstd::Result<void> opened = co_await std::move(opening);
  if (opened.is_err()) xlog::log_error_at_location(opened.error(), where);
}
}  // namespace

bool open_file(std::string_view text, App& app) {
  if (!xfile::is_openable_link(text)) {
    // The logger escapes control characters, so the text cannot forge records.
    kLog.warn("refusing to open {:?}: only http, https and mailto links open from content", text);
    return false;
  }
  if (!app.platform()) return true;
  app.foreground_executor()
      .spawn(log_failed_opening(app.platform()->run_system_opener(text),
                                std::source_location::current()))
      .detach();
  return true;
}

void open_chosen_file(const xfile::ChosenFile& file, App& app) {
  if (app.platform()) app.platform()->open_with_system(file.path());
}

}  // namespace davi::app
