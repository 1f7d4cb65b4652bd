// The application kit's video player: the look chosen by the Theme's variant.
#include "vantry-ui/components/video_player/video_player.h"

#include "davi/element/element.h"
#include "radix-themes/components/video_player/video_player.h"
#include "shadcn-ui/components/video_player/video_player.h"
#include "theme/theme_global.h"
#include "xstd/fatal.h"

namespace vantry_ui::components::video_player::video_player {

// Lets a caller adjust the wrapped player's style before rendering. After render has taken the
// player there is no style left to return, so the call stops the program.
davi::style::StyleRefinement& VideoPlayer::video_player_base_element() {
  if (!player_) xstd::fatal("default option value must be present");
  return player_->style();
}

// Wraps the player in the component of the kit that the theme names at this moment, so the choice
// is not fixed at construction.
davi::element::AnyElement VideoPlayer::render(davi::window::Window&, davi::app::App& app) && {
  if (!player_) xstd::fatal("must call request_layout only once");
  headless::components::video_player::VideoPlayer p = std::move(*player_);
  // Moving out of the optional leaves it engaged; the reset is what makes a second render fail the
  // check above.
  player_.reset();
  if (theme::global_theme(app).variant == theme::ThemeVariant::ShadowUI) {
    return davi::element::into_any_element(
        davi::element::Component<shadcn_ui::components::video_player::video_player::VideoPlayer>(
            shadcn_ui::components::video_player::video_player::VideoPlayer(std::move(p))));
  }
  return davi::element::into_any_element(
      davi::element::Component<radix_themes::components::video_player::video_player::VideoPlayer>(
          radix_themes::components::video_player::video_player::VideoPlayer(std::move(p))));
}

}  // namespace vantry_ui::components::video_player::video_player
