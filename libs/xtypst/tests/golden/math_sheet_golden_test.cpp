// A sheet of formulas drawn through the Linux platform (FreeType text, the CPU rasteriser), light
// and dark: inline formulas as inline elements of a text span, as the rich text places them, and
// display formulas centred on rows of their own, in the text's size and colour. Compared with
// golden/math_sheet_<appearance>.png (tolerance 2 per channel). Then inline formulas up close: a
// paragraph and a list item laid out as the kits lay them (golden/math_inline_<block>.png).
// VANTRY_UPDATE_GOLDENS=1 writes the images instead; look at them before committing them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "davi-linux/render/cpu_renderer.h"
#include "davi-linux/testing/offscreen_platform.h"
#include "davi-linux/testing/png_golden.h"
#include "davi-linux/text/freetype_text_system.h"
#include "davi/components/div.h"
#include "davi/components/span/span.h"
#include "davi/test/blocks.h"
#include "math_font_fixture.h"
#include "xtypst/typst_element.h"

namespace xtypst {
namespace {

using davi::app::App;
using davi::components::div;
using davi::element::AnyElement;
using davi::geometry::px;
using davi::window::Window;

constexpr int kWidth = 520, kHeight = 470;

AnyElement math(std::string_view latex) {
  return davi::element::into_any_element(typst_element::TypstElement(xstd::SharedString::copy_of(latex)));
}

// Text with formulas between the pieces: "a $x$ b" as {"a ", "x", " b"}.
AnyElement paragraph(std::vector<std::string_view> pieces) {
  davi::components::span::SpanBuilder b;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i % 2 == 0) b.push_text(pieces[i]);
    else b.push(math(pieces[i]));
  }
  return davi::element::into_any_element(std::move(b).build());
}

AnyElement display(std::string_view latex) {
  auto row = div().flex().justify_center().py(px(6));
  row.push_child(math(latex));
  return davi::element::into_any_element(std::move(row));
}

AnyElement sheet(davi::color::Hsla background, davi::color::Hsla text) {
  auto page = div().size_full().flex().flex_col().gap(px(8)).p(px(14)).bg(background).text_color(text)
                  .text_size(px(16)).font_family(xstd::SharedString::from_static("IBM Plex Sans"));
  page.push_child(paragraph({"The roots of ", "ax^2 + bx + c = 0", " are ",
                             "x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}", ", real when ", "b^2 \\geq 4ac", "."}));
  page.push_child(paragraph({"The series ", "\\sum_{n=1}^\\infty \\frac{1}{n^2}", " sums to ", "\\frac{\\pi^2}{6}",
                             "; and ", "\\hat{\\theta}", ", ", "\\vec{v}", ", ", "\\overline{z}", ", ",
                             "\\mathbb{R}^n", ", ", "\\mathcal{O}(n \\log n)", " sit in the line."}));
  page.push_child(display("\\displaystyle \\int_{-\\infty}^{\\infty} e^{-x^2} \\, dx = \\sqrt{\\pi}"));
  page.push_child(display("\\left( \\sum_{i=1}^n x_i y_i \\right)^2 \\leq \\sum_{i=1}^n x_i^2 \\sum_{i=1}^n y_i^2"));
  page.push_child(display("A = \\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}, \\quad \\det A = ad - bc"));
  page.push_child(display("f(x) = \\begin{cases} x^2 & \\text{if } x \\geq 0 \\\\ -x & \\text{otherwise} \\end{cases}"));
  page.push_child(display("\\overbrace{1 + 2 + \\cdots + n}^{n \\text{ terms}} = \\binom{n+1}{2} \\qquad "
                          "\\displaystyle \\lim_{h \\to 0} \\frac{f(x+h) - f(x)}{h}"));
  page.push_child(display("\\sqrt[3]{\\frac{a}{b}} \\neq \\left\\lfloor \\frac{x}{2} \\right\\rfloor, \\quad "
                          "\\color{red} e^{i\\pi} + 1 = 0"));
  return davi::element::into_any_element(std::move(page));
}

// Draws what `build` gives in a window of the given size through the CPU renderer.
std::unique_ptr<davi_linux::render::CpuRenderer> draw(
    const std::shared_ptr<davi_linux::text::FreeTypeTextSystem>& text, int width, int height,
    std::function<AnyElement()> build) {
  auto platform = std::make_shared<davi::platform::offscreen_testing::OffscreenPlatform>(
      davi::test::TestPlatform::create(), text);
  davi::app::Application app = davi::app::Application::create(platform);
  davi::app::Entity<davi::element::testing::Scripted> root;
  const davi::window::WindowHandle handle = app.update([&](App& app) {
    std::vector<typst_manager::FontSource> fonts;
    fonts.push_back({"Latin Modern Math", testing::math_font_bytes(), 0});
    fonts.push_back(
        {"IBM Plex Sans", testing::font_bytes("ibm-plex-sans/IBMPlexSans-Regular.ttf"), 0});
    app.set_global(typst_manager::TypstManager(std::move(fonts), "IBM Plex Sans"));
    root = app.new_entity_value(
        davi::element::testing::Scripted{[build](Window&, App&) { return build(); }});
    davi::platform::WindowParams params;
    params.bounds = {{px(0), px(0)},
                     {px(static_cast<float>(width)), px(static_cast<float>(height))}};
    return app
        .open_native_window(davi::app::type_id<davi::element::testing::Scripted>(), params,
                            [&](Window& w, App&) { w.set_root_view(davi::element::view_of(root)); })
        .value();
  });
  for (int i = 0; i < 2; ++i) app.update([&](App& app) { app.window(handle.id)->refresh(); });
  auto renderer = std::make_unique<davi_linux::render::CpuRenderer>(platform->last_atlas);
  EXPECT_TRUE(renderer->resize(width, height).is_ok());
  app.update([&](App& app) {
    EXPECT_TRUE(renderer->draw(app.window(handle.id)->rendered_frame().scene, false).is_ok());
  });
  return renderer;
}

// Draws what `build` gives in a window of the given size and compares it with its golden.
void expect_golden(const std::shared_ptr<davi_linux::text::FreeTypeTextSystem>& text, int width,
                   int height, std::function<AnyElement()> build, const std::string& name) {
  const auto renderer = draw(text, width, height, std::move(build));
  davi_linux::testing::expect_png_golden(
      renderer->target(), std::string(XTYPST_TESTS_DIR) + "/golden/" + name + ".png", name);
}

TEST(MathSheet, LightAndDarkMatchTheirCommittedImages) {
  auto created = davi_linux::testing::text_system_with_fonts({"ibm-plex-sans/IBMPlexSans-Regular.ttf"});
  ASSERT_TRUE(created.is_ok());
  struct Appearance {
    const char* name;
    davi::color::Hsla background, text;
  };
  const Appearance appearances[] = {
      {"light", davi::color::hsla(0, 0, 1, 1), davi::color::hsla(0, 0, 0.1f, 1)},
      {"dark", davi::color::hsla(0.6f, 0.1f, 0.12f, 1), davi::color::hsla(0, 0, 0.92f, 1)},
  };
  for (const Appearance& a : appearances) {
    SCOPED_TRACE(a.name);
    expect_golden(
        created.value(), kWidth, kHeight, [a] { return sheet(a.background, a.text); },
        std::string("math_sheet_") + a.name);
  }
}

// A page of 16 px body text, 300 px wide, in the light appearance.
davi::components::Div narrow_page() {
  return div()
      .size_full()
      .flex()
      .flex_col()
      .gap(px(8))
      .p(px(12))
      .bg(davi::color::hsla(0, 0, 1, 1))
      .text_color(davi::color::hsla(0, 0, 0.1f, 1))
      .text_size(px(16))
      .font_family(xstd::SharedString::from_static("IBM Plex Sans"));
}

// A list item as the kits build one: the marker beside a column holding the item's text.
AnyElement list_item(AnyElement text) {
  auto column = div().flex().flex_col().flex_1();
  column.push_child(std::move(text));
  auto row = div().flex().gap(px(8));
  row.push_child(davi::element::into_any_element(xstd::SharedString::from_static("\u2022")));
  row.push_child(davi::element::into_any_element(std::move(column)));
  return davi::element::into_any_element(std::move(row));
}

TEST(MathInline, FormulasSitOnTheTextsBaselineInAParagraphAndAListItem) {
  auto created =
      davi_linux::testing::text_system_with_fonts({"ibm-plex-sans/IBMPlexSans-Regular.ttf"});
  ASSERT_TRUE(created.is_ok());
  // Formulas above the text (a fraction, a sum with limits), below it (subscripts, a
  // denominator), and one that a break sends to the start of a row.
  expect_golden(
      created.value(), 300, 160,
      [] {
        auto page = narrow_page();
        page.push_child(paragraph({"The roots of ", "ax^2 + bx + c = 0", " are ",
                                   "x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}", ", real when ",
                                   "b^2 \\ge 4ac", "; the weights ", "w_1", " and ", "b_1",
                                   ", then the sum ", "\\sum_{n=1}^{N} a_n", " hold."}));
        return davi::element::into_any_element(std::move(page));
      },
      "math_inline_paragraph");
  expect_golden(
      created.value(), 300, 130,
      [] {
        auto page = narrow_page();
        page.push_child(
            list_item(paragraph({"The mean ", "\\bar{x} = \\frac{1}{n}\\sum_{i=1}^{n} x_i",
                                 " of the samples ", "x_i", "."})));
        page.push_child(list_item(paragraph(
            {"Energy ", "E = mc^2", ", and the coefficients ", "b_1", ", ", "b_2", " follow."})));
        return davi::element::into_any_element(std::move(page));
      },
      "math_inline_list_item");
}

// Ink of a column range: the summed difference from the background, per channel, over all rows.
// The top-left pixel is the background.
double ink(const davi_linux::render::RenderTarget& image, int x0, int x1) {
  const std::uint8_t* background = image.row(0);
  double sum = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x) * 4;
      for (int c = 0; c < 3; ++c) sum += std::abs(int{p[c]} - int{background[c]});
    }
  }
  return sum;
}

TEST(MathInline, GlyphsAreAsDarkAsTheSameGlyphsSetAsText) {
  auto created = davi_linux::testing::text_system_with_fonts(
      {"ibm-plex-sans/IBMPlexSans-Regular.ttf", "latin-modern-math/latinmodern-math.otf"});
  ASSERT_TRUE(created.is_ok());
  struct Case {
    const char* name;
    davi::color::Hsla background, text;
  };
  const Case cases[] = {
      {"dark on light", davi::color::hsla(0, 0, 1, 1), davi::color::hsla(0, 0, 0.1f, 1)},
      {"light on dark", davi::color::hsla(0.6f, 0.1f, 0.12f, 1), davi::color::hsla(0, 0, 0.92f, 1)},
  };
  // Upright digits, thin stems at body size: the same glyphs of the same font, as text on the
  // left half and as a formula on the right.
  constexpr int kHalf = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto renderer = draw(created.value(), 2 * kHalf, 28, [c] {
      auto row = div()
                     .size_full()
                     .flex()
                     .items_start()
                     .bg(c.background)
                     .text_color(c.text)
                     .text_size(px(16))
                     .font_family(xstd::SharedString::from_static("Latin Modern Math"));
      auto text = div().w(px(kHalf)).pl(px(6)).pt(px(4));
      text.push_child(davi::element::into_any_element(xstd::SharedString::from_static("1174")));
      auto formula = div().w(px(kHalf)).pl(px(6)).pt(px(8));
      formula.push_child(math("1174"));
      row.push_child(davi::element::into_any_element(std::move(text)));
      row.push_child(davi::element::into_any_element(std::move(formula)));
      return davi::element::into_any_element(std::move(row));
    });
    const double as_text = ink(renderer->target(), 0, kHalf);
    const double as_formula = ink(renderer->target(), kHalf, 2 * kHalf);
    ASSERT_GT(as_text, 0);
    EXPECT_NEAR(as_formula / as_text, 1.0, 0.06) << as_formula << " against " << as_text;
  }
}

}  // namespace
}  // namespace xtypst
