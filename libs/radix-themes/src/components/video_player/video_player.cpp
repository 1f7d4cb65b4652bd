// The Ruravav video player: its two control buttons.
#include "radix-themes/components/video_player/video_player.h"

#include "davi/components/svg.h"
#include "radix-themes/components/button/button_style.h"
#include "theme/theme_global.h"

namespace radix_themes::components::video_player::video_player {

namespace {

headless::components::button::Button control(const char* icon, const theme::Theme& theme, std::source_location where) {
  headless::components::button::Button b = headless::components::button::Button::create(where);
  button::props::set_size(b, button::props::ButtonSize::Size4);
  b = std::move(b).child(davi::components::svg::svg().with_path(icon));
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
