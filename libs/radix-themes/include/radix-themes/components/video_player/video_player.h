#pragma once
// The "Ruravav" look of the video player: Size4 buttons with the radix play and pause icons in
// the unstyled player's two control slots; everything else is the unstyled player's.

#include "headless/components/video_player/video_player.h"

namespace radix_themes::components::video_player::video_player {

class VideoPlayer {
 public:
  explicit VideoPlayer(headless::components::video_player::VideoPlayer player) : player(std::move(player)) {}

  headless::components::video_player::VideoPlayer player;

  // Reads the Theme global.
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
};

}  // namespace radix_themes::components::video_player::video_player
