// The sound player against outputs of the tests' own: a device whose clock runs off the
// system's (on a virtual clock, five minutes in a moment), one that stops taking sound, and
// one that records what it is given.
#include "ffmpeg/sound_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "ffmpeg/ffmpeg_backend.h"
#include "ffmpeg/sound_decoder.h"
#include "ffmpeg/sound_output.h"
#include "tests/ffmpeg/test_support.h"
#include "video/source.h"
#include "xlog/capture_logger.h"

namespace video::ffmpeg {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string tone_clip_url() {
  return *source::normalize_source(testing::fixture("tone_h264_aac.mp4"), source::PathStyle::Posix);
}

template <typename F>
bool comes_true(F done, std::chrono::seconds within = 20s) {
  const auto until = Clock::now() + within;
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return done();
}

// A device whose clock runs `rate` times the system's, on a virtual clock that only its writes
// move on (a write waits, a millisecond at a time, until the device has room for it). At each
// step it asks the player's clock and keeps how far that was from the media time being played.
struct VirtualDevice {
  VirtualDevice(double device_rate, std::chrono::milliseconds unknown_for, std::chrono::seconds run)
      : rate(device_rate), latency_unknown_for(unknown_for), until(run) {}

  SoundClock::time_point now() const { return SoundClock::time_point(Clock::duration(ns.load())); }

  std::int64_t played() const {
    if (!started) return 0;
    const double s = std::chrono::duration<double>(now() - *started).count();
    return std::min(written, static_cast<std::int64_t>(s * kSoundRate * rate));
  }
  double heard() const {
    const std::int64_t p = played();
    auto piece = std::upper_bound(pieces.begin(), pieces.end(), p,
                                  [](std::int64_t f, const auto& e) { return f < e.first; });
    if (piece == pieces.begin()) return 0;
    --piece;
    if (piece->second < 0) {  // silence before a start: the start is what comes next
      const auto next = piece + 1;
      return next == pieces.end() ? 0.0 : static_cast<double>(next->second) / kSoundRate;
    }
    return static_cast<double>(piece->second + (p - piece->first)) / kSoundRate;
  }
  void probe() {
    if (player == nullptr) return;
    const std::optional<double> c = player->clock();
    if (!c) return;
    ++probes;
    worst = std::max(worst, std::abs(*c - heard()));
  }

  const double rate;
  const std::chrono::milliseconds latency_unknown_for;  // latency() says 0 this long at first
  const std::chrono::seconds until;
  const SoundPlayer* player = nullptr;
  std::atomic<Clock::rep> ns{0};
  std::optional<SoundClock::time_point> started;
  std::int64_t written = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> pieces;  // device frame, media frame
  std::int64_t probes = 0;
  double worst = 0;
  std::mutex mutex;
  std::condition_variable over;
  bool done = false;
  bool closed = false;  // the test closed the player
};

class VirtualOutput final : public SoundOutput {
 public:
  explicit VirtualOutput(std::shared_ptr<VirtualDevice> d) : d_(std::move(d)) {}
  xstd::Result<void> write(std::span<const std::int16_t> samples) override {
    VirtualDevice& d = *d_;
    if (d.now() - SoundClock::time_point{} >= d.until) {
      // Held until the player is closed, so that the thread ends quietly: a failed write would
      // log from the detached thread into whichever test runs next.
      std::unique_lock lock(d.mutex);
      d.done = true;
      d.over.notify_all();
      d.over.wait_for(lock, 60s, [&] { return d.closed; });
      return {};
    }
    const auto frames = static_cast<std::int64_t>(samples.size() / kSoundChannels);
    if (!d.started) d.started = d.now();
    d.probe();
    while (d.written - d.played() + frames > kSoundRate * 80 / 1000) {
      d.ns += std::chrono::nanoseconds(1ms).count();
      d.probe();
    }
    d.pieces.emplace_back(d.written, testing::frame_number(samples.data()));
    d.written += frames;
    return {};
  }
  double latency() override {
    VirtualDevice& d = *d_;
    if (d.now() - *d.started < d.latency_unknown_for) return 0;
    return static_cast<double>(d.written - d.played()) / kSoundRate;
  }
  void flush() override {
    VirtualDevice& d = *d_;
    d.written = d.played();
    while (!d.pieces.empty() && d.pieces.back().first >= d.written) d.pieces.pop_back();
  }
  const char* name() const override { return "virtual"; }

 private:
  std::shared_ptr<VirtualDevice> d_;
};

// Five minutes on a device whose clock is 100 ppm off (the sound then parts from the system's
// clock by 30 ms), and on one that says nothing of its latency at first: the clock keeps to the
// sound heard within 2 ms from the start to the end.
TEST(SoundClock, FollowsTheSoundHeardWhereverTheDevicesClockRuns) {
  struct Case {
    const char* name;
    double rate;
    std::chrono::milliseconds latency_unknown_for;
  };
  const Case cases[] = {
      {"100 ppm fast", 1.0001, 0ms},
      {"100 ppm slow", 0.9999, 0ms},
      {"100 ppm fast, latency unknown for 200 ms", 1.0001, 200ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = std::make_shared<VirtualDevice>(c.rate, c.latency_unknown_for, 300s);
    SoundOptions o;
    o.open_source = testing::open_counting_source();
    o.open_output = [device] {
      return xstd::Result<std::unique_ptr<SoundOutput>>(
          std::unique_ptr<SoundOutput>(new VirtualOutput(device)));
    };
    o.now = [device] { return device->now(); };
    auto player = SoundPlayer::start("counting", o);
    device->player = player.get();  // read by the sound thread only after play
    player->pictures_ready();
    player->play(0.0);
    {
      std::unique_lock lock(device->mutex);
      ASSERT_TRUE(device->over.wait_for(lock, 120s, [&] { return device->done; }));
    }
    player->close();
    {
      std::lock_guard lock(device->mutex);
      device->closed = true;
      device->over.notify_all();
    }
    EXPECT_GT(device->probes, 250000);
    EXPECT_LT(device->worst, 0.002)
        << "the clock strayed from the sound heard by " << device->worst * 1000 << " ms";
  }
}

// Plays in real time with 80 ms queued, like the sound server; records the first frames written
// after it opens and after each flush; takes nothing while blocked.
struct PacedDevice {
  void block(bool on) {
    std::lock_guard lock(mutex);
    blocked = on;
    changed.notify_all();
  }
  std::int64_t queued(Clock::time_point now) const {
    const double s = std::chrono::duration<double>(now - anchor).count();
    return std::max<std::int64_t>(0, written - base - static_cast<std::int64_t>(s * kSoundRate));
  }

  static constexpr std::size_t kRecorded = 4096;
  std::mutex mutex;
  std::condition_variable changed;
  bool blocked = false;
  std::chrono::milliseconds flush_takes{0};  // a round trip to a busy server
  bool block_at_flush = false;               // takes nothing from the next flush on
  std::size_t writes = 0;
  std::size_t dry = 0;          // times it ran dry while playing (not after a flush or its opening)
  std::vector<double> dry_for;  // how long each of those lasted, seconds
  bool flushed = true;
  std::vector<std::vector<std::int16_t>> starts{1};
  std::int64_t written = 0, base = 0;  // frames, and those played by `anchor`
  Clock::time_point anchor{};
};

class PacedOutput final : public SoundOutput {
 public:
  explicit PacedOutput(std::shared_ptr<PacedDevice> d) : d_(std::move(d)) {}
  xstd::Result<void> write(std::span<const std::int16_t> samples) override {
    PacedDevice& d = *d_;
    std::unique_lock lock(d.mutex);
    const auto frames = static_cast<std::int64_t>(samples.size() / kSoundChannels);
    while (d.blocked || d.queued(Clock::now()) + frames > kSoundRate * 80 / 1000)
      d.changed.wait_for(lock, 2ms);
    if (d.queued(Clock::now()) == 0) {  // ran dry
      const Clock::time_point now = Clock::now();
      if (!d.flushed) {
        ++d.dry;
        d.dry_for.push_back(std::chrono::duration<double>(now - d.anchor).count() -
                            static_cast<double>(d.written - d.base) / kSoundRate);
      }
      d.anchor = now, d.base = d.written;
    }
    d.flushed = false;
    std::vector<std::int16_t>& start = d.starts.back();
    const std::size_t room = PacedDevice::kRecorded * kSoundChannels - start.size();
    start.insert(start.end(), samples.begin(), samples.begin() + std::min(room, samples.size()));
    d.written += frames;
    ++d.writes;
    return {};
  }
  double latency() override {
    std::lock_guard lock(d_->mutex);
    return static_cast<double>(d_->queued(Clock::now())) / kSoundRate;
  }
  void flush() override {
    std::this_thread::sleep_for(d_->flush_takes);
    std::lock_guard lock(d_->mutex);
    d_->base = d_->written;
    d_->anchor = Clock::now();
    d_->flushed = true;
    if (d_->block_at_flush) d_->blocked = true;
    if (!d_->starts.back().empty()) d_->starts.emplace_back();
  }
  const char* name() const override { return "paced"; }

 private:
  std::shared_ptr<PacedDevice> d_;
};

std::function<xstd::Result<std::unique_ptr<SoundOutput>>()> paced_output(
    std::shared_ptr<PacedDevice> d) {
  return [d] {
    return xstd::Result<std::unique_ptr<SoundOutput>>(
        std::unique_ptr<SoundOutput>(new PacedOutput(d)));
  };
}

// The output stops taking sound (a sound server stopped) twice, for a second each time: the
// pictures go on meanwhile, one warning tells of it, and once the output takes sound again the
// sound paces the pictures again, from where they have got to.
TEST(SoundStall, AnOutputThatStopsTakingSoundDoesNotHoldThePictures) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::warn);
  (void)log->take();
  testing::ShownPictures shown;
  auto device = std::make_shared<PacedDevice>();
  BackendOptions o;
  o.sound_output = paced_output(device);
  o.on_picture = shown.recorder();
  auto b = open_ffmpeg_backend(tone_clip_url(), o);
  b->set_loop(true);
  b->play();
  ASSERT_TRUE(comes_true([&] { return shown.paced_since(Clock::time_point{}); }));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    device->block(true);
    const auto blocked_at = Clock::now();
    std::this_thread::sleep_for(1s);
    const auto unblocked_at = Clock::now();
    device->block(false);
    const auto span = shown.still_span(blocked_at, unblocked_at);
    EXPECT_GE(span.shown, 5u) << "pictures shown while the output took nothing (10 a second)";
    EXPECT_LT(span.longest, 0.6) << "the pictures stood still";
    const std::size_t writes = [&] {
      std::lock_guard lock(device->mutex);
      return device->writes;
    }();
    EXPECT_TRUE(comes_true([&] { return shown.paced_since(unblocked_at); }))
        << "the sound came back";
    // The write held up may have returned before `writes` was read: the next one may still come.
    EXPECT_TRUE(comes_true([&] {
      std::lock_guard lock(device->mutex);
      return device->writes > writes;
    })) << "the output took sound again";
  }
  b.reset();
  for (const testing::ShownPictures::Shown& s : shown.all()) {
    if (!s.sound) continue;
    EXPECT_GE(*s.sound, s.picture) << "picture " << s.picture << " shown before its sound";
    EXPECT_LT(*s.sound - s.picture, 0.250) << "picture " << s.picture << " late against its sound";
  }
  const testing::Warnings warnings = testing::warnings_in(log->take());
  EXPECT_EQ(warnings.stalls, 1u) << "one warning for the player";
  EXPECT_EQ(warnings.others, std::vector<std::string>{});
}

// The output takes sound again after a 1 s stall, and a flush takes 100 ms (a round trip to a
// busy server). Meanwhile the pictures went on by the monotonic clock from the last reading
// before the stall; no reading after it goes back behind them by more than a start's hold (it
// once read the time where the sound had stopped, a second back, until the thread started over).
TEST(SoundStall, TheClockDoesNotGoBackBehindThePicturesWhenTheOutputComesBack) {
  auto device = std::make_shared<PacedDevice>();
  device->flush_takes = 100ms;
  SoundOptions o;
  o.open_output = paced_output(device);
  o.open_source = testing::open_counting_source();
  auto player = SoundPlayer::start("counting", o);
  player->pictures_ready();
  player->play(0.0);
  std::optional<double> last;
  Clock::time_point last_at;
  const auto read = [&] {
    const std::optional<double> c = player->clock();
    if (c) last = c, last_at = Clock::now();
    return c;
  };
  ASSERT_TRUE(comes_true([&] { return read().value_or(0) > 0.3; }));
  device->block(true);
  ASSERT_TRUE(comes_true([&] { return !read(); })) << "the output never counted as stalled";
  const double before_stall = *last;
  const Clock::time_point before_stall_at = last_at;
  std::this_thread::sleep_for(1s);
  device->block(false);
  const Clock::time_point unblocked_at = Clock::now();
  constexpr double kStartHold = 0.5;
  std::size_t readings = 0;
  while (Clock::now() < unblocked_at + 1s) {
    const Clock::time_point at = Clock::now();
    const std::optional<double> c = player->clock();
    std::this_thread::sleep_for(1ms);
    if (!c) continue;
    ++readings;
    const double pictures =
        before_stall + std::chrono::duration<double>(at - before_stall_at).count();
    ASSERT_GT(*c, pictures - kStartHold)
        << "the clock read " << *c << " s where the pictures were at " << pictures << " s, "
        << std::chrono::duration<double, std::milli>(at - unblocked_at).count()
        << " ms after the output took sound again";
  }
  EXPECT_GT(readings, 0u) << "the sound never paced the pictures again";
  player->close();
}

// A seek while playing starts the sound afresh on an output that is playing: its lead-in write
// has the running output's allowance, so an output that stops taking sound right then counts as
// stalled after kSoundOutputStall (it had the 2.5 s of a device waking up; the pictures went on
// after the start's 1 s grace, and no stall was told).
TEST(SoundStall, AStartOnARunningOutputThatTakesNothingCountsAsStalled) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::warn);
  (void)log->take();
  auto device = std::make_shared<PacedDevice>();
  SoundOptions o;
  o.open_output = paced_output(device);
  o.open_source = testing::open_counting_source();
  auto player = SoundPlayer::start("counting", o);
  player->pictures_ready();
  player->play(0.0);
  ASSERT_TRUE(comes_true([&] { return player->clock().value_or(0) > 0.3; }));
  {
    std::lock_guard lock(device->mutex);
    device->block_at_flush = true;  // the start's first write, its lead-in, waits
  }
  player->seek(1.0);
  player->pictures_ready();
  // Well past the allowance, short of the waking device's 2.5 s; the picture worker looks at
  // the clock this often.
  const Clock::time_point until = Clock::now() + 1500ms;
  while (Clock::now() < until) {
    (void)player->clock();
    std::this_thread::sleep_for(5ms);
  }
  device->block(false);
  player->close();
  const testing::Warnings warnings = testing::warnings_in(log->take());
  EXPECT_EQ(warnings.stalls, 1u) << "the start's lead-in write was not found stalled";
  EXPECT_EQ(warnings.others, std::vector<std::string>{});
}

// A device playing in real time with 80 ms queued whose output, once the device has run dry,
// reads a latency beyond what is queued by `drift` (1 %) of the time since, as PulseAudio's client
// did when the machine held it up with its server (6 to 13 ms more a second, for seconds). A new
// output reads true. It keeps which media frame it plays when, and counts its outputs. A write
// hold keeps the first write of media from its time on for its length, as the machine does the
// thread in the midst of a write.
struct DriftingDevice {
  explicit DriftingDevice(double drift_rate = 0.01,
                          std::optional<std::pair<double, std::chrono::milliseconds>> hold =
                              std::nullopt)
      : drift(drift_rate), write_hold(hold) {}

  std::int64_t played(Clock::time_point now) const {
    const double s = std::chrono::duration<double>(now - anchor).count();
    return base + std::min(written - base, static_cast<std::int64_t>(s * kSoundRate));
  }
  // The media time heard at `now`; the silence of a start's lead-in reads as the start.
  std::optional<double> heard(Clock::time_point now) const {
    const std::int64_t p = played(now);
    auto piece = std::upper_bound(pieces.begin(), pieces.end(), p,
                                  [](std::int64_t f, const auto& e) { return f < e.first; });
    if (piece == pieces.begin()) return std::nullopt;
    --piece;
    if (piece->second < 0) {
      const auto next = piece + 1;
      if (next == pieces.end()) return std::nullopt;
      return static_cast<double>(next->second) / kSoundRate;
    }
    return static_cast<double>(piece->second + (p - piece->first)) / kSoundRate;
  }

  const double drift;
  std::optional<std::pair<double, std::chrono::milliseconds>> write_hold;
  std::mutex mutex;
  std::int64_t written = 0, base = 0;  // frames, and those played by `anchor`
  Clock::time_point anchor = Clock::now();
  std::vector<std::pair<std::int64_t, std::int64_t>> pieces;  // device frame, media frame
  std::vector<Clock::time_point> returns;                     // sound again after running dry
  std::size_t opens = 0;
};

class DriftingOutput final : public SoundOutput {
 public:
  explicit DriftingOutput(std::shared_ptr<DriftingDevice> d) : d_(std::move(d)) {
    std::lock_guard lock(d_->mutex);
    ++d_->opens;
    drop_queue(Clock::now());  // the stream before this one goes with its queue
  }
  xstd::Result<void> write(std::span<const std::int16_t> samples) override {
    DriftingDevice& d = *d_;
    std::unique_lock lock(d.mutex);
    const auto frames = static_cast<std::int64_t>(samples.size() / kSoundChannels);
    if (d.write_hold &&
        testing::frame_number(samples.data()) >= std::llround(d.write_hold->first * kSoundRate)) {
      const auto hold = std::exchange(d.write_hold, std::nullopt)->second;
      lock.unlock();
      std::this_thread::sleep_for(hold);
      lock.lock();
    }
    while (d.written - d.played(Clock::now()) + frames > kSoundRate * 80 / 1000) {
      lock.unlock();
      std::this_thread::sleep_for(1ms);
      lock.lock();
    }
    const Clock::time_point now = Clock::now();
    if (d.played(now) == d.written) {
      if (wrote_) {
        if (!dried_at_) dried_at_ = now;
        d.returns.push_back(now);
      }
      d.anchor = now, d.base = d.written;
    }
    d.pieces.emplace_back(d.written, testing::frame_number(samples.data()));
    d.written += frames;
    wrote_ = true;
    return {};
  }
  double latency() override {
    std::lock_guard lock(d_->mutex);
    const Clock::time_point now = Clock::now();
    const double queued = static_cast<double>(d_->written - d_->played(now)) / kSoundRate;
    return queued +
           (dried_at_ ? d_->drift * std::chrono::duration<double>(now - *dried_at_).count() : 0);
  }
  void flush() override {
    std::lock_guard lock(d_->mutex);
    drop_queue(Clock::now());
  }
  const char* name() const override { return "drifting"; }

 private:
  void drop_queue(Clock::time_point now) {
    DriftingDevice& d = *d_;
    d.written = d.played(now);
    d.anchor = now, d.base = d.written;
    while (!d.pieces.empty() && d.pieces.back().first >= d.written) d.pieces.pop_back();
  }

  std::shared_ptr<DriftingDevice> d_;
  bool wrote_ = false;
  std::optional<Clock::time_point> dried_at_;
};

// The sound thread held up for 150 ms (the machine starving it): the device runs dry, and its
// output reads a latency that drifts from then on. From half a second after the sound returns
// the clock keeps within about a picture interval of the media time heard. Following the
// output's reading, it fell behind by 10 ms a second, 60 ms by the end.
// The clock against the sound heard on `device`, read every millisecond for `run` of a player
// whose sound thread holds up as `holds` say: when, and how far apart. The sound heard is read
// just before and just after the clock, which lies between the two readings when in step: a
// reader put off between them (a loaded machine) widens the span, not the distance.
std::vector<std::pair<Clock::time_point, double>> clock_against_heard(
    const std::shared_ptr<DriftingDevice>& device,
    std::vector<std::pair<double, std::chrono::milliseconds>> holds, Clock::duration run) {
  SoundOptions o;
  o.open_output = [device] {
    return xstd::Result<std::unique_ptr<SoundOutput>>(
        std::unique_ptr<SoundOutput>(new DriftingOutput(device)));
  };
  o.open_source = [holds](const std::string&, const DecoderOptions&) {
    return xstd::Result<std::unique_ptr<SoundSource>>(
        std::unique_ptr<SoundSource>(new testing::HeldUpSource(holds)));
  };
  auto player = SoundPlayer::start("held up", o);
  player->pictures_ready();
  player->play(0.0);
  const auto heard_now = [&] {
    std::lock_guard lock(device->mutex);
    return device->heard(Clock::now());
  };
  std::vector<std::pair<Clock::time_point, double>> apart;
  const Clock::time_point until = Clock::now() + run;
  while (Clock::now() < until) {
    const std::optional<double> before = heard_now();
    const std::optional<double> clock = player->clock();
    const std::optional<double> after = heard_now();
    if (clock && before && after)
      apart.emplace_back(Clock::now(), std::max({0.0, *before - *clock, *clock - *after}));
    std::this_thread::sleep_for(1ms);
  }
  player->close();
  return apart;
}

// How far the clock may part from the sound heard: four times the 5 ms the drifting output reads
// on a machine with a busy loop on each core the test has, a third of the 59 ms it reaches when
// the output's reading is followed.
constexpr double kWithTheSound = 0.020;

// Where the sound heard on `device` first fails to carry on from the media frame the write before
// it ended on (none when each write carries on from the one before), and how many writes of media
// it heard: a gap at the device costs only the time it had nothing to play, never any of the clip.
struct Continuity {
  std::optional<std::string> jump;
  std::size_t media_writes = 0;
};
Continuity continuity_of(const DriftingDevice& device) {
  Continuity c;
  for (std::size_t i = 0; i + 1 < device.pieces.size(); ++i) {
    const auto [at, media] = device.pieces[i];
    const auto [next_at, next_media] = device.pieces[i + 1];
    if (media < 0) continue;  // the lead-in's silence
    ++c.media_writes;
    if (!c.jump && next_media != media + (next_at - at))
      c.jump = "the sound went from media frame " + std::to_string(media + (next_at - at)) +
               " to " + std::to_string(next_media) + " at " +
               std::to_string(static_cast<double>(next_at) / kSoundRate) + " s of sound";
  }
  return c;
}

// The sound thread held up (the machine starving it) for 150 ms reading the source, or for 170 ms
// in the midst of a write, with 80 ms queued: the device runs dry, and its output reads a latency
// that drifts from then on. The output is kept, the whole of the sound is heard in order, and from
// half a second after the sound returns the clock keeps within kWithTheSound of the media time
// heard. Following the output's reading, it fell behind by 10 ms a second, 59 ms by the end; a
// write held past 150 ms from its call counted as a stall, and a new output cut the sound.
TEST(SoundGap, AfterTheDeviceRanDryTheClockKeepsToTheSoundHeard) {
  struct Row {
    const char* held_up;
    std::vector<std::pair<double, std::chrono::milliseconds>> reading;
    std::optional<std::pair<double, std::chrono::milliseconds>> writing;
  };
  for (const Row& row : {Row{"reading the source", {{1.0, 150ms}}, std::nullopt},
                         Row{"in a write", {}, std::pair{1.0, 170ms}}}) {
    SCOPED_TRACE(row.held_up);
    auto device = std::make_shared<DriftingDevice>(0.01, row.writing);
    const auto apart = clock_against_heard(device, row.reading, 7s);
    std::vector<Clock::time_point> returns;
    Continuity continuity;
    std::size_t opens = 0;
    {
      std::lock_guard lock(device->mutex);
      returns = device->returns;
      continuity = continuity_of(*device);
      opens = device->opens;
    }
    ASSERT_FALSE(returns.empty()) << "the device never ran dry";
    EXPECT_EQ(opens, 1u) << "outputs opened";
    EXPECT_EQ(continuity.jump, std::nullopt);
    EXPECT_GT(continuity.media_writes, 200u);
    double worst = 0;
    std::size_t compared = 0;
    for (const auto& [at, d] : apart) {
      if (at < returns.front() + 500ms) continue;
      ++compared;
      worst = std::max(worst, std::abs(d));
    }
    std::fprintf(stderr, "drifting output, held up %s: %zu outputs, clock - heard at most %.1f ms\n",
                 row.held_up, opens, worst * 1000);
    EXPECT_GE(compared, 1000u) << "readings from half a second after the sound returned";
    EXPECT_LE(worst, kWithTheSound) << "the clock parted from the sound heard by " << worst * 1000
                                    << " ms";
  }
}

// The sound thread held up for 100 ms once a second for 6 s, on a device whose timing stays
// true: each gap costs only itself. The output is kept, every media sample is heard once and in
// order (the gaps apart), and from half a second after each return the clock keeps within
// kWithTheSound of the sound heard. It once opened a new output at each gap and started the
// sound 40 ms ahead of the pictures, skipping what had only come late.
TEST(SoundGap, AnUnderrunCostsOnlyTheTimeTheDeviceHadNothingToPlay) {
  auto device = std::make_shared<DriftingDevice>(0.0);
  std::vector<std::pair<double, std::chrono::milliseconds>> holds;
  for (int i = 0; i < 6; ++i) holds.emplace_back(0.5 + i, 100ms);
  const auto apart = clock_against_heard(device, holds, 6500ms);
  std::lock_guard lock(device->mutex);
  ASSERT_GE(device->returns.size(), holds.size()) << "the device did not run dry at each hold";
  EXPECT_EQ(device->opens, 1u) << "outputs opened";
  const Continuity continuity = continuity_of(*device);
  EXPECT_EQ(continuity.jump, std::nullopt);
  EXPECT_GT(continuity.media_writes, 200u);
  // From half a second after each return to the next.
  std::size_t compared = 0;
  double worst = 0;
  for (const auto& [at, d] : apart) {
    const auto last_return = std::upper_bound(device->returns.begin(), device->returns.end(), at);
    if (last_return != device->returns.begin() && at < *(last_return - 1) + 500ms) continue;
    ++compared;
    worst = std::max(worst, d);
  }
  std::fprintf(stderr, "gaps: %zu outputs, %zu returns, clock - heard at most %.1f ms\n",
               device->opens, device->returns.size(), worst * 1000);
  EXPECT_GE(compared, 1000u) << "readings from half a second after each return";
  EXPECT_LE(worst, kWithTheSound) << "the clock parted from the sound heard by " << worst * 1000
                                  << " ms";
}

// A device asleep, on a virtual clock: its output holds every write until it wakes and reports
// all that was written as queued.
struct SleepingDevice {
  SoundClock::time_point now() const { return SoundClock::time_point(Clock::duration(ns.load())); }
  void advance(std::chrono::milliseconds by) {
    ns += std::chrono::duration_cast<Clock::duration>(by).count();
  }

  std::atomic<Clock::rep> ns{0};
  std::mutex mutex;
  std::condition_variable changed;
  bool writing = false;  // a write waits for the device
  bool awake = false;
  double written = 0;  // seconds
};

class SleepingOutput final : public SoundOutput {
 public:
  explicit SleepingOutput(std::shared_ptr<SleepingDevice> d) : d_(std::move(d)) {}
  xstd::Result<void> write(std::span<const std::int16_t> samples) override {
    std::unique_lock lock(d_->mutex);
    d_->writing = true;
    d_->changed.notify_all();
    d_->changed.wait(lock, [&] { return d_->awake; });
    d_->written += static_cast<double>(samples.size() / kSoundChannels) / kSoundRate;
    lock.unlock();
    std::this_thread::sleep_for(1ms);  // awake, a piece a millisecond
    return {};
  }
  double latency() override {
    std::lock_guard lock(d_->mutex);
    return d_->written;
  }
  void flush() override {}
  const char* name() const override { return "sleeping"; }

 private:
  std::shared_ptr<SleepingDevice> d_;
};

// A player on a sleeping device whose output takes `opening` to open, played from the start:
// null if it never writes.
std::shared_ptr<SoundPlayer> play_on_sleeping(const std::shared_ptr<SleepingDevice>& device,
                                              std::chrono::milliseconds opening) {
  SoundOptions o;
  o.open_source = testing::open_counting_source();
  o.open_output = [device, opening] {
    device->advance(opening);
    return xstd::Result<std::unique_ptr<SoundOutput>>(
        std::unique_ptr<SoundOutput>(new SleepingOutput(device)));
  };
  o.now = [device] { return device->now(); };
  auto player = SoundPlayer::start("counting", o);
  player->pictures_ready();
  player->play(0.0);
  std::unique_lock lock(device->mutex);
  if (!device->changed.wait_for(lock, 20s, [&] { return device->writing; })) return nullptr;
  return player;
}

// A sleeping device behind a server slow to answer (its output takes 140 ms to open): the
// pictures wait at the start up to kSoundWakeHold from the play, the opening included, then go on
// by the monotonic clock. Timed from the opening, the hold stood the pictures through the opening
// and a whole hold after it: 295 to 313 ms from the play on a loaded machine's sound server, where
// a picture on a 100 ms interval may stand 250 ms.
TEST(SoundWakeUp, APlayBehindASlowServerHoldsThePicturesNoLongerThanTheWakeHold) {
  auto device = std::make_shared<SleepingDevice>();
  const std::shared_ptr<SoundPlayer> player = play_on_sleeping(device, 140ms);
  ASSERT_NE(player, nullptr) << "the sound never wrote";
  EXPECT_EQ(player->clock(), std::optional<double>(0.0))
      << "140 ms after the play, within the hold, the pictures wait at the start";
  device->advance(kSoundWakeHold - 140ms + 10ms);
  const std::optional<double> past_hold = player->clock();
  EXPECT_EQ(past_hold, std::nullopt) << "160 ms after the play the pictures still wait at "
                                     << past_hold.value_or(-1) << " s";
  player->close();
  std::lock_guard lock(device->mutex);
  device->awake = true;
  device->changed.notify_all();
}

// A start made while the device slept through a write (the loop's wrap, a seek), whose own hold
// ran out before the device woke: once it wakes, the sound joins the pictures, which it paces
// again. The pictures were left to the monotonic clock until the next start: a suspended sink
// woken just after the wrap paced nothing until the loop's end, 4.0 s after the play.
TEST(SoundWakeUp, AStartWhoseHoldRanOutWhileTheDeviceSleptJoinsThePicturesOnceItWakes) {
  auto device = std::make_shared<SleepingDevice>();
  const std::shared_ptr<SoundPlayer> player = play_on_sleeping(device, 0ms);
  ASSERT_NE(player, nullptr) << "the sound never wrote";
  for (const double start : {0.0, 1.0}) {
    if (start > 0) {
      player->seek(start);
      player->pictures_ready();
    }
    device->advance(kSoundWakeHold + 10ms);
    EXPECT_EQ(player->clock(), std::nullopt) << "past the hold of the start at " << start << " s";
  }
  {
    std::lock_guard lock(device->mutex);
    device->awake = true;
    device->changed.notify_all();
  }
  EXPECT_TRUE(comes_true([&] { return player->clock().has_value(); }, 5s))
      << "the sound never paced the pictures again";
  player->close();
}

// The clip's first frames as decoded from the top.
std::vector<std::int16_t> first_frames(const std::string& url, std::size_t frames) {
  std::vector<std::int16_t> out;
  auto d = SoundDecoder::open(url);
  if (!d || !*d) return out;
  while (out.size() < frames * kSoundChannels) {
    auto c = (*d)->next();
    if (!c || !*c) break;
    out.insert(out.end(), (*c)->samples.begin(), (*c)->samples.end());
  }
  out.resize(std::min(out.size(), frames * kSoundChannels));
  return out;
}

// A start from 0, the first and one while playing (as a loop's wrap), writes the clip from its
// first sample: none of its first frames are left out or faded in.
TEST(SoundStart, EveryStartFromZeroWritesTheClipFromItsFirstSample) {
  const std::vector<std::int16_t> clip = first_frames(tone_clip_url(), 2048);
  ASSERT_EQ(clip.size(), 2048u * kSoundChannels);
  auto device = std::make_shared<PacedDevice>();
  SoundOptions o;
  o.open_output = paced_output(device);
  auto player = SoundPlayer::start(tone_clip_url(), o);
  player->pictures_ready();
  player->play(0.0);
  const auto recorded = [&](std::size_t starts) {
    std::lock_guard lock(device->mutex);
    return device->starts.size() >= starts &&
           device->starts[starts - 1].size() == PacedDevice::kRecorded * kSoundChannels;
  };
  ASSERT_TRUE(comes_true([&] { return recorded(1); }));
  player->seek(0.0);
  player->pictures_ready();
  ASSERT_TRUE(comes_true([&] { return recorded(2); }));
  player->close();
  std::lock_guard lock(device->mutex);
  // Within each 5 ms, the difference is a small part of the sound (a start while playing may
  // decode the first frame a shade differently); a fade-in would be most of it.
  constexpr std::size_t kWindow = 240 * kSoundChannels;
  for (std::size_t s = 0; s < 2; ++s) {
    SCOPED_TRACE(s == 0 ? "first start" : "start while playing");
    // What comes before the clip may only be silence.
    std::vector<std::int16_t> got = device->starts[s];
    got.erase(got.begin(),
              std::find_if(got.begin(), got.end(), [](std::int16_t v) { return v != 0; }));
    ASSERT_GE(got.size(), clip.size());
    for (std::size_t w = 0; w + kWindow <= clip.size(); w += kWindow) {
      double diff = 0, sound = 0;
      for (std::size_t i = w; i < w + kWindow; ++i) {
        diff += std::pow(got[i] - clip[i], 2);
        sound += std::pow(clip[i], 2);
      }
      EXPECT_LT(std::sqrt(diff / sound), 0.02) << "at " << w / kSoundChannels << " frames";
    }
    EXPECT_NEAR(got[0], clip[0], 64) << "the first sample";
  }
}

// A sound card of our own playing in real time with 80 ms queued and, past that, 50 ms on the way
// to the ear, which its latency counts (as a sound server's does). It notes when the first sample
// of each beep (above a tenth of full scale, after 0.2 s of quiet or a flush) is heard, and how
// long the beep lasts (from its first such sample to its last).
struct BeepDevice {
  static constexpr auto kOnTheWay = 50ms;
  std::int64_t queued(Clock::time_point now) const {
    const double s = std::chrono::duration<double>(now - anchor).count();
    return std::max<std::int64_t>(0, written - base - static_cast<std::int64_t>(s * kSoundRate));
  }
  Clock::time_point heard_at(std::int64_t frame) const {
    return anchor + kOnTheWay +
           std::chrono::duration_cast<Clock::duration>(
               std::chrono::duration<double>(static_cast<double>(frame - base) / kSoundRate));
  }
  // The beep heard nearest to `t`.
  std::optional<Clock::time_point> beep_nearest(Clock::time_point t) {
    std::lock_guard lock(mutex);
    std::optional<Clock::time_point> best;
    for (const Clock::time_point b : beeps)
      if (!best || std::chrono::abs(b - t) < std::chrono::abs(*best - t)) best = b;
    return best;
  }

  std::vector<double> beep_lengths() {
    std::lock_guard lock(mutex);
    return lengths;
  }

  std::mutex mutex;
  Clock::time_point anchor{};
  std::int64_t base = 0, written = 0;  // frames, and those played by `anchor`
  std::int64_t quiet = kSoundRate;
  std::vector<Clock::time_point> beeps;
  std::vector<double> lengths;  // seconds, one for each beep
  std::int64_t beep_from = 0;   // the frame where the last beep began
};

class BeepOutput final : public SoundOutput {
 public:
  explicit BeepOutput(std::shared_ptr<BeepDevice> d) : d_(std::move(d)) {}
  xstd::Result<void> write(std::span<const std::int16_t> samples) override {
    BeepDevice& d = *d_;
    const auto frames = static_cast<std::int64_t>(samples.size() / kSoundChannels);
    std::unique_lock lock(d.mutex);
    while (d.queued(Clock::now()) + frames > kSoundRate * 80 / 1000) {
      lock.unlock();
      std::this_thread::sleep_for(1ms);
      lock.lock();
    }
    if (d.queued(Clock::now()) == 0) d.anchor = Clock::now(), d.base = d.written;  // ran dry
    for (std::int64_t i = 0; i < frames; ++i) {
      if (std::abs(samples[static_cast<std::size_t>(i) * kSoundChannels]) <= 32768 / 10) {
        ++d.quiet;
        continue;
      }
      if (d.quiet >= kSoundRate / 5) {
        d.beeps.push_back(d.heard_at(d.written + i));
        d.lengths.push_back(0);
        d.beep_from = d.written + i;
      }
      d.lengths.back() = static_cast<double>(d.written + i - d.beep_from) / kSoundRate;
      d.quiet = 0;
    }
    d.written += frames;
    return {};
  }
  double latency() override {
    std::lock_guard lock(d_->mutex);
    return static_cast<double>(d_->queued(Clock::now())) / kSoundRate +
           std::chrono::duration<double>(BeepDevice::kOnTheWay).count();
  }
  void flush() override {
    std::lock_guard lock(d_->mutex);
    d_->base = d_->written;
    d_->anchor = Clock::now();
    d_->quiet = kSoundRate;  // what comes next starts anew
  }
  const char* name() const override { return "beep"; }

 private:
  std::shared_ptr<BeepDevice> d_;
};

// Seconds 0, 1 and 2 of the clip are red, blue and green, and each opens with a 20 ms beep. The
// picture at a start (a seek's target while playing, the loop's wrap) is shown when its beep is
// heard, as every picture after it, not when it is decoded: never before its sound, and within a
// picture interval or so after it.
TEST(SoundStart, TheStartsPictureShowsWithItsSound) {
  const std::string clip = testing::generated_clip_file(
      "beeps_rgb.mp4",
      "-filter_complex \"color=c=red:s=160x90:r=25:d=1[r];color=c=blue:s=160x90:r=25:d=1[b];"
      "color=c=0x00ff00:s=160x90:r=25:d=1[g];[r][b][g]concat=n=3:v=1:a=0[v];"
      "aevalsrc='if(lt(mod(t,1),0.02),0.5*sin(2*PI*1000*t),0)':s=48000:c=stereo:d=3[a]\" "
      "-map [v] -map [a] -c:v libx264 -pix_fmt yuv420p -g 25 -c:a aac -b:a 128k");
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  auto device = std::make_shared<BeepDevice>();
  BackendOptions o;
  o.sound_output = [device] {
    return xstd::Result<std::unique_ptr<SoundOutput>>(
        std::unique_ptr<SoundOutput>(new BeepOutput(device)));
  };
  auto b = open_ffmpeg_backend(*source::normalize_source(clip, source::PathStyle::Posix), o);
  const auto colour = [&] {
    const auto frame = b->on_video_stream_tick();
    if (!frame) return testing::Rgb{-1, -1, -1};
    return testing::centre_colour(*static_cast<const SurfacePlane*>(frame->luma.get()),
                                  *static_cast<const SurfacePlane*>(frame->chroma.get()),
                                  frame->is_hd);
  };
  // When the picture of `rgb` is first handed out, looking every millisecond.
  const auto shown_at = [&](testing::Rgb rgb) -> std::optional<Clock::time_point> {
    const auto until = Clock::now() + 20s;
    while (Clock::now() < until) {
      if (testing::near(colour(), rgb)) return Clock::now();
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  };
  b->set_loop(true);
  b->play();
  ASSERT_TRUE(comes_true([&] { return b->current_time() > 0.3; }));
  b->seek(1.0);
  const auto sought = shown_at({0, 0, 255});
  ASSERT_TRUE(sought) << "the seek's picture never showed";
  ASSERT_TRUE(comes_true([&] { return testing::near(colour(), {0, 255, 0}); }));
  const auto wrapped = shown_at({255, 0, 0});
  ASSERT_TRUE(wrapped) << "the loop's picture never showed";
  std::this_thread::sleep_for(300ms);  // the beeps written by then are heard
  b.reset();
  for (const auto& [name, at] : {std::pair{"seek", *sought}, std::pair{"loop", *wrapped}}) {
    SCOPED_TRACE(name);
    const auto heard = device->beep_nearest(at);
    ASSERT_TRUE(heard) << "no beep heard";
    const double shown_after_ms = std::chrono::duration<double, std::milli>(at - *heard).count();
    EXPECT_GT(shown_after_ms, -10.0) << "the picture showed before its sound";
    EXPECT_LT(shown_after_ms, 150.0) << "the picture showed long after its sound";
  }
}

// A WebM clip (VP8 and Opus) whose 40 ms beeps open seconds 0 and 1, where its clusters begin: a
// beep at a start is heard whole, at the first play, after a seek to the cluster's start and at
// the loop's wrap. A seek in Matroska lands where the cluster begins, after the sound leading into
// it; the beep came out 31.4 ms long there, Opus starting cold at the cluster's first packet.
TEST(SoundStart, ABeepAtAStartIsHeardWhole) {
  // The second has B-frames, whose key frames the demuxer gives decoding times before their cues.
  for (const char* clip : {"beeps_vp8_opus.webm", "beeps_h264_opus.mkv"}) {
    SCOPED_TRACE(clip);
    auto device = std::make_shared<BeepDevice>();
    BackendOptions o;
    o.sound_output = [device] {
      return xstd::Result<std::unique_ptr<SoundOutput>>(
          std::unique_ptr<SoundOutput>(new BeepOutput(device)));
    };
    auto b = open_ffmpeg_backend(
        *source::normalize_source(testing::fixture(clip), source::PathStyle::Posix), o);
    b->set_loop(true);
    b->play();
    ASSERT_TRUE(comes_true([&] { return b->current_time() > 0.3; }));
    b->seek(1.0);
    bool played_on = false;
    ASSERT_TRUE(comes_true([&] {
      const double t = b->current_time();
      played_on = played_on || t > 1.3;
      return played_on && t > 0.3 && t < 1.0;
    })) << "the loop never wrapped";
    b.reset();
    const std::vector<double> lengths = device->beep_lengths();
    const char* const starts[] = {"first play", "seek to the cluster's start", "loop's wrap"};
    ASSERT_GE(lengths.size(), std::size(starts));
    for (std::size_t i = 0; i < std::size(starts); ++i) {
      SCOPED_TRACE(starts[i]);
      EXPECT_NEAR(lengths[i] * 1000, 40.0, 2.0) << "ms of the beep heard";
    }
  }
}

// A source that delivers slower than real time for a while mid-clip (a starved network): the
// clock stops meanwhile, pictures and sound held together and the state Playing, and once the
// data has come it runs on in real time, rather than crawling in slow motion while starved.
TEST(Starved, TheClockStopsWhileTheSourceIsShortAndRunsInRealTimeAfter) {
  const std::vector<std::uint8_t> clip = testing::generated_clip(
      "starved.mp4",
      "-f lavfi -i testsrc2=s=320x240:r=10:d=4 -f lavfi -i sine=f=1000:r=48000:d=4 -c:v libx264 "
      "-b:v 300k -g 10 -pix_fmt yuv420p -c:a aac -b:a 64k -movflags +faststart -shortest");
  ASSERT_GT(clip.size(), 100'000u);
  // The first 35 % at once (a second and a half), the next 25 % (about a second of the clip) at
  // 6 KB/s, the rest at once. By 3.5 s into the slow part the player has run out.
  const std::size_t slow_from = clip.size() * 35 / 100, slow_to = clip.size() * 60 / 100;
  std::mutex mutex;
  std::optional<Clock::time_point> slow_since, slow_until;
  testing::LoopbackServer server([&](int fd, const std::atomic<bool>& stop) {
    if (testing::request_head(fd).empty()) return;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
                             std::to_string(clip.size()) + "\r\nConnection: close\r\n\r\n";
    (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    const auto send = [&](std::size_t from, std::size_t to) {
      return ::send(fd, clip.data() + from, to - from, MSG_NOSIGNAL) ==
             static_cast<ssize_t>(to - from);
    };
    if (!send(0, slow_from)) return;
    {
      std::lock_guard lock(mutex);
      slow_since = Clock::now();
    }
    for (std::size_t at = slow_from; at < slow_to && !stop; at += 1024) {
      if (!send(at, std::min(at + 1024, slow_to))) return;
      std::this_thread::sleep_for(166ms);
    }
    {
      std::lock_guard lock(mutex);
      slow_until = Clock::now();
    }
    if (!stop) (void)send(slow_to, clip.size());
  });
  testing::ShownPictures shown;
  auto device = std::make_shared<PacedDevice>();
  BackendOptions o;
  o.sound_output = paced_output(device);
  o.on_picture = shown.recorder();
  auto b = open_ffmpeg_backend(server.url("/clip.mp4"), o);
  ASSERT_TRUE(comes_true([&] { return b->on_video_stream_tick().has_value() || b->load_error(); }));
  b->play();
  struct Look {
    Clock::time_point at;
    double time;
    PlaybackState state;
  };
  std::vector<Look> looks;
  ASSERT_TRUE(comes_true(
      [&] {
        looks.push_back({Clock::now(), b->current_time(), b->playback_state()});
        return (!shown.all().empty() && shown.all().back().picture > 3.85) || b->load_error();
      },
      40s));
  EXPECT_FALSE(b->load_error()) << *b->load_error();
  b.reset();
  const std::vector<testing::ShownPictures::Shown> all = shown.all();
  ASSERT_GE(all.size(), 30u);
  std::lock_guard lock(mutex);
  ASSERT_TRUE(slow_since && slow_until);
  const Clock::time_point starved_from = *slow_since + 3500ms;
  ASSERT_GT(*slow_until - starved_from, 2s);
  // While starved the time stands still, Playing; it does not crawl a picture at a time.
  std::set<double> times_while_starved;
  for (const Look& l : looks) {
    if (l.at < starved_from || l.at > *slow_until) continue;
    times_while_starved.insert(l.time);
    EXPECT_EQ(l.state, PlaybackState::Playing);
  }
  EXPECT_EQ(times_while_starved.size(), 1u)
      << "the time moved on while the source was short, to " << *times_while_starved.rbegin();
  // Once the data has come, real time to the end.
  const auto resumed = static_cast<std::size_t>(
      std::find_if(all.begin(), all.end(),
                   [&](const testing::ShownPictures::Shown& s) { return s.at > *slow_until; }) -
      all.begin());
  ASSERT_LT(resumed, all.size());
  const double media = all.back().picture - all[resumed].picture;
  const double wall = std::chrono::duration<double>(all.back().at - all[resumed].at).count();
  ASSERT_GT(media, 1.0);
  EXPECT_NEAR(wall / media, 1.0, 0.2) << "after the source caught up";
  // Pictures and sound together: each paced picture within a picture interval of its sound,
  // allowing a loaded machine a late one now and then.
  std::size_t paced = 0, apart = 0;
  for (const testing::ShownPictures::Shown& s : all) {
    if (!s.sound) continue;
    ++paced;
    EXPECT_GE(*s.sound, s.picture - 1e-3) << "picture " << s.picture << " before its sound";
    EXPECT_LT(*s.sound - s.picture, 0.25) << "picture " << s.picture << " late against its sound";
    if (*s.sound - s.picture > 0.1) ++apart;
  }
  EXPECT_GE(paced, all.size() * 8 / 10) << "the sound paced the pictures";
  EXPECT_LE(apart, paced / 10) << "pictures more than an interval behind their sound";
}

}  // namespace
}  // namespace video::ffmpeg

namespace video::ffmpeg {
namespace {

// A 6 s clip, with sound or without (at `bit_rate` for its pictures), served over http at `rate`
// times its own rate, pausing `pause` every `every` of sending (none when zero), the server's send
// buffer set to `send_buffer` bytes (the system's when zero): the pictures shown and how often
// the sound ran dry.
struct ServedPlay {
  std::vector<testing::ShownPictures::Shown> shown;
  std::size_t dry = 0;     // times the sound ran dry while playing
  double longest_dry = 0;  // seconds
  double dry_in_all = 0;   // seconds the device had nothing to play, over the whole clip
  std::size_t buffered = 0;  // times the clock stopped for the source while playing
};
ServedPlay play_served(const char* bit_rate, double rate, std::chrono::milliseconds every,
                       std::chrono::milliseconds pause, bool with_sound = true,
                       int send_buffer = 0) {
  // Noise keeps the encoder at the bit rate asked for.
  const std::vector<std::uint8_t> clip = testing::generated_clip(
      std::string("served_") + bit_rate + (with_sound ? "" : "_mute") + ".mp4",
      std::string("-f lavfi -i testsrc2=s=640x360:r=25:d=6 ") +
          (with_sound ? "-f lavfi -i sine=f=1000:r=48000:d=6 " : "") +
          "-vf noise=alls=30:allf=t -c:v libx264 -preset veryfast -b:v " + bit_rate + " -maxrate " +
          bit_rate + " -bufsize 1M -g 25 -pix_fmt yuv420p " +
          (with_sound ? "-c:a aac -b:a 64k " : "") + "-movflags +faststart" +
          (with_sound ? " -shortest" : ""));
  ServedPlay result;
  if (clip.size() < 100'000u) return result;
  const double bytes_per_second = rate * static_cast<double>(clip.size()) / 6.0;
  testing::LoopbackServer server([&](int fd, const std::atomic<bool>& stop) {
    if (testing::request_head(fd).empty()) return;
    if (send_buffer > 0)
      (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
                             std::to_string(clip.size()) + "\r\nConnection: close\r\n\r\n";
    (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    // Paced against the start, not chunk by chunk: a loaded machine's late wake-ups from short
    // sleeps would otherwise slow the source well below its rate.
    const Clock::time_point from = Clock::now();
    Clock::time_point paused = from;
    Clock::duration stalled{};
    std::size_t sent = 0;
    while (sent < clip.size() && !stop) {
      const std::size_t n = std::min<std::size_t>(2048, clip.size() - sent);
      if (::send(fd, clip.data() + sent, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) return;
      sent += n;
      if (every.count() > 0 && Clock::now() - paused >= every) {
        const Clock::time_point before = Clock::now();
        std::this_thread::sleep_for(pause);
        paused = Clock::now();
        stalled += paused - before;
      }
      std::this_thread::sleep_until(
          from + stalled +
          std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(static_cast<double>(sent) / bytes_per_second)));
    }
  });
  testing::ShownPictures shown;
  auto device = std::make_shared<PacedDevice>();
  BackendOptions o;
  o.sound_output = paced_output(device);
  o.on_picture = shown.recorder();
  xlog::CaptureLogger* log = xlog::capture_logger();
  xlog::set_max_level(xlog::LevelFilter::debug);
  if (log != nullptr) (void)log->take();
  auto b = open_ffmpeg_backend(server.url("/clip.mp4"), o);
  if (!comes_true([&] { return b->on_video_stream_tick().has_value() || b->load_error(); }))
    return result;
  b->play();
  (void)comes_true([&] { return b->playback_state() == PlaybackState::Stopped; }, 40s);
  b.reset();
  xlog::set_max_level(xlog::LevelFilter::warn);
  if (log != nullptr) {
    for (const xlog::CapturedRecord& r : log->take())
      if (r.message == "buffering=true") ++result.buffered;
  }
  result.shown = shown.all();
  std::lock_guard lock(device->mutex);
  result.dry = device->dry;
  for (const double d : device->dry_for) {
    result.longest_dry = std::max(result.longest_dry, d);
    result.dry_in_all += d;
  }
  return result;
}

// Once the pictures move, how long they stood still at most, and how fast the clip played
// between those stands (media seconds against wall seconds over the steps under half a second).
struct Pace {
  double longest_still = 0;
  double speed = 0;
  std::size_t holds = 0;  // stands of half a second or more
};
Pace pace_of(const std::vector<testing::ShownPictures::Shown>& shown) {
  Pace p;
  double media = 0, wall = 0;
  for (std::size_t i = 1; i < shown.size(); ++i) {
    const double step = std::chrono::duration<double>(shown[i].at - shown[i - 1].at).count();
    p.longest_still = std::max(p.longest_still, step);
    if (step >= 0.5) {
      ++p.holds;
      continue;
    }
    media += shown[i].picture - shown[i - 1].picture;
    wall += step;
  }
  p.speed = wall > 0 ? media / wall : 0;
  return p;
}

// A source slower than real time throughout (half the clip's rate), with sound: the clock holds
// while the source is short and plays in real time between, never in slow motion, and the sound
// is not chopped up (it stops with the pictures at a hold). With no clock stop it played at 0.57
// times real time, 124 of the 150 pictures shown, the sound running dry 115 times; with the
// sound's reader's waits not counted, at 0.91, 137 pictures, 19 or 20 times dry for up to 186 ms.
// With a busy loop on each core it has, it played at 1.00 with one hold, 143 to 147 pictures, the
// sound dry once or twice (at the hold, before the clock stops) for at most 103 ms, 148 in all.
TEST(Starved, ATricklingSourceWithSoundHoldsThenPlaysInRealTime) {
  const ServedPlay played = play_served("300k", 0.5, {}, {});
  ASSERT_GE(played.shown.size(), 100u) << "pictures shown";
  const Pace pace = pace_of(played.shown);
  std::fprintf(stderr,
               "trickle: %zu pictures, speed between holds %.2f, %zu holds, sound ran dry %zu "
               "times, longest %.0f ms, %.0f ms in all\n",
               played.shown.size(), pace.speed, pace.holds, played.dry, played.longest_dry * 1000,
               played.dry_in_all * 1000);
  EXPECT_GT(pace.speed, 0.95) << "slow motion";
  EXPECT_GE(pace.holds, 1u);
  EXPECT_GE(played.shown.size(), 140u) << "pictures shown (143 to 147 on a loaded machine)";
  // One dry run at a hold may come before the clock stops (the pictures' reader waiting), and
  // one more on a loaded machine, each within the 40 ms the sound's reader may wait before the
  // clock stops and the 80 ms the device holds, with a loaded machine's margin (158 ms beside a
  // full parallel test run); running dry anywhere else in the clip is the fault's.
  EXPECT_LE(played.dry, pace.holds + 2) << "the sound ran dry while playing";
  EXPECT_LE(played.longest_dry, 0.250) << "the sound ran dry while playing";
  EXPECT_LE(played.dry_in_all, 0.300) << "the sound ran dry while playing";
}

// A source at twice the clip's rate that stops for 300 or 500 ms every 2 s (a bursty network):
// once the first pictures are in, it is read ahead while playing, and nothing holds again, with
// sound or without. The server's send buffer is kept small, as a real link's buffers hold about
// a round trip: loopback's grow to megabytes and alone covered a stall. Read only as it decoded,
// the 16 Mbit/s clip stood 0.3 to 1.9 s at a stall with sound, which ran dry, and 0.3 to 0.8 s
// without, and lost pictures (126 to 147 of 149 shown). With a busy loop on each core it has, no
// picture stood longer than 57 ms, all 149 showed, and the sound never ran dry for a millisecond.
TEST(Starved, ABurstySourceFasterThanTheClipNeverHoldsAfterItsFirstFill) {
  for (const auto& [bit_rate, with_sound, pause, send_buffer] :
       {std::tuple{"6M", true, 300ms, 0}, std::tuple{"16M", true, 500ms, 4096},
        std::tuple{"16M", false, 500ms, 4096}}) {
    SCOPED_TRACE(::testing::Message()
                 << bit_rate << (with_sound ? " with sound" : " without sound") << ", stalls of "
                 << pause.count() << " ms, send buffer " << send_buffer);
    const ServedPlay played = play_served(bit_rate, 2.0, 2000ms, pause, with_sound, send_buffer);
    ASSERT_GE(played.shown.size(), 100u) << "pictures shown";
    const Pace pace = pace_of(played.shown);
    std::fprintf(stderr,
                 "bursty %s%s: %zu pictures, longest still %.0f ms, speed %.2f, sound ran dry "
                 "%zu times, longest %.0f ms, buffered %zu times\n",
                 bit_rate, with_sound ? "" : " mute", played.shown.size(),
                 pace.longest_still * 1000, pace.speed, played.dry, played.longest_dry * 1000,
                 played.buffered);
    // Under the shortest hold seen when it was not read ahead (0.3 s), over the longest a loaded
    // machine showed (158 ms with the machine's own work on the same core).
    EXPECT_LT(pace.longest_still, 0.25) << "the pictures held";
    EXPECT_EQ(played.buffered, 0u) << "the clock stopped for the source after the first fill";
    // Pictures are lost only where the machine stood: the pictures due while the one on show
    // stood over an interval and a half may go (a loaded machine's stand of 187 ms lost 3).
    constexpr double kInterval = 1.0 / 25;
    double stood_for = 0;  // pictures
    for (std::size_t i = 1; i < played.shown.size(); ++i) {
      const double step =
          std::chrono::duration<double>(played.shown[i].at - played.shown[i - 1].at).count();
      if (step > 1.5 * kInterval) stood_for += step / kInterval - 1;
    }
    EXPECT_GE(played.shown.size() + static_cast<std::size_t>(stood_for), 147u)
        << "pictures lost while the pictures moved (149 shown when none is lost)";
    // A loaded machine's write may find the queue just played out (once, for under a
    // millisecond); not read ahead, the sound ran dry for 16 to 188 ms.
    EXPECT_LE(played.dry, 1u) << "the sound ran dry while playing";
    EXPECT_LE(played.longest_dry, 0.005) << "the sound ran dry while playing";
  }
}

// A local file whose reads are slow (each packet the pictures' reader reads holds the source
// 45 ms longer, as a slow disk or a busy machine that puts that reader off mid-read): the sound's
// reader waits behind it, 40 ms and more, about a hundred times in the 6 s. Waiting behind the
// other reader is not waiting for the source: a file never stops to buffer, and it plays in real
// time. Counted as starved, the clock stopped over a hundred times and the clip played at 0.90.
TEST(Starved, ALocalFileNeverHoldsWhileOneReaderWaitsBehindTheOther) {
  const std::string clip = testing::generated_clip_file(
      "slow_reads.mp4",
      "-f lavfi -i testsrc2=s=320x240:r=10:d=6 -f lavfi -i sine=f=1000:r=48000:d=6 "
      "-c:v libx264 -preset veryfast -g 10 -pix_fmt yuv420p -c:a aac -b:a 64k -shortest");
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::debug);
  (void)log->take();
  testing::ShownPictures shown;
  auto device = std::make_shared<PacedDevice>();
  BackendOptions o;
  o.sound_output = paced_output(device);
  o.on_picture = shown.recorder();
  o.read_delay = 45ms;
  auto b = open_ffmpeg_backend(*source::normalize_source(clip, source::PathStyle::Posix), o);
  ASSERT_TRUE(comes_true([&] { return b->on_video_stream_tick().has_value() || b->load_error(); }));
  b->play();
  ASSERT_TRUE(comes_true([&] { return b->playback_state() == PlaybackState::Stopped; }, 40s));
  b.reset();
  xlog::set_max_level(xlog::LevelFilter::warn);
  const std::vector<xlog::CapturedRecord> records = log->take();
  const auto holds =
      std::count_if(records.begin(), records.end(),
                    [](const xlog::CapturedRecord& r) { return r.message == "buffering=true"; });
  EXPECT_EQ(holds, 0) << "the clock stopped to buffer a file";
  const std::vector<testing::ShownPictures::Shown> all = shown.all();
  ASSERT_GE(all.size(), 20u);
  const Pace pace = pace_of(all);
  std::printf("slow reads: %zu pictures, longest still %.0f ms, speed %.2f\n", all.size(),
              pace.longest_still * 1000, pace.speed);
  // The holds above tell the fault (stopping to buffer, it still ran at 0.90 between stands);
  // this guards against slow motion only. On a busy machine the sound device is put off too, and
  // each start over after a stall or a gap costs the clip a little time (0.80 and 0.87 seen
  // beside a link and beside the other tests).
  EXPECT_GT(pace.speed, 0.6) << "slow motion";
}

}  // namespace
}  // namespace video::ffmpeg
