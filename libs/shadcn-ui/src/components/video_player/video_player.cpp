// The Shadow UI video player: its two control buttons.
#include "shadcn-ui/components/video_player/video_player.h"

#include "shadcn-ui/components/button/button.h"
#include "theme/theme_global.h"

namespace shadcn_ui::components::video_player::video_player {

namespace {

// The order matters: the style is worked out from the button's icon and size, so both are set
// before shadcn_button_style runs, and the glass look is applied to the styled button.
headless::components::button::Button control(const char* icon, const theme::Theme& theme, std::source_location where) {
  headless::components::button::Button b = button::shadcn_button_icon(headless::components::button::Button::create(where), icon);
  radix_themes::components::button::props::set_size(b, button::ButtonSize::Size4);
  return button::shadcn_button_glass(button::shadcn_button_style(std::move(b), theme));
}

}  // namespace

davi::element::AnyElement VideoPlayer::render(davi::window::Window& window, davi::app::App& app) && {
  const theme::Theme& theme = theme::global_theme(app);
  // The source location is taken at each call, so the two buttons are created with different ones;
  // taking it inside control would give both the same. The player is moved from, which fits a
  // render that consumes its object.
  headless::components::video_player::VideoPlayer p =
      std::move(player)
          .when_paused(control("lucide-icons/play.svg", theme, std::source_location::current()))
          .when_playing(control("lucide-icons/pause.svg", theme, std::source_location::current()));
  return std::move(p).render(window, app);
}

}  // namespace shadcn_ui::components::video_player::video_player
