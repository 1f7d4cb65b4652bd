// When a window that asks for a frame while the frame timer is stopped is ticked: at once after
// idleness, even just after a frame, but never a third time within one refresh interval; frames
// asked for back to back keep the cadence. Time is virtual: instants in milliseconds handed to
// the pacer as the run loop would.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "x11/frame_pacer.h"

namespace {

using davi_linux::x11::FramePacer;
using std::chrono::milliseconds;

constexpr milliseconds kInterval{16};

struct Step {
  enum Kind { Tick, Ask } kind;
  int at;       // ms
  int due = 0;  // for Ask: when the frame asked for while idle is due
};

TEST(FramePacer, DrawsAtOnceWhenIdleAndPacesBursts) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"the first frame ever is at once", {{Step::Ask, 5, 5}}},
      {"a change long after the last frame is at once", {{Step::Tick, 0}, {Step::Ask, 100, 100}}},
      {"a change 3 ms after a frame drawn after a pause is at once",
       {{Step::Tick, 0}, {Step::Ask, 100, 100}, {Step::Tick, 100}, {Step::Ask, 103, 103}}},
      {"a change just after two frames of the cadence is at once",
       {{Step::Tick, 16}, {Step::Tick, 32}, {Step::Ask, 34, 34}}},
      {"a third frame within an interval waits until the first is an interval old",
       {{Step::Tick, 0}, {Step::Tick, 5}, {Step::Ask, 9, 16}, {Step::Tick, 16}, {Step::Ask, 18, 21},
        {Step::Ask, 25, 25}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramePacer pacer(kInterval);
    for (const Step& step : c.steps) {
      const milliseconds at(step.at);
      if (step.kind == Step::Ask) {
        EXPECT_EQ(pacer.due(at), milliseconds(step.due)) << "asked at " << step.at;
      } else {
        pacer.ticked(at);
      }
    }
  }
}

// Frames asked for during a frame (an animation) run on the timer, whose first tick keeps the
// cadence of the frame they were asked in, or comes at once when that is long past.
TEST(FramePacer, BackToBackFramesKeepTheCadenceOfTheLastTick) {
  FramePacer pacer(kInterval);
  EXPECT_EQ(pacer.cadence(milliseconds(3)), milliseconds(3));
  pacer.ticked(milliseconds(3));
  EXPECT_EQ(pacer.cadence(milliseconds(4)), milliseconds(19));
  EXPECT_EQ(pacer.cadence(milliseconds(40)), milliseconds(40));
}

}  // namespace
