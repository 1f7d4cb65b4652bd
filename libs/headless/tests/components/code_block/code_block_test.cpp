// The code block on the test platform: code drawn in the theme's syntax colours, the header's
// language name, the caller's span layout, one highlight across frames, and the missing manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "headless/components/code_block/code_block.h"
#include "headless/components/code_block/syntax_colors.h"
#include "syntax/syntax_manager.h"
#include "tests/components/scroll/scroll_fixture.h"
#include "theme/theme.h"

namespace headless::components::code_block {
namespace {

using davi::app::App;
using davi::color::Hsla;
using davi::components::StyleRefinement;
using davi::window::Window;
using syntax::SyntaxLanguage;
using syntax::SyntaxManager;
using testing::ViewWindow;

// Built on first use and kept for the whole run, so the returned reference stays valid and the
// expected colours come from the same theme as the drawn ones.
const theme::Theme& test_theme() {
  static const theme::Theme theme = theme::Theme::build({});
  return theme;
}

// The bundled manager with the test theme's colours applied, shared by the tests that do not count
// highlights.
const SyntaxManager& themed_manager() {
  // Filled inside a lambda that is called at once, so the manager can be changed while it is set
  // up and is const afterwards.
  static const SyntaxManager manager = [] {
    SyntaxManager m = SyntaxManager::bundled();
    syntax_colors::apply_theme_colors(m, test_theme());
    return m;
  }();
  return manager;
}

// A window showing one code block, 200 px wide, with the given manager installed as the app's
// global, from which the block takes its highlighting.
struct BlockWindow {
  ViewWindow w;
  BlockWindow(std::string code, std::optional<SyntaxLanguage> language, const SyntaxManager& manager,
              davi::components::span::SharedSpanLayout layout = nullptr)
      : w([code = xstd::SharedString::copy_of(code), language, layout](Window&, App&) {
            // A new block is made for each render, so what must last between frames has to live
            // outside it, in the manager or in the caller's layout.
            CodeBlock block(code, language);
            // The result is dropped and the block is used again below: the call is relied on to
            // change the block in place.
            if (layout) (void)std::move(block).span_layout(layout);
            return davi::element::into_any_element(std::move(block).w(davi::geometry::px(200)));
          },
          [&manager](App& app) { app.set_global(manager); }) {
    w.redraw();
  }
  // The colour of every glyph drawn, in reading order (the test text system draws one sprite
  // per character that is not a space).
  std::vector<std::string> glyph_colors() {
    auto sprites = w.with_window([](Window& window, App&) { return window.rendered_frame().scene.monochrome_sprites(); });
    // Sorts by y and then x, so that the colours can be compared with the code from left to right
    // and line by line. Glyphs at the same position keep their drawing order.
    std::stable_sort(sprites.begin(), sprites.end(), [](const auto& a, const auto& b) {
      return std::pair(a.bounds.origin.y.value, a.bounds.origin.x.value) <
             std::pair(b.bounds.origin.y.value, b.bounds.origin.x.value);
    });
    std::vector<std::string> colors;
    // Colours are compared in printed form, the same form in which the tests write down what they
    // expect.
    for (const auto& sprite : sprites) colors.push_back(davi::color::display_string(sprite.color));
    return colors;
  }
  bool shows_text(const std::string& text) {
    return w.with_window([&](Window& window, App&) { return window.rendered_frame().rendered_texts.contains(text); });
  }
};

TEST(CodeBlock, FiveLanguagesAreDrawnInTheThemesSyntaxColours) {
  const theme::PolychromyTheme& p = test_theme().active_polychromy();
  // Each code character that is not a space, with the colour it is drawn in: "k" keyword
  // (magenta), "f" function (blue), "t" type (yellow), "n" number or constant (cyan), "s" string
  // (green), "p" punctuation and operators (muted foreground), "." the plain code colour
  // (foreground): names the theme has no style for ("delimiter") and text no capture covers.
  struct Case {
    SyntaxLanguage language;
    std::string code;
    // One letter for each character that is not a space or line break. In the Rust case "fn" gives
    // kk, "main" ffff, "() {" ppp, "let" kkk, "x =" two dots, "42" nn and "; }" pp: 18 letters.
    std::string colors;
  };
  const Case cases[] = {
      {SyntaxLanguage::Rust, "fn main() { let x = 42; }", "kkffffpppkkk..nnpp"},
      {SyntaxLanguage::Python, "def f(x):\n    return \"hi\"", "kkkf....kkkkkkssss"},
      {SyntaxLanguage::Typescript, "const n: number = 1;", "kkkkk..ttttttpnp"},
      {SyntaxLanguage::Cpp, "namespace a { int f() { return 0; } }", "kkkkkkkkk..tttf...kkkkkkn..."},
      {SyntaxLanguage::Json, R"({"a": [1, true, null]})", ".sss..n.nnnnnnnnn.."},
  };
  // Turns a letter into the theme's colour; the dot falls to the default branch, as would a
  // mistyped letter.
  auto color_of = [&](char c) -> Hsla {
    switch (c) {
      case 'k': return p.magenta;
      case 'f': return p.blue;
      case 't': return p.yellow;
      case 'n': return p.cyan;
      case 's': return p.green;
      case 'p': return p.muted_foreground;
      default: return p.foreground;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    BlockWindow block(c.code, c.language, themed_manager());
    std::vector<std::string> colors = block.glyph_colors();
    // The header is drawn above the code, so its glyphs come first after sorting and must be
    // removed before comparing.
    const std::string_view header = syntax::syntax_language::display_name(c.language);
    // Stops here on a mismatch, because the erase below needs at least as many glyphs as the
    // header has. For Rust, 4 header glyphs and 18 code glyphs make 22.
    ASSERT_EQ(colors.size(), header.size() + c.colors.size()) << block.w.dump();
    colors.erase(colors.begin(), colors.begin() + static_cast<std::ptrdiff_t>(header.size()));
    std::vector<std::string> expected;
    for (char k : c.colors) expected.push_back(davi::color::display_string(color_of(k)));
    EXPECT_EQ(colors, expected);
  }
}

TEST(CodeBlock, TheHeaderNamesTheLanguageAndPlainWithoutOne) {
  struct Case {
    std::optional<SyntaxLanguage> language;
    std::string header;
  };
  // The last case parses a text that is more than a language name; the header it leads to is the
  // same as with no language.
  const Case cases[] = {{std::nullopt, "Plain"},
                        {SyntaxLanguage::CSharp, "csharp"},
                        {SyntaxLanguage::Graphql, "graphql"},
                        {syntax::parse_syntax_language("rust ignore"), "Plain"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    BlockWindow block("x = 1", c.language, themed_manager());
    EXPECT_TRUE(block.shows_text(c.header));
  }
}

TEST(CodeBlock, StyleLayersAndTheHeaderExtensionShapeTheBlock) {
  // Two different colours, so that each style layer can be found by its own quad.
  const Hsla container_bg{0.1f, 1, 0.5f, 1}, header_bg{0.2f, 1, 0.5f, 1};
  ViewWindow w(
      [&](Window&, App&) {
        StyleRefinement container, header;
        container.background = davi::style::Background(container_bg);
        header.background = davi::style::Background(header_bg);
        return davi::element::into_any_element(
            CodeBlock(xstd::SharedString::from_static("x"), SyntaxLanguage::Rust)
                .container_style(container)
                .header_style(header)
                .header_extension([](davi::components::Div header, Window&, App&) {
                  // The extension receives the header and returns it with a child added; the check
                  // for "Rust" below shows that the language name is kept.
                  return std::move(header).child("Copy");
                }));
      },
      [](App& app) { app.set_global(themed_manager()); });
  w.redraw();
  EXPECT_EQ(testing::quads_with(w, davi::color::display_string(container_bg)).size(), 1u) << w.dump();
  EXPECT_EQ(testing::quads_with(w, davi::color::display_string(header_bg)).size(), 1u);
  EXPECT_TRUE(w.with_window([](Window& window, App&) {
    return window.rendered_frame().rendered_texts.contains("Copy") &&
           window.rendered_frame().rendered_texts.contains("Rust");
  }));
}

// GraphQL has a header name but gets no syntax colours: even the keyword is drawn in the plain
// foreground.
TEST(CodeBlock, CodeWithoutAConfigurationIsDrawnInThePlainCodeColour) {
  const std::string plain = davi::color::display_string(test_theme().active_polychromy().foreground);
  BlockWindow graphql("query { a }", SyntaxLanguage::Graphql, themed_manager());
  const auto colors = graphql.glyph_colors();
  // 7 glyphs for the header and 8 for the code without its spaces, 15 in all.
  ASSERT_EQ(colors.size(), std::string("graphql").size() + std::string("query{a}").size());
  // Starts at 7 to skip the header, whose colour is not under test here.
  for (std::size_t i = 7; i < colors.size(); ++i) EXPECT_EQ(colors[i], plain);
  // The body's background is the manager's.
  const auto body = testing::quads_with(graphql.w, davi::color::display_string(*themed_manager().background));
  EXPECT_EQ(body.size(), 1u) << graphql.w.dump();
}

TEST(CodeBlock, AnEmptyBlockStillShowsItsHeader) {
  BlockWindow empty("", SyntaxLanguage::Rust, themed_manager());
  EXPECT_TRUE(empty.shows_text("Rust"));
  // The four glyphs are the word "Rust"; the empty code adds none.
  EXPECT_EQ(empty.glyph_colors().size(), 4u);
}

TEST(CodeBlock, TheCodeIsLaidOutIntoTheCallersSpanLayoutAndHighlightedOnce) {
  SyntaxManager manager = SyntaxManager::bundled();  // a cache of its own
  // Held by both the test and the block, so the positions written while drawing can be read here
  // afterwards.
  auto layout = std::make_shared<xstd::RefCell<davi::components::span::SpanLayout>>();
  BlockWindow block("fn main() {}", SyntaxLanguage::Rust, manager, layout);
  for (int frame = 0; frame < 3; ++frame) block.w.redraw();
  // Three from the loop, one from the redraw in BlockWindow's constructor, and one from opening
  // the window before that.
  EXPECT_EQ(block.w.renders(), 5);
  // The code and language stay the same over the five renders, so the result of the first
  // highlight is used again.
  EXPECT_EQ(block.w.with_window([](Window&, App& app) { return app.global<SyntaxManager>().highlights_computed(); }),
            1u);
  // Borrowed after the last redraw, because drawing writes to the same cell.
  const auto laid_out = layout->borrow();
  // The check of the origin below reads through this optional, so the test must stop if it is
  // empty.
  ASSERT_TRUE(laid_out->bounds.has_value());
  EXPECT_EQ(laid_out->line_boxes.size(), 1u);
  EXPECT_GT(laid_out->bounds->origin.y.value, 0.0f);  // below the header
}

// The block has no language, which shows that even plain code needs the manager.
TEST(CodeBlockDeathTest, RenderingWithoutASyntaxManagerStopsTheProgram) {
  EXPECT_DEATH(
      {
        ViewWindow w([](Window&, App&) {
          return davi::element::into_any_element(CodeBlock(xstd::SharedString::from_static("x"), std::nullopt));
        });
        w.redraw();
      },
      "no global of type syntax::syntax_manager::SyntaxManager");
}

}  // namespace
}  // namespace headless::components::code_block
