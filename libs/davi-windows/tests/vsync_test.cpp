// The vsync thread in virtual time: the composition interval, pacing, redraws and the recovery
// sequence; and, with real windows, no deadlock when a window's handler changes the window list.

#include "vsync.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "tests/support.h"
#include "tests/window_fixture.h"
#include "text/direct_write_text_system.h"
#include "util.h"

namespace davi_windows {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// Fills just the period and the rate, the two sources an interval can come from; the other fields
// stay zero.
DWM_TIMING_INFO timing_of(std::uint64_t ticks, UINT32 numerator, UINT32 denominator) {
  DWM_TIMING_INFO info{};
  info.cbSize = sizeof info;
  info.qpcRefreshPeriod = ticks;
  info.rateRefresh = UNSIGNED_RATIO{numerator, denominator};
  return info;
}

TEST(CompositionInterval, FromTheCounterElseTheRefreshRateElseTheDefault) {
  struct Case {
    const char* name;
    std::optional<DWM_TIMING_INFO> timing;
    std::int64_t frequency;
    nanoseconds expected;
  };
  // Expected values follow the source used. From the counter, 166'667 ticks at 10 ticks per
  // microsecond give 16'666 whole microseconds, and 20'833 at 3 give 6'944. Nine ticks are under a
  // microsecond, so the rate decides: 1'001 / 60'000 s is 16'683'333 ns. At 999'999 Hz there is no
  // whole number of ticks per microsecond, and 16'667 ticks come to 16'667'016 ns. A zero
  // numerator, denominator or frequency must not be divided by.
  const Case cases[] = {
      {"no timing", std::nullopt, 10'000'000, 16'666'000ns},
      {"60 Hz on a 10 MHz counter, whole microseconds", timing_of(166'667, 60, 1), 10'000'000,
       16'666'000ns},
      {"144 Hz on a 3 MHz counter", timing_of(20'833, 144, 1), 3'000'000, 6'944'000ns},
      {"a period under 1 ms takes the refresh rate", timing_of(9, 60'000, 1'001), 10'000'000,
       16'683'333ns},
      {"no period and no rate", timing_of(0, 0, 1), 10'000'000, 16'666'000ns},
      {"no period and a zero denominator", timing_of(0, 60, 0), 10'000'000, 16'666'000ns},
      {"a counter under 1 MHz converts exactly", timing_of(16'667, 60, 1), 1'000'000 - 1,
       16'667'016ns},
      {"no counter at all takes the refresh rate", timing_of(16'667, 75, 1), 0, 13'333'333ns},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(composition_interval(c.timing, c.frequency), c.expected);
  }
}

// Turns a number into a handle that serves as a key for the journal's names; no window stands
// behind it, so it must not reach a real send.
HWND fake_window(std::uintptr_t id) {
  return reinterpret_cast<HWND>(id);
}

// Virtual time and a journal of what the thread asked for.
struct Journal {
  std::vector<std::string> lines;
  std::map<HWND, std::string> names;
  // A handle nobody named shows up as "?" in the journal, so an unexpected target fails the
  // comparison instead of being lost.
  std::string name(HWND hwnd) const {
    const auto it = names.find(hwnd);
    return it == names.end() ? "?" : it->second;
  }
};

// Stands in for the clock, the compositor and the message calls. Time moves only when the thread
// sleeps or flushes, so the tests compare exact sequences without waiting.
class FakeSystem final : public VSyncSystem {
 public:
  explicit FakeSystem(Journal& journal) : journal_(journal) {}
  nanoseconds now() override { return now_; }
  void sleep(nanoseconds duration) override {
    journal_.lines.push_back(fmt::format("sleep {}us", duration.count() / 1000));
    now_ += duration;
  }
  // Time advances by `flush_takes` even when the flush fails, so success and duration can be
  // varied separately.
  bool flush() override {
    now_ += flush_takes;
    return flush_succeeds;
  }
  // The same timing as the 10 MHz case above, which makes the interval 16'666 us.
  std::optional<DWM_TIMING_INFO> timing() override { return timing_of(166'667, 60, 1); }
  std::int64_t counter_frequency() override { return 10'000'000; }
  void redraw(HWND hwnd) override { journal_.lines.push_back("redraw " + journal_.name(hwnd)); }
  // The journal line holds the message and lparam but not the wparam, which is kept apart in
  // `last_wparam`. With `real_sends` the call goes on to the base class, so real windows handle
  // the message on their own thread.
  LRESULT send(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) override {
    journal_.lines.push_back(
        fmt::format("send {} {:#x} {:#x}", journal_.name(hwnd), message, lparam));
    last_wparam = wparam;
    return real_sends ? VSyncSystem::send(hwnd, message, wparam, lparam) : 0;
  }

  nanoseconds flush_takes = 16ms;
  bool flush_succeeds = true;
  bool real_sends = false;
  WPARAM last_wparam = 0;

 private:
  Journal& journal_;
  nanoseconds now_{1'000'000'000};
};

class FakeGpu final : public VSyncGpu {
 public:
  explicit FakeGpu(Journal& journal) : journal_(journal) {}
  // Reports a removed device once and then clears itself; otherwise every later step would start
  // another recovery.
  std::optional<xstd::Error> removed() override {
    if (!removed_once) return std::nullopt;
    removed_once = false;
    return xstd::make_error("device hung");
  }
  // The returned value is what the 0x407 messages must carry as lparam. Finding 0x5e7 in the
  // journal shows that it was passed on unchanged.
  LPARAM recreate_devices(VSyncSystem&) override {
    journal_.lines.push_back("recreate");
    return devices;
  }
  void rebuild_text_system(VSyncSystem&) override { journal_.lines.push_back("text"); }
  bool removed_once = false;
  LPARAM devices = 0x5E7;

 private:
  Journal& journal_;
};

class VSyncTest : public ::testing::Test {
 protected:
  VSyncTest() {
    journal_.names = {
        {fake_window(0xA), "A"}, {fake_window(0xB), "B"}, {fake_window(0x1), "platform"}};
    // The raw pointers are taken before ownership moves into the provider, so a test can still
    // adjust the fakes. They stay valid as long as `provider_` holds its value.
    auto system = std::make_unique<FakeSystem>(journal_);
    auto gpu = std::make_unique<FakeGpu>(journal_);
    system_ = system.get();
    gpu_ = gpu.get();
    provider_.emplace(VSyncTargets{windows_, device_lost_, fake_window(0x1), 0xC0FFEE},
                      std::move(gpu), std::move(system));
  }
  // Clears the journal first, so the result holds the lines of this one step. It expects the
  // thread to go on; tests of its end call the provider directly.
  std::vector<std::string> step() {
    journal_.lines.clear();
    EXPECT_TRUE(provider_->step());
    return journal_.lines;
  }

  Journal journal_;
  std::shared_ptr<WindowList> windows_ = std::make_shared<WindowList>();
  std::shared_ptr<std::atomic<bool>> device_lost_ = std::make_shared<std::atomic<bool>>(false);
  FakeSystem* system_ = nullptr;
  FakeGpu* gpu_ = nullptr;
  // Declared last and so destroyed first, while the journal that the fakes refer to still exists.
  std::optional<VSyncProvider> provider_;
};

using Lines = std::vector<std::string>;

TEST_F(VSyncTest, PacesOnTheCompositionAndRedrawsEveryWindowInOrder) {
  EXPECT_EQ(provider_->interval(), 16'666'000ns);
  EXPECT_EQ(step(), Lines{});  // no window: paced, nothing drawn
  // B is added before A although its handle is the larger, which shows that redraws follow the
  // order of adding and not the handle values.
  windows_->add(fake_window(0xB));
  windows_->add(fake_window(0xA));
  EXPECT_EQ(step(), (Lines{"redraw B", "redraw A"}));
  // A flush that fails, or returns early, sleeps one interval each time.
  system_->flush_succeeds = false;
  EXPECT_EQ(step(), (Lines{"sleep 16666us", "redraw B", "redraw A"}));
  EXPECT_EQ(step(), (Lines{"sleep 16666us", "redraw B", "redraw A"}));
  system_->flush_succeeds = true;
  // 900 us counts as an early return and 1 ms, tested next, as a real wait, so the limit lies
  // above the first and no higher than the second.
  system_->flush_takes = 900us;
  EXPECT_EQ(step(), (Lines{"sleep 16666us", "redraw B", "redraw A"}));
  system_->flush_takes = 1ms;
  EXPECT_EQ(step(), (Lines{"redraw B", "redraw A"}));
}

TEST_F(VSyncTest, ARaisedFlagRecoversOnceWindowsSwitchBeforeAnyForcedFrame) {
  windows_->add(fake_window(0xA));
  windows_->add(fake_window(0xB));
  device_lost_->store(true);
  // The platform gets the new devices before the text system is rebuilt, and both windows get
  // 0x407 before either gets the forced frame, 0x405. A window drawing earlier could meet another
  // still on the old devices. The usual redraws end the same step, with no pacing sleep because
  // the flush took 16 ms.
  EXPECT_EQ(step(), (Lines{"sleep 350000us", "recreate", "send platform 0x407 0x5e7", "text",
                           "send A 0x407 0x5e7", "send B 0x407 0x5e7", "sleep 200000us",
                           "send A 0x405 0x0", "send B 0x405 0x0", "redraw A", "redraw B"}));
  // The last send was B's 0x405, so this checks that the forced frame carries the validation
  // number.
  EXPECT_EQ(system_->last_wparam, WPARAM{0xC0FFEE});
  EXPECT_FALSE(device_lost_->load());
  EXPECT_EQ(step(), (Lines{"redraw A", "redraw B"}));
}

TEST_F(VSyncTest, ARemovedDeviceRecoversAndTheEndOfThePlatformEndsTheThread) {
  windows_->add(fake_window(0xA));
  gpu_->removed_once = true;
  const Lines lines = step();
  // With one window the eight lines are the wait, the recreation, the platform's message, the text
  // system, A's 0x407, the second wait, A's 0x405 and the redraw.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[1], "recreate");
  EXPECT_EQ(step(), (Lines{"redraw A"}));

  // Dropping the fixture's pointer is how the platform's end is simulated. It works only while the
  // provider keeps no owning reference to the list.
  windows_.reset();
  journal_.lines.clear();
  EXPECT_FALSE(provider_->step());
  EXPECT_EQ(journal_.lines, Lines{});
  // A recovery after the platform went tells only the platform window.
  device_lost_->store(true);
  journal_.lines.clear();
  EXPECT_FALSE(provider_->step());
  EXPECT_EQ(journal_.lines,
            (Lines{"sleep 350000us", "recreate", "send platform 0x407 0x5e7", "text"}));
}

// A window that destroys another while drawing its forced frame, pumping until the platform
// has forgotten it (the list's write lock), must not wait for the thread that sent the frame.
using VSyncWindowTest = testing::WindowTest;

TEST_F(VSyncWindowTest, AWindowClosingAnotherDuringTheForcedFrameDoesNotDeadlock) {
  ASSERT_NO_FATAL_FAILURE(open_default());
  auto second = platform_->open_window({}, WindowParams{});
  ASSERT_TRUE(second.is_ok()) << second.error().to_string();
  std::unique_ptr<NativeWindow> other = std::move(second).value();
  // Read now, because `other` is empty once the callback has reset it, while the handle is still
  // needed to look the window up in the list.
  const HWND other_hwnd = static_cast<WindowsWindow*>(other.get())->hwnd();
  const auto list = window_state(hwnd())->platform.windows;
  ASSERT_TRUE(list->contains(other_hwnd));

  bool closed_other = false;
  window_->set_request_frame_callback([&](RequestFrameOptions options) {
    // Reacts to the first forced frame only: the reset leaves `other` null, so frames arriving
    // during the pumping below return here.
    if (!options.draw_forced || !other) return;
    other.reset();  // destroyed by a task at the next loop turn
    // Pumps inside the frame handler while the vsync thread is still blocked in its send. If that
    // thread held the list's lock across the send, the removal could not finish and neither thread
    // would move.
    closed_other = pump_until([&] { return !list->contains(other_hwnd); }, 5s);
  });

  // The windows rebuild their renderers on these.
  auto devices = create_directx_devices();
  ASSERT_TRUE(devices.is_ok()) << devices.error().to_string();
  Journal journal;
  journal.names = {{hwnd(), "A"}, {other_hwnd, "B"}};
  auto system = std::make_unique<FakeSystem>(journal);
  system->real_sends = true;
  auto gpu = std::make_unique<FakeGpu>(journal);
  // The message carries the address of `devices`, which real windows read. It must therefore
  // outlive the thread, which is joined before this scope ends.
  gpu->devices = reinterpret_cast<LPARAM>(&devices.value());
  // Starts raised, so the single step below goes straight into recovery. Its waits are virtual and
  // cost no real time.
  auto lost = std::make_shared<std::atomic<bool>>(true);
  std::atomic<bool> done{false};
  std::thread vsync([&, system = std::move(system), gpu = std::move(gpu)]() mutable {
    VSyncProvider provider(VSyncTargets{list, lost, nullptr, platform_->validation_number()},
                           std::move(gpu), std::move(system));
    provider.step();
    done = true;
  });
  // A deadlock would hang the main thread inside the frame; give up loudly instead of waiting
  // for the test runner's time-out.
  std::thread watchdog([&] {
    // Allows 200 times 50 ms, about 10 s, but looks at `done` each round, so the join below
    // returns soon after a successful run.
    for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(50ms);
    if (!done) {
      std::fprintf(stderr, "deadlock: the vsync thread and the main thread wait for each other\n");
      // Leaves without running destructors or joins, which would wait for the stuck threads.
      std::_Exit(3);
    }
  });
  // Messages sent from another thread are handled only while this one pumps, so joining first
  // would block both.
  EXPECT_TRUE(pump_until([&] { return done.load(); }, 10s));
  vsync.join();
  watchdog.join();
  EXPECT_TRUE(closed_other);
  EXPECT_FALSE(list->contains(other_hwnd));
  EXPECT_FALSE(IsWindow(other_hwnd));
}

}  // namespace
}  // namespace davi_windows

namespace davi_windows {
namespace {

// `run` starts the thread: a window nobody invalidates keeps getting frames, paced by it.
TEST_F(VSyncWindowTest, RunPacesFramesOfEveryWindow) {
  ASSERT_NO_FATAL_FAILURE(open_default());
  int frames = 0;
  std::atomic<bool> timed_out{false};
  // `PostThreadMessageW` names its target thread, so the time-out ends the main loop whichever
  // thread runs the task.
  const DWORD main_thread = GetCurrentThreadId();
  platform_->run([&] {
    // Clears any pending paint, so that the frames counted here do not come from an invalid
    // region.
    ValidateRect(hwnd(), nullptr);
    window_->set_request_frame_callback([&](RequestFrameOptions) {
      // Equality makes the quit happen once. More frames may arrive before the loop ends, which is
      // why the final check accepts more than ten.
      if (++frames == 10) platform_->quit();
    });
    platform_->dispatcher()->dispatch_after(5s, testing::runnable_of([&] {
                                              timed_out = true;
                                              PostThreadMessageW(main_thread, WM_QUIT, 0, 0);
                                            }));
  });
  EXPECT_FALSE(timed_out);
  EXPECT_GE(frames, 10);
}

}  // namespace
}  // namespace davi_windows

namespace davi_windows {
namespace {

// Returns a reference of its own to the device the window's renderer uses, or an empty one when
// the renderer has no devices at that moment.
ComRef<ID3D11Device> renderer_device(HWND hwnd) {
  auto state = window_state(hwnd);
  const auto& devices = state->renderer.borrow()->devices();
  return devices ? devices->device.copy() : ComRef<ID3D11Device>();
}

// A window whose renderer could not resize raises the device-lost flag; the running platform's
// thread recreates the devices, the text system's GPU state and every window's renderer are
// rebuilt on them, the window draws nothing until the forced frame, and windows opened later use
// the new devices too.
TEST_F(VSyncWindowTest, DeviceLossRecoveryRebuildsEveryGpuObject) {
  ASSERT_NO_FATAL_FAILURE(open_default());
  const ComRef<ID3D11Device> old_device =
      renderer_device(hwnd());  // kept, so its address is not reused
  ASSERT_TRUE(old_device);
  auto state = window_state(hwnd());
  const auto direct_write =
      std::dynamic_pointer_cast<text::DirectWriteTextSystem>(platform_->text_system());
  ASSERT_TRUE(direct_write);
  EXPECT_EQ(direct_write->gpu_device(), old_device.get());
  bool drawing_before_forced_frame = false;
  // Optional, so that a forced frame that never came can be told from one that came while drawing
  // was still off.
  std::optional<bool> drawing_at_forced_frame;
  std::atomic<bool> timed_out{false};
  const DWORD main_thread = GetCurrentThreadId();
  platform_->run([&] {
    window_->set_request_frame_callback([&](RequestFrameOptions options) {
      // Frames on the old device say nothing about the recovery, so they are left out of both
      // observations.
      if (renderer_device(hwnd()).get() == old_device.get()) return;
      // Rebuilt: nothing is drawn until the forced frame lets drawing resume.
      const bool drawing = !state->renderer.borrow()->skip_draws;
      if (!options.draw_forced) {
        drawing_before_forced_frame |= drawing;
        return;
      }
      // Keeps the first forced frame's answer; frames that follow before the loop ends do not
      // overwrite it.
      if (!drawing_at_forced_frame) drawing_at_forced_frame = drawing;
      platform_->quit();
    });
    // Raised from within `run`, so it is the platform's own vsync thread that finds the flag and
    // recovers, with real waits of 350 and 200 ms. The 10 s limit leaves ample room for them.
    state->platform.device_lost->store(true);
    platform_->dispatcher()->dispatch_after(10s, testing::runnable_of([&] {
                                              timed_out = true;
                                              PostThreadMessageW(main_thread, WM_QUIT, 0, 0);
                                            }));
  });
  // Stops here on a time-out, since the checks below compare devices that only a finished recovery
  // replaces.
  ASSERT_FALSE(timed_out);
  EXPECT_FALSE(state->platform.device_lost->load());
  EXPECT_FALSE(drawing_before_forced_frame);
  EXPECT_EQ(drawing_at_forced_frame, std::optional<bool>(true));
  const ComRef<ID3D11Device> new_device = renderer_device(hwnd());
  ASSERT_TRUE(new_device);
  EXPECT_NE(new_device.get(), old_device.get());
  {
    auto renderer = state->renderer.borrow();
    ASSERT_TRUE(renderer->resources().has_value());
    EXPECT_TRUE(renderer->resources()->swap_chain);
    EXPECT_TRUE(renderer->global_elements().global_params_buffer);
    ComRef<ID3D11Device> buffer_device;
    // A Direct3D resource reports the device that created it, so this shows the buffer was made
    // anew and not carried over.
    renderer->global_elements().global_params_buffer->GetDevice(buffer_device.put());
    EXPECT_EQ(buffer_device.get(), new_device.get());
  }
  EXPECT_EQ(direct_write->gpu_device(), new_device.get());
  // The platform switched too: a new window renders on the new device.
  auto later = platform_->open_window({}, WindowParams{});
  ASSERT_TRUE(later.is_ok()) << later.error().to_string();
  const HWND later_hwnd = static_cast<WindowsWindow*>(later.value().get())->hwnd();
  EXPECT_EQ(renderer_device(later_hwnd).get(), new_device.get());
}

}  // namespace
}  // namespace davi_windows
