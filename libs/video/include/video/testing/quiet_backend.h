#pragma once
// A backend for tests and benchmarks that steer a player themselves: it takes every control and
// ignores it, and reports a playing, unlooped, unmuted clip at full volume with nothing to show.
// A test overrides what it steers or watches.

#include "video/video_backend.h"

namespace video::testing {

class QuietBackend : public VideoBackend {
 public:
  void play() override {}
  void pause() override {}
  void stop() override {}
  void seek(double) override {}
  void set_loop(bool) override {}
  bool is_looping() const override { return false; }
  void set_volume(float) override {}
  float volume() const override { return 1; }
  void set_muted(bool) override {}
  bool is_muted() const override { return false; }
  PlaybackState playback_state() const override { return PlaybackState::Playing; }
  std::optional<std::pair<double, double>> video_size() override { return std::nullopt; }
  std::optional<double> duration() override { return std::nullopt; }
  double current_time() const override { return 0; }
  std::optional<VideoFrame> on_video_stream_tick() override { return std::nullopt; }
};

}  // namespace video::testing
