#include "davi/app/open_file.h"

#include "davi/app/app.h"
#include "davi/platform/platform.h"
#include "xlog/log.h"

namespace davi::app {

namespace {
constexpr xlog::Target kLog{"davi::app::open_file"};
}

bool open_file(std::string_view text, App& app) {
  if (!xfile::is_openable_link(text)) {
    // The logger escapes control characters, so the text cannot forge records.
    kLog.warn("refusing to open {:?}: only http, https and mailto links open from content", text);
    return false;
  }
  if (app.platform()) app.platform()->open_url(text);
  return true;
}

void open_chosen_file(const xfile::ChosenFile& file, App& app) {
  if (app.platform()) app.platform()->open_with_system(file.path());
}

}  // namespace davi::app
