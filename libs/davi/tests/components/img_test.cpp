// The image element: object fit, sizing from the image, animation timing, and the loading and
// fallback elements, drawn in a test-platform window on virtual time.

#include "davi/components/img.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "davi/test/blocks.h"
#include "davi/components/div.h"

namespace davi::components::img {
namespace {

using namespace std::chrono_literals;
using element::testing::Leaf;
using element::testing::ViewWindow;
using geometry::px;

Bounds<Pixels> b(float x, float y, float w, float h) {
  return Bounds<Pixels>::from_xywh(px(x), px(y), px(w), px(h));
}

// Builds an image of equal-sized frames with four bytes per pixel. Each frame is filled with one
// byte value, 40 times its index, so frames 0 and 1 hold 0 and 40 and differ in content. The cast
// wraps from the eighth frame on (280 becomes 24).
image::SharedRenderImage picture(std::uint32_t w, std::uint32_t h, std::size_t frames = 1,
                                 std::uint32_t delay_ms = 0, float scale = 1.0f) {
  std::vector<image::Frame> list;
  for (std::size_t i = 0; i < frames; ++i) {
    image::Frame f;
    f.width = w;
    f.height = h;
    // Widening `w` first makes the whole product std::size_t, so it is not computed in 32 bits.
    f.pixels.assign(std::size_t{w} * h * 4, static_cast<std::uint8_t>(40 * i));
    f.delay = image::FrameDelay::from_millis(delay_ms);
    list.push_back(std::move(f));
  }
  return std::make_shared<const image::RenderImage>(std::move(list), scale);
}

// The box is 100 x 100 throughout. Contain scales by the smaller ratio: 200 x 100 becomes 100 x 50
// with (100 - 50) / 2 = 25 above it. Cover scales by the larger: 50 x 100 becomes 100 x 200 and
// starts at -50. ScaleDown keeps a smaller image at its own size, centred, and treats a larger one
// like Contain. None keeps the image's size at the box's top left corner, without centring.
TEST(Img, ObjectFitPlacesTheImageInItsBounds) {
  const struct {
    const char* name;
    ObjectFit fit;
    std::pair<std::uint32_t, std::uint32_t> image;
    Bounds<Pixels> expected;
  } cases[] = {
      {"fill", ObjectFit::Fill, {200, 100}, b(0, 0, 100, 100)},
      {"contain, wide", ObjectFit::Contain, {200, 100}, b(0, 25, 100, 50)},
      {"contain, tall", ObjectFit::Contain, {50, 100}, b(25, 0, 50, 100)},
      {"cover, wide", ObjectFit::Cover, {200, 100}, b(-50, 0, 200, 100)},
      {"cover, tall", ObjectFit::Cover, {50, 100}, b(0, -50, 100, 200)},
      {"scale down, small", ObjectFit::ScaleDown, {50, 50}, b(25, 25, 50, 50)},
      {"scale down, large", ObjectFit::ScaleDown, {200, 100}, b(0, 25, 100, 50)},
      {"none", ObjectFit::None, {50, 50}, b(0, 0, 50, 50)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(object_fit_bounds(c.fit, b(0, 0, 100, 100), c.image), c.expected);
  }
  // A box away from the origin shows that None starts at the box's corner and not at zero.
  EXPECT_EQ(object_fit_bounds(ObjectFit::None, b(7, 9, 100, 100), {50, 50}), b(7, 9, 50, 50));
}

// An auto side is derived from the given one through the image's ratio of 2: a height of 50 gives
// a width of 100, and a width of 50 gives a height of 25. With 16 px to the rem, 2 rem is 32 px
// high and so 64 px wide. When both sides are auto, the image's own size is used.
TEST(Img, AutoSizesFollowTheImageAndItsAspectRatio) {
  const struct {
    const char* name;
    geometry::Length width, height;
    float w, h;
    float expected_w, expected_h;
  } cases[] = {
      {"both auto", geometry::Length::auto_(), geometry::Length::auto_(), 200, 100, 200, 100},
      {"height 50 px", geometry::Length::auto_(), px(50), 200, 100, 100, 50},
      {"height 2 rem", geometry::Length::auto_(), geometry::rems(2), 200, 100, 64, 32},
      {"width 50 px", px(50), geometry::Length::auto_(), 200, 100, 50, 25},
      {"rasterised SVG 48 at scale 2", geometry::Length::auto_(), geometry::Length::auto_(), 24, 24, 24, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    style::Style s;
    s.size = {c.width, c.height};
    size_for_image(s, c.w, c.h, px(16));
    // Reading the definite part checks that no side is left as auto once the image's size is
    // known.
    EXPECT_EQ(s.size.width.definite.absolute.to_pixels(px(16)), px(c.expected_w));
    EXPECT_EQ(s.size.height.definite.absolute.to_pixels(px(16)), px(c.expected_h));
    // Exact comparison of floats works here because the expected value comes from dividing the
    // same two numbers.
    EXPECT_EQ(s.aspect_ratio, c.w / c.h);
  }
}

TEST(Img, AnimationAdvancesByDelaysCarriesLatenessAndPausesWhenInactive) {
  const auto image = picture(2, 2, 2, 100);
  const scheduler::Instant t0{};
  // One state runs through all rows, so each row depends on those before it and their order
  // matters.
  ElementState state;
  // Each row: the instant, whether the window is active, the frame shown after the step.
  const struct {
    scheduler::Duration at;
    bool active;
    std::size_t frame;
  } rows[] = {
      {0ms, true, 0},    // timing starts
      {99ms, true, 0},   // not yet
      {130ms, true, 1},  // 30 ms late: the next wait is 70 ms
      {199ms, true, 1},
      {200ms, true, 0},
      {250ms, false, 0},  // inactive: stays, timing restarts
      {400ms, true, 0},   // starts timing again
      {499ms, true, 0},
      {500ms, true, 1},
  };
  // The 30 ms of lateness at 130 ms is carried over, so the next change falls due at 200 ms and
  // not at 230, and there the two-frame animation wraps to frame 0. After the inactive step the
  // time away does not count: 400 ms is a new start, and frame 1 comes at 500 ms.
  for (const auto& r : rows) {
    // The duration counts nanoseconds, hence the division by a million to name the row in
    // milliseconds.
    SCOPED_TRACE(std::to_string(r.at.count() / 1'000'000) + " ms");
    advance_animation(state, *image, t0 + r.at, r.active);
    EXPECT_EQ(state.frame_index, r.frame);
  }
  // A delay is a fraction of a millisecond, here 1/3, and the remainder is cut off when it is
  // turned into nanoseconds.
  EXPECT_EQ(frame_delay({1, 3}), 333'333ns);
}

// A window whose root draws one Img inside a 100 × 100 box.
struct ImgWindow {
  // The factory is called for each render and must return a new Img each time, since the element
  // is moved into the tree. Whatever it captures by reference has to be declared before this
  // window so that it outlives it.
  ViewWindow window;
  explicit ImgWindow(std::function<Img()> make)
      : window([make](window::Window&, app::App&) {
          element::testing::Block box;
          box.style = element::testing::sized(100, 100);
          return element::AnyElement::make(std::move(box).child(element::AnyElement::make(make())));
        }) {}
};

// No size is set, so the picture takes its own 40 x 20 and not the 100 x 100 of the surrounding
// box. The scaled pixels equal the logical ones, so the expected values can be read directly.
TEST(Img, LoadedImagesAreSizedAndPaintedFromTheAtlas) {
  const auto image = picture(40, 20);
  ImgWindow w([&] {
    Img e = img(asset::ImageSource{image});
    e.style().corner_radii = {px(4), px(4), px(4), px(4)};
    return e;
  });
  const auto sprites = w.window.with_window([](window::Window& win, app::App&) {
    return win.rendered_frame().scene.polychrome_sprites();
  });
  ASSERT_EQ(sprites.size(), 1u);
  EXPECT_EQ(sprites[0].bounds, (Bounds<geometry::ScaledPixels>::from_xywh(
                                   geometry::ScaledPixels(0), geometry::ScaledPixels(0),
                                   geometry::ScaledPixels(40), geometry::ScaledPixels(20))));
  EXPECT_EQ(sprites[0].corner_radii.top_left, geometry::ScaledPixels(4));
  EXPECT_EQ(sprites[0].opacity, 1.0f);
}

// The picture is an interactive element of its own: it is hit where it lies (not over the rest of
// its parent), takes hover styles over its box and hears clicks.
TEST(Img, APictureHoversAndClicksLikeADiv) {
  const color::Hsla red = color::hsla(0, 1, 0.5f, 1);
  auto clicks = std::make_shared<int>(0);
  const auto image = picture(40, 20);
  ImgWindow w([&] {
    Img e = img(asset::ImageSource{image});
    e.interactivity.element_id = window::ElementId::name(xstd::SharedString::from_static("picture"));
    return std::move(e)
        .hover([red](StyleBuilder s) { return std::move(s).bg(red); })
        .on_click([clicks](const ClickEvent&, window::Window&, app::App&) { ++*clicks; });
  });
  // Collects the quads filled with the hover colour. The picture itself is painted as a sprite, so
  // a match here can only be the background added by the hover style.
  const auto red_quads = [&] {
    return w.window.with_window([&](window::Window& win, app::App&) {
      std::vector<Bounds<geometry::ScaledPixels>> out;
      for (const scene::Quad& q : win.rendered_frame().scene.quads())
        if (q.fill == scene::Fill::solid(red)) out.push_back(q.bounds);
      return out;
    });
  };
  auto& n = w.window.native();
  n.simulate_mouse_move({px(60), px(10)});  // in the parent's box, beside the picture
  // The redraw brings the painted frame in line with the new pointer position before the quads are
  // read.
  w.window.redraw();
  EXPECT_TRUE(red_quads().empty()) << w.window.dump();
  n.simulate_click({px(60), px(10)});
  EXPECT_EQ(*clicks, 0);
  n.simulate_mouse_move({px(10), px(10)});
  w.window.redraw();
  // The hover background covers exactly the picture's own 40 x 20 box, the same area that takes
  // the pointer.
  EXPECT_EQ(red_quads(), (std::vector<Bounds<geometry::ScaledPixels>>{Bounds<geometry::ScaledPixels>::from_xywh(
                             geometry::ScaledPixels(0), geometry::ScaledPixels(0), geometry::ScaledPixels(40),
                             geometry::ScaledPixels(20))}));
  n.simulate_click({px(10), px(10)});
  EXPECT_EQ(*clicks, 1);
}

TEST(Img, OverflowHiddenClipsACoverFitToTheBox) {
  // A 200 x 100 picture covering a 50 x 50 box spills 25 px on each side; hidden overflow cuts
  // it at the box (with the box's corners), visible overflow leaves the window's mask alone.
  for (const bool hidden : {true, false}) {
    SCOPED_TRACE(hidden ? "hidden" : "visible");
    ImgWindow w([&] {
      Img e = img(asset::ImageSource{picture(200, 100)});
      // Covering this box scales the picture by 0.5 to 100 x 50, so it starts at (50 - 100) / 2 =
      // -25.
      e.style().size = {px(50), px(50)};
      e.object_fit = ObjectFit::Cover;
      e.style().corner_radii = {px(6), px(6), px(6), px(6)};
      if (hidden) e.style().overflow = {style::Overflow::Hidden, style::Overflow::Hidden};
      return e;
    });
    const auto sprites = w.window.with_window([](window::Window& win, app::App&) {
      return win.rendered_frame().scene.polychrome_sprites();
    });
    ASSERT_EQ(sprites.size(), 1u);
    // The sprite's bounds are the same in both runs: overflow does not change the fit, only the
    // content mask checked below.
    EXPECT_EQ(sprites[0].bounds, (Bounds<geometry::ScaledPixels>::from_xywh(
                                     geometry::ScaledPixels(-25), geometry::ScaledPixels(0),
                                     geometry::ScaledPixels(100), geometry::ScaledPixels(50))));
    const auto& mask = sprites[0].content_mask;
    if (hidden) {
      EXPECT_EQ(mask.bounds, (Bounds<geometry::ScaledPixels>::from_xywh(
                                 geometry::ScaledPixels(0), geometry::ScaledPixels(0),
                                 geometry::ScaledPixels(50), geometry::ScaledPixels(50))));
      EXPECT_EQ(mask.corner_radii.bottom_right, geometry::ScaledPixels(6));
    } else {
      // The mask is not narrowed to the 50 px box; it is at least as wide as the whole spilled
      // picture.
      EXPECT_GE(mask.bounds.size.width, geometry::ScaledPixels(100));
    }
  }
}

// A leaf paints one filled quad while an image paints a sprite, so counting the two kinds tells a
// placeholder from a picture.
element::AnyElement filled_leaf(float side, color::Hsla fill) {
  Leaf leaf;
  leaf.size = {px(side), px(side)};
  leaf.fill = fill;
  return element::AnyElement::make(std::move(leaf));
}

TEST(Img, LoadingElementAppearsAfterTheDelayAndFallbackOnError) {
  // A source may be a function asked for its result; answering nullopt each time means the image
  // stays in its loading state for the whole test.
  auto still_loading = std::make_shared<const std::function<std::optional<image::ImageLoadResult>(
      window::Window&, app::App&)>>([](window::Window&, app::App&) { return std::nullopt; });
  const auto with_placeholders = [](asset::ImageSource source) {
    return [source] {
      Img e = img(source);
      e.interactivity.element_id = window::ElementId::name(xstd::SharedString::from_static("picture"));
      e.loading = [] { return filled_leaf(10, {0, 1, 0.5f, 1}); };
      e.fallback = [] { return filled_leaf(20, {0.6f, 1, 0.5f, 1}); };
      return e;
    };
  };
  const auto quads = [](ViewWindow& v) {
    return v.with_window([](window::Window& win, app::App&) { return win.rendered_frame().scene.quads().size(); });
  };
  {
    SCOPED_TRACE("still loading");
    ImgWindow w(with_placeholders(asset::ImageSource{still_loading}));
    w.window.platform->run_until_parked();  // the main thread idles after the first frame
    // Counted once the first frame is done, as the base for the comparison after the timer has
    // fired.
    const int renders = w.window.renders();
    w.window.platform->advance_clock(150ms);
    // At 150 ms even a forced redraw must show nothing, so a quick load would not flash its
    // loading element.
    w.window.redraw();
    EXPECT_EQ(quads(w.window), 0u);
    w.window.platform->advance_clock(50ms);  // the timer redraws the view at 200 ms
    w.window.platform->run_until_parked();
    // The redraw forced at 150 ms accounts for one render; only a further one proves that the
    // timer redrew the view by itself.
    EXPECT_GT(w.window.renders(), renders + 1);
    // Moves past the 200 ms mark before the element is looked for, so the check does not rest on
    // the exact boundary.
    w.window.platform->advance_clock(1ms);
    w.window.redraw();
    EXPECT_EQ(quads(w.window), 1u);
  }
  {
    SCOPED_TRACE("failed");
    image::ImageCacheError error;
    error.kind = image::ImageCacheError::Kind::Asset;
    auto failed = std::make_shared<const std::function<std::optional<image::ImageLoadResult>(
        window::Window&, app::App&)>>([error](window::Window&, app::App&) { return image::ImageLoadResult(error); });
    ImgWindow w(with_placeholders(asset::ImageSource{failed}));
    // The clock has not moved in this window, so the loading element is not due yet and the one
    // quad must be the fallback, shown from the first frame.
    EXPECT_EQ(quads(w.window), 1u);
    const auto sprites = w.window.with_window(
        [](window::Window& win, app::App&) { return win.rendered_frame().scene.polychrome_sprites().size(); });
    EXPECT_EQ(sprites, 0u);
  }
}

// [Image caches]

// Records which resources it was asked for, under its name, and answers a 4 x 2 image.
class NamedCache final : public asset::ImageCache {
 public:
  NamedCache(std::string name, std::shared_ptr<std::vector<std::string>> log)
      : name_(std::move(name)), log_(std::move(log)) {}
  // The answer is ready at once, so an image is never in its loading state here and goes on to
  // paint in the same frame.
  std::optional<image::ImageLoadResult> load(const image::Resource& resource, window::Window&,
                                             app::App&) override {
    // All caches write to one log, so it shows both which cache served a resource and in what
    // order the requests came.
    log_->push_back(name_ + ":" + std::string(resource.text.view()));
    return image::ImageLoadResult(picture(4, 2));
  }

 private:
  std::string name_;
  std::shared_ptr<std::vector<std::string>> log_;
};

// Four images cover the cases: "a" under both providers, "b" after the inner provider's subtree
// has ended, "c" under a provider that answers a null cache, and "d" with a cache set on the image
// itself while the outer one is in force.
TEST(ImgImageCache, TheInnermostProvidedCacheServesAndTheOuterOneAgainAfterIt) {
  auto log = std::make_shared<std::vector<std::string>>();
  auto outer = std::make_shared<NamedCache>("outer", log);
  auto inner = std::make_shared<NamedCache>("inner", log);
  auto own = std::make_shared<NamedCache>("own", log);
  auto source = [](const char* text) { return asset::ImageSource{image::Resource::uri(xstd::SharedString::from_static(text))}; };
  ViewWindow w([&](window::Window&, app::App&) {
    Img with_own = img(source("d"));
    with_own.image_cache = own;
    return element::into_any_element(
        div()
            .image_cache([outer](window::Window&, app::App&) { return std::shared_ptr<asset::ImageCache>(outer); })
            .child(div()
                       .image_cache([inner](window::Window&, app::App&) {
                         return std::shared_ptr<asset::ImageCache>(inner);
                       })
                       .child(img(source("a"))))
            .child(img(source("b")))
            .child(div()
                       .image_cache([](window::Window&, app::App&) { return std::shared_ptr<asset::ImageCache>(); })
                       .child(img(source("c"))))
            .child(std::move(with_own)));
  });
  // Each image asks at request layout and at paint; a provider without a cache leaves the
  // outer one in force; an image's own cache wins.
  EXPECT_EQ(*log, (std::vector<std::string>{"inner:a", "outer:b", "outer:c", "own:d", "inner:a",
                                            "outer:b", "outer:c", "own:d"}));
  // Once the frame is drawn no provider is left in force, so a cache cannot leak from one subtree
  // or frame into what is drawn next.
  EXPECT_EQ(w.with_window([](window::Window& win, app::App&) { return win.current_image_cache(); }), nullptr);
}

}  // namespace
}  // namespace davi::components::img
