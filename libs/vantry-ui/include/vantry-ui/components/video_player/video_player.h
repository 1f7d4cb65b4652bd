#pragma once
// The application kit's video player: the unstyled player record, handed at render to the kit
// player of the Theme's variant (radix_themes under "Ruravav", shadcn_ui under "Shadow UI").
// The kit player's type is part of the element path of the player's renderer, so a variant
// switch gives the player a new renderer and backend: playback starts over.

#include <optional>
#include <source_location>
#include <string>

#include "headless/components/video_player/video_player.h"

namespace vantry_ui::components::video_player::video_player {

class VideoPlayer {
 public:
  static VideoPlayer create(std::string url, std::source_location where = std::source_location::current()) {
    VideoPlayer p;
    p.player_ = headless::components::video_player::VideoPlayer::create(where).url(std::move(url));
    return p;
  }

  // The player's base style, for its caller to size it. Stops the program ("default option
  // value must be present") once the player was rendered.
  davi::style::StyleRefinement& video_player_base_element();

  // Stops the program ("must call request_layout only once") when rendered twice.
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;

 private:
  std::optional<headless::components::video_player::VideoPlayer> player_;
};

}  // namespace vantry_ui::components::video_player::video_player

namespace vantry_ui::components::video_player {
using video_player::VideoPlayer;
}  // namespace vantry_ui::components::video_player
