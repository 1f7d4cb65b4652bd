#pragma once
// The "Shadow UI" look of the video player: Size4 glass buttons with the lucide play and pause
// icons in the unstyled player's two control slots; everything else is the unstyled player's.

#include "headless/components/video_player/video_player.h"

namespace shadcn_ui::components::video_player::video_player {

class VideoPlayer {
 public:
  explicit VideoPlayer(headless::components::video_player::VideoPlayer player) : player(std::move(player)) {}

  headless::components::video_player::VideoPlayer player;

  // Reads the Theme global.
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
};

}  // namespace shadcn_ui::components::video_player::video_player
