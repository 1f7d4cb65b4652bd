// When a window that asks for a frame while the frame timer is stopped is ticked: at once after
// idleness, at the cadence when frames come back to back. Time is virtual: instants in
// milliseconds handed to the pacer as the run loop would.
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
  enum Kind { TimerTick, AtOnceTick, Ask } kind;
  int at;       // ms
  int due = 0;  // for Ask: when the frame is due
};

TEST(FramePacer, DrawsAtOnceWhenIdleAndAtTheCadenceWhenBusy) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"the first frame ever is at once", {{Step::Ask, 5, 5}}},
      {"a change long after the last frame is at once",
       {{Step::AtOnceTick, 0}, {Step::Ask, 100, 100}}},
      {"a change just after a frame of the cadence is at once",
       {{Step::TimerTick, 16}, {Step::TimerTick, 32}, {Step::Ask, 34, 34}}},
      {"a second change within an interval of an at-once frame waits for the cadence",
       {{Step::AtOnceTick, 0}, {Step::Ask, 5, 16}, {Step::TimerTick, 16}, {Step::Ask, 18, 18}}},
      {"a change as fast as the display: one at-once frame per interval at most",
       {{Step::AtOnceTick, 0},
        {Step::TimerTick, 16},
        {Step::Ask, 17, 17},
        {Step::AtOnceTick, 17},
        {Step::Ask, 20, 33},
        {Step::TimerTick, 33},
        {Step::Ask, 34, 34}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramePacer pacer(kInterval);
    for (const Step& step : c.steps) {
      const milliseconds at(step.at);
      if (step.kind == Step::Ask) {
        EXPECT_EQ(pacer.due(at), milliseconds(step.due)) << "asked at " << step.at;
      } else {
        pacer.ticked(at, step.kind == Step::AtOnceTick);
      }
    }
  }
}

// Frames asked for during a frame (an animation) run on the timer, whose first tick keeps the
// cadence of the frame they were asked in, or comes at once when that is long past.
TEST(FramePacer, TheTimerKeepsTheCadenceOfTheLastTick) {
  FramePacer pacer(kInterval);
  EXPECT_EQ(pacer.cadence(milliseconds(3)), milliseconds(3));
  pacer.ticked(milliseconds(3), true);
  EXPECT_EQ(pacer.cadence(milliseconds(4)), milliseconds(19));
  EXPECT_EQ(pacer.cadence(milliseconds(40)), milliseconds(40));
}

}  // namespace
