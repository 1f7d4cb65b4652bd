// The math element in a window of the test platform, the source it builds, its measuring, and
// the frame painter's handling of each item kind.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/element/element.h"
#include "davi/scene/scene.h"
#include "davi/test/test_platform.h"
#include "math_font_fixture.h"
#include "xlog/capture_logger.h"
#include "xtypst/math_list.h"
#include "xtypst/typst_element.h"
#include "xtypst/xtypst.h"
#include "xtypst/xwindow.h"

namespace xtypst {
namespace {

using davi::app::App;
using davi::element::AnyElement;
using davi::window::Window;

// The root view of each test window. Rendering calls build again for each frame, so build must
// hand out a new element each time, and whatever it captures by reference must outlive the window.
struct Root {
  std::function<AnyElement(Window&, App&)> build;
  AnyElement render(Window& window, davi::app::Context<Root>& cx) { return build(window, cx.app()); }
};

// A 300 × 100 window drawing what the test builds, with a manager of the embedded math font.
struct MathWindow {
  // Declaration order matters: app is created from platform, so platform must come first, and
  // members are destroyed in reverse, so root goes before app and app before platform.
  std::shared_ptr<davi::test::TestPlatform> platform = davi::test::TestPlatform::create();
  davi::app::Application app = davi::app::Application::create(platform);
  davi::app::Entity<Root> root;
  davi::window::WindowHandle handle;

  // The font manager becomes a global before the window opens, so it is already in place when the
  // first formula is laid out. root is filled inside the same update, because the window's root
  // view is made from it; only then does the returned handle land in its member.
  explicit MathWindow(std::function<AnyElement(Window&, App&)> build) {
    handle = app.update([&](App& app) {
      app.set_global(testing::math_only_manager());
      root = app.new_entity_value(Root{std::move(build)});
      davi::platform::WindowParams params;
      params.bounds = {{davi::geometry::px(0), davi::geometry::px(0)}, {davi::geometry::px(300), davi::geometry::px(100)}};
      return app
          .open_native_window(davi::app::type_id<Root>(), params,
                              [&](Window& w, App&) { w.set_root_view(davi::element::view_of(root)); })
          .value();
    });
  }
  // Draws a new frame and returns its scene as text. The refresh has an update of its own and the
  // scene is read in a second one, so the read relies on the redraw being done once the first has
  // ended.
  std::string dump() {
    app.update([&](App& app) { app.window(handle.id)->refresh(); });
    return app.update([&](App& app) { return davi::scene::scene_dump(app.window(handle.id)->rendered_frame().scene); });
  }
};

// The size and colour are set on the surrounding div, not on the element, so they reach the
// formula only through the inherited text style. 1 rem is 16 px here: 1.5 rems comes out as font
// size 24.
AnyElement formula(std::string_view latex, float rems, davi::color::Hsla color) {
  auto d = davi::components::div().text_size(davi::geometry::rems(rems)).text_color(color);
  d.push_child(davi::element::into_any_element(typst_element::TypstElement(xstd::SharedString::copy_of(latex))));
  return davi::element::into_any_element(std::move(d));
}

// Counts occurrences, overlapping ones included, since the search resumes one character after each
// match: "aa" is found twice in "aaa".
std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The target must match exactly but the message only at its start, so a test need not spell out
// long values such as a whole typst source.
bool has_record(const std::vector<xlog::CapturedRecord>& records, std::string_view target, std::string_view prefix) {
  for (const auto& r : records)
    if (r.target == target && r.message.starts_with(prefix)) return true;
  return false;
}

// The expected text includes its own quotes because build_source places it unchanged between the
// brackets of rgb().
TEST(TypstSource, ColourIsFourRoundedBytesInHexAsAJsonString) {
  EXPECT_EQ(xtypst::color_text({0, 0, 0, 1}), "\"#000000ff\"");
  EXPECT_EQ(xtypst::color_text({1, 0.5f, 0.2f, 0.5f}), "\"#ff803380\"");  // 127.5 rounds up to 0x80
  // Out-of-range channels clamp: 2 becomes ff and -1 becomes 00. NaN counts as 0, and an alpha of
  // 0.001 is 0.255 of a byte, which rounds to 00.
  EXPECT_EQ(xtypst::color_text({2, -1, std::numeric_limits<float>::quiet_NaN(), 0.001f}), "\"#ff000000\"");
}

// The text need only read back as the same float: 14.4f is really about 14.3999996, yet prints as
// 14.4. The last two cases are sizes for which general float formatting would switch to an
// exponent.
TEST(TypstSource, FontSizeIsTheShortestDecimalWithoutExponent) {
  EXPECT_EQ(xtypst::font_size_text(16), "16");
  EXPECT_EQ(xtypst::font_size_text(14.4f), "14.4");
  EXPECT_EQ(xtypst::font_size_text(0.1f), "0.1");
  EXPECT_EQ(xtypst::font_size_text(1e-5f), "0.00001");
  EXPECT_EQ(xtypst::font_size_text(1e10f), "10000000000");
}

TEST(TypstSource, SourceIsPageSetupPreludeTextSetupAndTheFormula) {
  const std::string s = xtypst::build_source("x", 24, "\"#102030ff\"");
  EXPECT_EQ(s, "#set page(width: auto, height: auto, margin: 0pt)\n" + std::string(typst_prelude()) +
                   "\n#set text(size: 24pt, fill: rgb(\"#102030ff\"))\n$x$");
  // With the newline that ends the page setup, this one leaves a blank line before the prelude.
  EXPECT_TRUE(typst_prelude().starts_with("\n"));
}

// The box is the union of the page (0..10 by 0..12) and its items. A run counts by its advances
// and font size, not by its glyph outlines, so the glyph id used here does not matter.
TEST(TypstMeasure, TightBoxCoversPageTextFromBaselineUpAndShapes) {
  auto font = testing::math_font();
  PagedDocument doc;
  Frame page;
  page.width = 10 * kRawPerPoint;
  page.height = 12 * kRawPerPoint;
  TextItem run;
  run.font = font;
  run.size = 16 * kRawPerPoint;
  // Advances are in ems: 0.5 × 16 px gives 8 px, and the NaN adds 0 instead of spoiling the sum.
  // Starting at -2, the run ends at 6.
  run.glyphs = {Glyph{1, 0.5, 0, 0, 0}, Glyph{1, std::numeric_limits<double>::quiet_NaN(), 0, 0, 0}};
  // Baseline at 10: the run reaches 6 px above the page and 8 px (half an em) across.
  page.items.emplace_back(RawPoint{-2 * kRawPerPoint, 10 * kRawPerPoint}, FrameItem(run));
  Shape line;
  line.geometry = Shape::Line{RawPoint{4 * kRawPerPoint, 3 * kRawPerPoint}};
  page.items.emplace_back(RawPoint{8 * kRawPerPoint, 11 * kRawPerPoint}, FrameItem(line));
  // A curve's points do not widen the box: were this one counted, the width would be over 500
  // instead of 14.
  Shape curve;
  curve.geometry = Shape::Curve{{CurveItem{CurveItem::Kind::Move, {RawPoint{500 * kRawPerPoint, 500 * kRawPerPoint}}}}};
  page.items.emplace_back(RawPoint{1 * kRawPerPoint, 1 * kRawPerPoint}, FrameItem(curve));
  doc.pages.push_back(page);
  const xtypst::TightBox box = xtypst::measure(doc);
  EXPECT_DOUBLE_EQ(box.x, -2);
  EXPECT_DOUBLE_EQ(box.y, -6);
  EXPECT_DOUBLE_EQ(box.width, 14);   // -2 .. 12 (the line ends at 8 + 4)
  EXPECT_DOUBLE_EQ(box.height, 20);  // -6 .. 14
  // A document without pages has no first page to measure and gives an empty box.
  EXPECT_EQ(xtypst::measure(PagedDocument{}).width, 0);
}

TEST(TypstDocument, ConversionErrorsAndAMissingMathFontAreErrors) {
  const auto manager = testing::math_only_manager();
  // The position in the error counts from 0 in the LaTeX: x, space, plus and space come before the
  // backslash at 4.
  auto bad = xtypst::compute_paged_document(manager, "x + \\foo", 16, {0, 0, 0, 1});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "unknown command \\foo at 4");
  // The formula itself is valid, so the error can only come from the lack of a font.
  const typst_manager::TypstManager empty({}, "");
  auto none = xtypst::compute_paged_document(empty, "x", 16, {0, 0, 0, 1});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), "no math font: the font book holds no face with a MATH table");
  // The same formula at the same size and colour is typeset once.
  auto a = xtypst::compute_paged_document(manager, "x^2", 16, {0, 0, 0, 1});
  auto b = xtypst::compute_paged_document(manager, "x^2", 16, {0, 0, 0, 1});
  auto c = xtypst::compute_paged_document(manager, "x^2", 17, {0, 0, 0, 1});
  ASSERT_TRUE(a && b && c);
  // Compares addresses, not contents: an equal document typeset a second time would fail here.
  EXPECT_EQ(a->get(), b->get());
  EXPECT_NE(a->get(), c->get());
}

TEST(TypstElement, SetsTheFormulaInTheTextStyleAndPaintsItsGlyphs) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  // The records checked below are logged under error level, so the level must be raised before the
  // window draws. The take() after it discards what earlier tests logged.
  xlog::set_max_level(xlog::LevelFilter::debug);
  log->take();
  // Half-saturated cyan would not do as a description, but the numbers are plain: this HSL value
  // is red 0, green 0.5, blue 0.5, alpha 0.5, hence the 00808080 looked for below.
  const auto color = davi::color::hsla(0.5f, 1, 0.25f, 0.5f);
  MathWindow w([&](Window&, App&) { return formula("\\frac{a}{b} + \\sqrt{x}", 1.5f, color); });
  const std::string dump = w.dump();
  const auto records = log->take();
  // The level is shared by the whole test program, so it is put back before the checks.
  xlog::set_max_level(xlog::LevelFilter::error);
  EXPECT_TRUE(has_record(records, "xtypst::typst_element", "font_size=24")) << records.size();
  EXPECT_TRUE(has_record(records, "xtypst::typst_element", "color="));
  EXPECT_TRUE(has_record(records, "xtypst::xtypst::compute_paged_document",
                         "typst_text=#set page(width: auto, height: auto, margin: 0pt)\n"));
  // Searches inside the message instead of at its start, because the text setup and the formula
  // follow the page setup and the prelude.
  bool sized = false;
  for (const auto& r : records)
    sized = sized || (r.message.find("#set text(size: 24pt, fill: rgb(\"#00808080\"))\n$frac(a, b) \\+ texsqrt(x)$") !=
                      std::string::npos);
  EXPECT_TRUE(sized);
  // Five glyphs (a, b, +, √, x) and two rules (fraction bar, radical bar), all in the text colour.
  EXPECT_EQ(count(dump, "path order="), 7u) << dump;
  // The expected colour takes the same trip through bytes as the painted one. Without it the two
  // would differ slightly, since 0.5 becomes 128/255, about 0.502.
  const std::string drawn = "color=" + davi::color::display_string(xwindow::paint_color(
                                          Paint{Paint::Kind::Solid, xtypst::color_bytes(color::hsla_to_rgba(color))}));
  EXPECT_EQ(count(dump, drawn), 7u) << dump;
}

TEST(TypstElement, ItsBaselineIsTheFormulasAndReachesTheElementsAroundIt) {
  struct Seen {
    float height = 0;
    // Optional, so that an element reporting no baseline is told apart from one whose baseline is
    // 0.
    std::optional<float> bare, wrapped;  // the formula alone; inside a div 5 px down
  };
  struct Case {
    const char* latex;
    bool has_depth;
  };
  const Case cases[] = {
      {"x", false}, {"x_1", true}, {"\\frac{a}{b}", true}, {"\\sum_{n=1}^N n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latex);
    Seen seen;
    // Measuring needs a live window and app, so it happens inside the build callback and the
    // results leave through seen. A repeated build just overwrites them.
    MathWindow w([&](Window& window, App& app) {
      const auto min = davi::xlayout::AvailableSpace::min_content();
      AnyElement bare = davi::element::into_any_element(
          typst_element::TypstElement(xstd::SharedString::copy_of(c.latex)));
      // Measured before the baseline is asked for, since the baseline is a result of layout.
      seen.height = bare.measure({min, min}, window, app).height.value;
      if (auto b = bare.baseline(window)) seen.bare = b->value;
      auto d = davi::components::div().pt(davi::geometry::px(5));
      d.push_child(davi::element::into_any_element(
          typst_element::TypstElement(xstd::SharedString::copy_of(c.latex))));
      AnyElement wrapped = davi::element::into_any_element(std::move(d));
      (void)wrapped.measure({min, min}, window, app);
      if (auto b = wrapped.baseline(window)) seen.wrapped = b->value;
      // The window draws only an empty div; the two formulas are measured and never painted.
      return davi::element::into_any_element(davi::components::div());
    });
    (void)w.dump();
    ASSERT_TRUE(seen.bare);
    ASSERT_TRUE(seen.wrapped);
    EXPECT_FLOAT_EQ(*seen.wrapped, *seen.bare + 5);
    // Ink rests on the baseline; only what hangs below it (a subscript, a denominator) is depth.
    if (c.has_depth) {
      // The margin of 1 px keeps a mere rounding difference from passing as depth.
      EXPECT_LT(*seen.bare, seen.height - 1);
    } else {
      EXPECT_NEAR(*seen.bare, seen.height, 0.01);
    }
    // Rules out a baseline left at the top of the box.
    EXPECT_GT(*seen.bare, 0);
  }
}

TEST(TypstElement, AFormulaThatFailsTakesNoSpaceDrawsNothingAndLogsTheError) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::error);
  log->take();
  // Both formulas share a flex row, so any width taken by the failed one would push y to the
  // right.
  MathWindow w([&](Window&, App&) {
    auto row = davi::components::div().flex();
    row.push_child(formula("\\unknown{x}", 1, davi::color::black()));
    row.push_child(formula("y", 1, davi::color::black()));
    return davi::element::into_any_element(std::move(row));
  });
  const std::string dump = w.dump();
  const auto records = log->take();
  EXPECT_TRUE(has_record(records, "xtypst::typst_element", "typst error=unknown command \\unknown at 0"));
  // Only y is drawn, and it starts at the left edge: the failed formula took no width.
  ASSERT_EQ(count(dump, "path order="), 1u) << dump;
  // The match ends at the digit 0, so the fraction of a pixel before the ink of y may follow it.
  EXPECT_NE(dump.find("path order=1 bounds=(0"), std::string::npos) << dump;
}

// Paints a hand-made page at (10, 20).
struct FrameElement {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;
  Frame frame;
  std::optional<davi::window::ElementId> id() const { return std::nullopt; }
  std::pair<davi::xlayout::LayoutId, std::monostate> request_layout(const std::optional<davi::window::UniqueElementId>&,
                                                                    Window& w, App& app) {
    return {w.request_layout(davi::style::Style{}, {}, app), {}};
  }
  std::monostate prepaint(const std::optional<davi::window::UniqueElementId>&, davi::geometry::Bounds<davi::geometry::Pixels>,
                          std::monostate&, Window&, App&) {
    return {};
  }
  void paint(const std::optional<davi::window::UniqueElementId>&, davi::geometry::Bounds<davi::geometry::Pixels>,
             std::monostate&, std::monostate&, Window& w, App&) {
    // The origin is fixed and the layout bounds are ignored, so page point (0, 0) appears at (10,
    // 20) in the dumps.
    xwindow::paint_frame(w, frame, 10, 20);
  }
};

// The frame is captured by value and copied into a new element at each build. Each call has its
// own window, so draw orders start afresh and two dumps can be compared as text.
std::string paint_dump(Frame frame) {
  MathWindow w([frame](Window&, App&) { return davi::element::into_any_element(FrameElement{frame}); });
  return w.dump();
}

TEST(FramePainter, EachItemKindDrawsAsTheRulesSay) {
  auto font = testing::math_font();
  const std::uint32_t space = font->glyph(U' ').value_or(0), x = font->glyph(U'x').value();
  const Paint red{Paint::Kind::Solid, Rgba8{255, 0, 0, 255}};
  const std::string red_text = "color=" + davi::color::display_string(xwindow::paint_color(red));
  const std::string black = "color=" + davi::color::display_string(davi::color::hsla(0, 0, 0, 1));
  auto run_of = [&](std::vector<Glyph> glyphs, Paint fill) {
    TextItem run;
    run.font = font;
    // At 10 px an advance of 1 em moves the pen 10 px.
    run.size = 10 * kRawPerPoint;
    run.fill = fill;
    run.glyphs = std::move(glyphs);
    return run;
  };
  {
    SCOPED_TRACE("a space draws nothing but advances; a NaN advance counts as 0");
    Frame f;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    f.items.emplace_back(RawPoint{}, FrameItem(run_of({Glyph{space, 1, 0, 0, 0}, Glyph{x, nan, 0, 0, 0},
                                                       Glyph{x, 0, 0, 0, 0}}, red)));
    const std::string d = paint_dump(f);
    EXPECT_EQ(count(d, "path order="), 2u) << d;
    // Both x glyphs sit one em (10 px) right of the origin, on top of each other.
    EXPECT_EQ(count(d, "bounds=(20."), 2u) << d;
    EXPECT_EQ(count(d, red_text), 2u) << d;
  }
  {
    SCOPED_TRACE("a scaled group is drawn at its translation, unscaled");
    auto inner = std::make_shared<Frame>();
    inner->items.emplace_back(RawPoint{}, FrameItem(run_of({Glyph{x, 1, 0, 0, 0}}, red)));
    Frame plain, scaled;
    plain.items.emplace_back(RawPoint{5 * kRawPerPoint, 0}, FrameItem(GroupItem{inner, Transform{1, 0, 0, 1, 0, 0}}));
    // The translation of 5 px stands in the transform here and in the item's position above; equal
    // dumps show that the two add up alike and that the factors 3 and 0.5 have no effect.
    scaled.items.emplace_back(RawPoint{}, FrameItem(GroupItem{inner, Transform{3, 0.5, 0, 3, 5 * kRawPerPoint, 0}}));
    EXPECT_EQ(paint_dump(plain), paint_dump(scaled));
  }
  {
    SCOPED_TRACE("a line without a stroke is 1 px wide in the fill colour; a stroke-only rectangle is invisible");
    Frame f;
    Shape line;
    line.geometry = Shape::Line{RawPoint{20 * kRawPerPoint, 0}};
    line.fill = red;
    f.items.emplace_back(RawPoint{}, FrameItem(line));
    Shape rect;
    rect.geometry = Shape::Rect{5 * kRawPerPoint, 5 * kRawPerPoint};
    rect.stroke = FixedStroke{red, 2 * kRawPerPoint};
    f.items.emplace_back(RawPoint{}, FrameItem(rect));
    const std::string d = paint_dump(f);
    // The pixel of width is centred on the line: y = 20 gives 19.5 to 20.5.
    EXPECT_NE(d.find("path order=1 bounds=(10, 19.5, 20, 1) " + red_text), std::string::npos) << d;
    // The rectangle still enters the scene as a quad, but fully transparent, and its 2 px stroke
    // does not enlarge the 5 by 5 bounds.
    EXPECT_NE(d.find("quad order=2 bounds=(10, 20, 5, 5) color=hsla(0, 0%, 0%, 0)"), std::string::npos) << d;
  }
  {
    SCOPED_TRACE("text filled with a gradient is opaque black");
    Frame f;
    f.items.emplace_back(RawPoint{}, FrameItem(run_of({Glyph{x, 1, 0, 0, 0}}, Paint{Paint::Kind::Gradient, {}})));
    const std::string d = paint_dump(f);
    EXPECT_EQ(count(d, black), 1u) << d;
  }
}

}  // namespace
}  // namespace xtypst
