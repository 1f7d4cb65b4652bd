// The Ruravav video player: its two control buttons.
#include "radix-themes/components/video_player/video_player.h"

#include "davi/components/svg.h"
#include "radix-themes/components/button/button_style.h"
#include "theme/theme_global.h"

namespace radix_themes::components::video_player::video_player {

namespace {

headless::components::button::Button control(const char* icon, const theme::Theme& theme, std::source_location where) {
  // An unsized icon takes no room: the button would show only its background. Radix icons are
  // drawn on a 15 px grid.
  davi::components::svg::Svg glyph = davi::components::svg::svg().with_path(icon);
  const davi::geometry::Length side(davi::geometry::AbsoluteLength(davi::geometry::px(15 * theme.scale)));
  glyph.style().size = {side, side};
  glyph.style().flex_shrink = 0;
  // Built in one expression: assigning the builder's result back to the same record is a
  // self-move, which empties its children.
  headless::components::button::Button b = headless::components::button::Button::create(where).child(std::move(glyph));
  button::props::set_size(b, button::props::ButtonSize::Size4);
  return button::button_style::radix_button_style(std::move(b), theme);
}

}  // namespace

davi::element::AnyElement VideoPlayer::render(davi::window::Window& window, davi::app::App& app) && {
  const theme::Theme& theme = theme::global_theme(app);
  headless::components::video_player::VideoPlayer p =
      std::move(player)
          .when_paused(control("radix-icons/play.svg", theme, std::source_location::current()))
          .when_playing(control("radix-icons/pause.svg", theme, std::source_location::current()));
  return std::move(p).render(window, app);
}

}  // namespace radix_themes::components::video_player::video_player
