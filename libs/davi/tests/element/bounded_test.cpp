// Bounded and callback elements: the extra frame on changed bounds, and what gets painted with
// and without each callback.
#include <gtest/gtest.h>

#include <string>

#include "davi/test/blocks.h"
#include "davi/components/bounded.h"

namespace davi::element {
namespace {

using namespace testing;
using components::CallbackElement;
using components::bounded::Bounded;
using components::bounded::bounded;

// Checks what Bounded and CallbackElement hand to their callbacks and what they paint. The tests
// place an element in a fixed box, so its bounds are known in advance, and then look at the
// recorded callback values, the number of frames drawn or the scene dump. Prepaint runs before
// paint and sees the final bounds; for CallbackElement its return value is what paint receives.
const color::Hsla kRed = color::hsla(0, 1, 0.5f, 1);
const color::Hsla kBlue = color::hsla(2.0f / 3, 1, 0.5f, 1);

// The box is 100 x 30 with 10 px of padding on the left, so a child that fills it gets bounds of
// (10, 0, 90, 30).
AnyElement in_box(AnyElement child) {
  Block b;
  b.style = sized(100, 30);
  b.style.padding.left = geometry::DefiniteLength(px(10));
  return AnyElement::make(std::move(b).child(std::move(child)));
}

TEST(BoundedElement, AsksForOneMoreFrameWhenItsBoundsChange) {
  auto seen = std::make_shared<std::vector<std::string>>();
  ViewWindow w([seen](Window&, App&) {
    Bounded b = bounded();
    // Records x and width at each prepaint. The list therefore also shows how many frames reached
    // the element.
    b.prepaint_callback = [seen](Bounds<Pixels> bounds, Window&, App&) {
      seen->push_back(std::to_string(bounds.origin.x.value) + "," +
                      std::to_string(bounds.size.width.value));
    };
    return in_box(AnyElement::make(std::move(b)));
  });
  auto frames = [&] { return w.with_window([](Window& window, App&) { return window.frames_drawn(); }); };
  ASSERT_EQ(frames(), 1u);
  // The first draw found bounds unlike the zero default and asked for another frame, which this
  // call draws. That frame finds the same bounds, so the next call draws nothing.
  w.native().simulate_request_frame();
  EXPECT_EQ(frames(), 2u) << "first bounds differ from the zero default";
  w.native().simulate_request_frame();
  EXPECT_EQ(frames(), 2u) << "settled bounds ask for nothing";
  // One equal entry for each of the two frames; std::to_string prints six decimals.
  EXPECT_EQ(*seen, (std::vector<std::string>{"10.000000,90.000000", "10.000000,90.000000"}));
}

// The red background depends on the callbacks as well: with one of them missing the dump is empty,
// not just short of the blue quad.
TEST(BoundedElement, PaintsOnlyWhenBothCallbacksAreThere) {
  struct Case {
    const char* name;
    bool prepaint, paint;
    std::string dump;
  };
  const Case cases[] = {
      {"both", true, true,
       "quad order=1 bounds=(10, 0, 90, 30) color=hsla(0, 100%, 50%, 1)\n"
       "quad order=2 bounds=(10, 0, 5, 5) color=hsla(240, 100%, 50%, 1)\n"},
      {"no prepaint callback", false, true, ""},
      {"no paint callback", true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Capturing the loop's case by reference works because the window is destroyed at the end of
    // the same iteration.
    ViewWindow w([&](Window&, App&) {
      Bounded b = bounded();
      b.style.background = style::Background(kRed);
      if (c.prepaint) b.prepaint_callback = [](Bounds<Pixels>, Window&, App&) {};
      if (c.paint)
        b.paint_callback = [](Bounds<Pixels> bounds, Window& window, App&) {
          // Painted after the background, so it comes second in the dump.
          window.paint_context().paint_quad(
              window::fill_quad({bounds.origin, {px(5), px(5)}}, kBlue));
        };
      return in_box(AnyElement::make(std::move(b)));
    });
    EXPECT_EQ(w.dump(), c.dump);
  }
}

TEST(CallbackElement, HandsThePrepaintValueToPaint) {
  ViewWindow w([](Window&, App&) {
    CallbackElement<float> e;
    e.style.size.width = geometry::Length(geometry::DefiniteLength(px(20)));
    e.style.size.height = geometry::Length(geometry::DefiniteLength(px(10)));
    // The element is 20 px wide, so prepaint returns 10 and paint draws a quad of 10 x 1.
    e.prepaint_callback = [](Bounds<Pixels> bounds, Window&, App&) { return bounds.size.width.value / 2; };
    e.paint_callback = [](Bounds<Pixels> bounds, float& half, Window& window, App&) {
      window.paint_context().paint_quad(window::fill_quad({bounds.origin, {px(half), px(1)}}, kBlue));
    };
    return in_box(AnyElement::make(std::move(e)));
  });
  EXPECT_EQ(w.dump(), "quad order=1 bounds=(10, 0, 10, 1) color=hsla(240, 100%, 50%, 1)\n");
}

using BoundedElementDeathTest = ::testing::Test;

TEST_F(BoundedElementDeathTest, StopsWithoutAnId) {
  EXPECT_DEATH(
      {
        ViewWindow w([](Window&, App&) {
          Bounded b = bounded();
          // bounded() supplies an id, so it has to be removed to reach the check that stops the
          // draw.
          b.element_id.reset();
          return AnyElement::make(std::move(b));
        });
      },
      "unique element id should be provided bounded");
}

}  // namespace
}  // namespace davi::element
