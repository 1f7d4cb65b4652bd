// Input reaching a window, and the frame it asks for, without a blocking round-trip to the X
// server. Every wait for an answer goes through libxcb's xcb_wait_for_reply(64) or
// xcb_request_check, whoever calls them (our code, xkbcommon, xcb-cursor): this program puts a
// counter in front of them.
#include <dlfcn.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "davi/scene/scene.h"
#include "x11_fixture.h"

namespace {

std::atomic<int> g_waits{0};

template <typename Function>
Function next_definition(const char* name) {
  // The definition the program would use without this one: libxcb's.
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request, xcb_generic_error_t** e) {
  static const auto next =
      next_definition<void* (*)(xcb_connection_t*, unsigned int, xcb_generic_error_t**)>(
          "xcb_wait_for_reply");
  g_waits.fetch_add(1, std::memory_order_relaxed);
  return next(c, request, e);
}

void* xcb_wait_for_reply64(xcb_connection_t* c, std::uint64_t request, xcb_generic_error_t** e) {
  static const auto next =
      next_definition<void* (*)(xcb_connection_t*, std::uint64_t, xcb_generic_error_t**)>(
          "xcb_wait_for_reply64");
  g_waits.fetch_add(1, std::memory_order_relaxed);
  return next(c, request, e);
}

xcb_generic_error_t* xcb_request_check(xcb_connection_t* c, xcb_void_cookie_t cookie) {
  static const auto next =
      next_definition<xcb_generic_error_t* (*)(xcb_connection_t*, xcb_void_cookie_t)>(
          "xcb_request_check");
  g_waits.fetch_add(1, std::memory_order_relaxed);
  return next(c, cookie);
}

}  // extern "C"

namespace x11_test {
namespace {

using davi::platform::InputEvent;

template <typename T>
std::size_t count_of(const std::vector<InputEvent>& events) {
  return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](const InputEvent& e) {
    return std::holds_alternative<T>(e);
  }));
}

class RoundTripTest : public X11Test {};

TEST_F(RoundTripTest, TheCounterSeesAWaitForAnAnswer) {
  // Without this the test below would pass with a counter that counts nothing.
  xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
  const int before = g_waits.load();
  intern(c, "VANTRY_ROUND_TRIP");
  EXPECT_EQ(g_waits.load() - before, 1);
  xcb_disconnect(c);
}

TEST_F(RoundTripTest, AClickAndAWheelStepAreHandledAndDrawnWithoutWaitingOnTheServer) {
  Recorded recorded;
  auto window = open(recorded, 0, 0, 300, 200);
  ASSERT_TRUE(window);
  // Each input asks for a frame, as the window core does, and the frame is drawn and presented.
  int drawn = 0;
  window->set_input_callback([&](InputEvent event) {
    recorded.events.push_back(std::move(event));
    window->request_frame();
    return davi::platform::InputDispatchResult{};
  });
  window->set_request_frame_callback([&](davi::platform::RequestFrameOptions) {
    window->draw(davi::scene::Scene{});
    ++drawn;
  });
  // The pointer is over the window and a first frame went out (the shared memory it goes through
  // is set up once, with a checked request).
  ASSERT_EQ(run({"xdotool", "mousemove", "--window", window_id(*window), "40", "30"}), 0);
  ASSERT_TRUE(wait_for([&] { return count_of<davi::platform::MouseMoveEvent>(recorded.events) > 0; }));
  ASSERT_TRUE(wait_for([&] { return drawn > 0; }));

  struct Case {
    std::string button;
    std::function<bool()> arrived;
  };
  const std::vector<Case> cases = {
      {"1", [&] { return count_of<davi::platform::MouseUpEvent>(recorded.events) > 0; }},
      {"5", [&] { return count_of<davi::platform::ScrollWheelEvent>(recorded.events) > 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("button " + c.button);
    wait_for([] { return false; }, 100ms);  // whatever was still on its way is handled
    const int drawn_before = drawn;
    const int waits_before = g_waits.load();
    Child xdotool = start({"xdotool", "click", c.button});
    ASSERT_TRUE(wait_for([&] { return c.arrived() && drawn > drawn_before; }));
    EXPECT_EQ(g_waits.load() - waits_before, 0) << "blocking round-trips to the X server";
    ASSERT_EQ(finish(xdotool), 0);
  }
}

}  // namespace
}  // namespace x11_test
