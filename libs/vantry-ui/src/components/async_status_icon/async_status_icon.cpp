// AsyncStatusIcon: status to icon, colour and visibility.
#include "vantry-ui/components/async_status_icon/async_status_icon.h"

#include "davi/components/svg.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/button/button.h"
#include "xlog/log.h"
#include "xstd/fatal.h"

namespace vantry_ui::components::async_status_icon::async_status_icon {

namespace {

using davi::app::AsyncStatus;

inline constexpr xlog::Target kLog{"vantry_ui::components::async_status_icon::async_status_icon"};

}  // namespace

// Succeeded alone gets the check mark. Each other kind gets the alert circle, even the kinds
// render hides, so the hidden icon still has an asset and takes up its place.
std::string_view status_icon_path(const AsyncStatus& status) {
  return status.kind() == AsyncStatus::Kind::Succeeded ? "tabler-icons/check.svg" : "tabler-icons/alert-circle.svg";
}

davi::element::AnyElement AsyncStatusIcon::render(davi::window::Window&, davi::app::App& app) && {
  // The status is moved out and the optional cleared below, so an element can be rendered once; a
  // second render stops the program here.
  if (!status) xstd::fatal("must call request_layout only once");
  const AsyncStatus s = std::move(*status);
  status.reset();

  const theme::Theme& theme = theme::global_theme(app);
  const theme::ColorScale& success = theme.intent_scale(theme::ColorIntent::Success);
  const theme::ColorScale& danger = theme.intent_scale(theme::ColorIntent::Danger);
  // The level is tested first so that the status text is not built when debug logging is off.
  if (xlog::level_enabled(xlog::Level::debug)) kLog.debug("async_status_icon={}", davi::app::to_string(s));

  // Both values follow from the kind: Succeeded is a shown check in the success colour, Errored a
  // shown alert in the danger colour, and other kinds carry the danger look but stay hidden.
  const bool succeeded = s.kind() == AsyncStatus::Kind::Succeeded;
  const bool shown = succeeded || s.kind() == AsyncStatus::Kind::Errored;
  davi::components::Div base;
  // Hidden keeps the layout and skips the paint: the row around it stays put.
  if (!shown) base.style().visibility = davi::style::Visibility::Hidden;
  return davi::element::into_any_element(std::move(base)
                                  .flex()
                                  .flex_row()
                                  .items_center()
                                  .justify_center()
                                  .text_color(succeeded ? success.step(10) : danger.step(10))
                                  .child(rem_icon_element(status_icon_path(s))));
}

// The icon is consumed here, and its status goes with it into the div.
davi::components::Div div_child_async_status_icon(davi::components::Div div, AsyncStatusIcon icon) {
  return std::move(div).child(std::move(icon));
}

}  // namespace vantry_ui::components::async_status_icon::async_status_icon
