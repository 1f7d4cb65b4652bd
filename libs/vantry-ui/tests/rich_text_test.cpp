// The application's rich text: the kit chosen at every render, the kit root, the code block's
// layers and Copy button, and the user-content rule of the media handlers.
#include "vantry-ui/components/rich_text/rich_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "davi/components/div.h"
#include "davi/test/test_platform.h"
#include "tests/kit_fixture.h"
#include "text/text_selection/xstate.h"
#include "vantry-ui/components/rich_text/kit_rich_text.h"
#include "vantry-ui/xinit.h"

namespace vantry_ui::components::rich_text {
namespace {

using davi::app::App;
using davi::components::div;
using davi::window::Window;
using davi::geometry::px;
using testing::ViewWindow;
using theme::ThemeVariant;

// One sample covers a heading, inline styles, a quote, a list, a table and a fenced block, so a
// golden of it catches a change in any of these. The second table column is right-aligned by its
// `--:` marker.
constexpr const char* kDocument =
    "# Title\n\nSome *text*, `code` and a [link](https://example.com).\n\n> A quote\n\n- one\n- two\n\n"
    "| a | b |\n|---|--:|\n| 1 | 2 |\n\n```cpp\nint x = 1;\n```\n";

// Draws one RichText inside a root styled from the theme. The view callback keeps the raw markdown
// pointer and reads it at every render, so the text must outlive the window: pass a literal or a
// static string.
struct RichTextWindow {
  ViewWindow w;
  explicit RichTextWindow(const testing::Look& look, const char* markdown = kDocument)
      : w([markdown](Window&, App& app) {
            // The root style is read from the global theme within the render, so a variant set
            // between two frames shows on the next redraw without rebuilding the fixture.
            davi::components::Div root = div().size_full();
            root.style().refine(vantry_ui::components::window::window_root_style(theme::global_theme(app)));
            return davi::element::into_any_element(
                std::move(root).child(RichText("RichText", xstd::SharedString::from_static(markdown))));
          },
          [look](App& app) { testing::install_look(app, look); }) {
    // The native size changes first, then the window takes up its new bounds, then it draws. In
    // this order the frame the tests dump is laid out at 320 x 480.
    w.native().simulate_resize({px(320), px(480)});
    w.with_window([](Window& window, App& app) { window.bounds_changed(app); });
    w.redraw();
  }
};


// Each look has its own golden, named after the look, so two looks with the same name would
// compare against one file.
TEST(RichText, DrawsInTheKitOfEachLook) {
  for (const testing::Look& look : testing::all_looks()) {
    SCOPED_TRACE(look.name);
    RichTextWindow f(look);
    testing::expect_scene_golden(f.w.dump(), std::string("rich_text_") + look.name);
  }
}

// Finished blocks are replayed from a cache on later frames; their margins (a Shadow UI heading's,
// a code block's) must survive that.
TEST(RichText, LaterFramesDrawWhatTheFirstDrew) {
  for (const testing::Look& look : testing::all_looks()) {
    SCOPED_TRACE(look.name);
    RichTextWindow f(look);
    // The fixture has already drawn before this dump. Two further redraws follow because a block
    // may first be stored on one frame and replayed on a later one.
    const std::string first = f.w.dump();
    f.w.redraw();
    f.w.redraw();
    EXPECT_EQ(f.w.dump(), first);
  }
}

TEST(RichText, AVariantChangeRedrawsInTheOtherKitOnTheNextFrame) {
  // The Ruravav code block rings its container with an inset shadow; the Shadow UI one borders it.
  RichTextWindow f(testing::all_looks()[0]);
  // The first look is a Ruravav one, so exactly one inset line is expected. This count gives the
  // later check that no inset remains its meaning: the line was there before the switch.
  EXPECT_EQ(testing::lines_with(f.w.dump(), " inset").size(), 1u) << f.w.dump();
  f.w.with_window([](Window&, App& app) { theme::set_theme_variant(app, ThemeVariant::ShadowUI); });
  f.w.redraw();
  const std::string shadow = f.w.dump();
  EXPECT_TRUE(testing::lines_with(shadow, " inset").empty()) << shadow;
  const std::string border = f.w.with_window([](Window&, App& app) {
    return "border=" + color::format_hsla(theme::global_theme(app).active_polychromy().border);
  });
  EXPECT_FALSE(testing::lines_with(shadow, "border=").empty()) << shadow;
}

// Passes its own renderer entity to RichText, so the colour can be read from the selection state
// that the unstyled component uses. The expected colour is worked out anew from the theme after
// each variant change.
TEST(RichText, TheKitsSelectionColourReachesTheUnstyledRichTextEveryFrame) {
  using headless::components::rich_text::RichTextRenderer;
  // The entity can only be made once an App exists, inside the render. The shared holder starts
  // empty and lets both the view callback and the test body reach the entity.
  auto renderer = std::make_shared<std::optional<davi::app::Entity<RichTextRenderer>>>();
  ViewWindow w(
      [renderer](Window&, App& app) {
        // Made on the first render only. Later renders pass the same entity, so the second colour
        // check sees an update to existing state and not a newly built renderer.
        if (!*renderer) *renderer = app.new_entity_value(RichTextRenderer{});
        return davi::element::into_any_element(
            RichText("RichText", xstd::SharedString::from_static("Some text")).renderer(**renderer));
      },
      [](App& app) { testing::install_look(app, testing::all_looks()[0]); });
  w.redraw();
  const auto selection = [&] {
    return w.app.update([&](App& app) { return (*renderer)->read(app).text_selection.get()->borrow()->color; });
  };
  const auto expected = [&] {
    return w.app.update([](App& app) {
      const theme::Theme& t = theme::global_theme(app);
      // Both variants use alpha step 5, but of different palettes: the active polychromy's primary
      // scale for Shadow UI, the Radix primary palette otherwise.
      return t.variant == ThemeVariant::ShadowUI ? t.active_polychromy().primary_alpha_scale.step(5)
                                                 : t.radix.primary_palette().alpha.step(5);
    });
  };
  EXPECT_EQ(selection(), expected());
  w.with_window([](Window&, App& app) { theme::set_theme_variant(app, ThemeVariant::ShadowUI); });
  w.redraw();
  EXPECT_EQ(selection(), expected());
  // Rules out a pass in which the colour was left at the component's own default and the theme
  // happened to agree with it.
  EXPECT_NE(selection(), text::text_selection::default_selection_color());
  // The holder is declared before the window and so destroyed after it. Emptying it here drops the
  // entity while the App still exists.
  w.with_window([&](Window&, App&) { renderer->reset(); });
}

// An answer nested far deeper than the reader keeps as blocks (quotes and lists alternating, two
// thousand levels): the rest is text, and every phase and the drop survive it.
TEST(RichText, AnAnswerNestedTwoThousandDeepDrawsAndDrops) {
  // Static because the fixture keeps only the c_str() pointer and reads it again at every redraw.
  static const std::string deep = [] {
    std::string s;
    // Even levels add a quote marker and odd ones a list marker, so the single line begins \"> - >
    // - \" and carries 4,000 characters of markers before the word.
    for (int level = 0; level < 2'000; ++level) s += level % 2 == 0 ? "> " : "- ";
    return s + "deep\n";
  }();
  RichTextWindow f(testing::all_looks()[0], deep.c_str());
  const std::string first = f.w.dump();
  // At least one quad must be drawn. Without this, two equally empty dumps would satisfy the
  // comparison below.
  EXPECT_FALSE(testing::lines_with(first, "quad").empty()) << first;
  f.w.redraw();
  EXPECT_EQ(f.w.dump(), first);
}

TEST(RichText, CopyPutsExactlyTheBlocksCodeOnTheClipboard) {
  RichTextWindow f(testing::all_looks()[0], "Intro\n\n```\nfirst line\nsecond line\n```\n");
  // The header is the bordered strip above the code; its Copy button (20 px) ends it, inside
  // the 16 px padding.
  const std::string dump = f.w.dump();
  // The header is found as the only bordered line in the dump. The assertion stops the test if
  // another border appears, since the click position is taken from the first match.
  const std::vector<std::string> headers = testing::lines_with(dump, "border=");
  ASSERT_EQ(headers.size(), 1u) << dump;
  std::array<float, 4> b{};
  // Skips the 8 characters of \"bounds=(\" and reads x, y, width and height in that order.
  std::sscanf(headers.front().c_str() + headers.front().find("bounds=(") + 8, "%f, %f, %f, %f", &b[0], &b[1], &b[2], &b[3]);
  // Starts at the header's right edge, steps back over the 16 px padding and half of the 20 px
  // button, and takes the middle of the height. A header at x 20 and 280 wide would be clicked at
  // 20 + 280 - 16 - 10 = 274.
  f.w.native().simulate_click({px(b[0] + b[2] - 16 - 10), px(b[1] + b[3] / 2)});
  f.w.redraw();
  const auto item = f.w.platform->read_from_clipboard();
  ASSERT_TRUE(item.has_value());
  // Neither the fences, the intro paragraph nor the newline before the closing fence is copied;
  // the newline between the two lines is kept.
  EXPECT_EQ(item->first_text().value_or(""), "first line\nsecond line");
}

// Calls complete_props directly and invokes the resulting handlers, with an empty view serving
// only to supply a Window and an App.
TEST(KitRichText, TheRootAndSelectionColourAreAlwaysTheKitsAndTheApplicationsHandlersStay) {
  ViewWindow w([](Window&, App&) { return davi::element::into_any_element(div()); },
               [](App& app) { testing::install_look(app, testing::all_looks()[0]); });
  w.with_window([](Window& window, App& app) {
    headless::components::rich_text::RichTextProps<kit::RichTextComponent> props;
    // The red background marks the caller's root. If it turned up in the completed root's style,
    // the kit would not have replaced it.
    props.root = [](Window&, App&) { return kit::RichTextComponent(div().bg(color::Hsla{0, 1, 0.5f, 1}), ThemeVariant::Ruravav); };
    bool image_called = false;
    // Sets a local flag by reference, which is sound because the completed handler is called
    // before this scope ends.
    props.image = [&](const headless::components::rich_text::RichTextMarkupItem&, Window&, App&) {
      image_called = true;
      return kit::RichTextComponent(div(), ThemeVariant::Ruravav);
    };
    props.selection_color = color::Hsla{0, 1, 0.5f, 1};
    // The caller's root and colour are overridden, the caller's image handler is kept, and
    // handlers left unset are filled in; the checks below cover these three cases in turn.
    props = kit::complete_props(std::move(props), ThemeVariant::Ruravav, theme::global_theme(app));
    kit::RichTextComponent root = props.root(window, app);
    const davi::style::StyleRefinement& s = root.style();
    EXPECT_EQ(s.flex_direction, davi::style::FlexDirection::Column);
    EXPECT_EQ(s.gap.height, davi::geometry::DefiniteLength(davi::geometry::AbsoluteLength(davi::geometry::rems(1))));
    EXPECT_FALSE(s.background.has_value()) << "the caller's root is replaced";
    EXPECT_EQ(props.selection_color, theme::global_theme(app).radix.primary_palette().alpha.step(5));
    (void)props.image(headless::components::rich_text::RichTextMarkupItem{}, window, app);
    EXPECT_TRUE(image_called);
    EXPECT_TRUE(props.heading && props.paragraph && props.code_block && props.link);
  });
}

TEST(KitRichText, DefaultsFollowTheLook) {
  // Inline code: gray a11 on gray a3 under Ruravav, the surrounding text's look under Shadow UI.
  // Headings: alpha step 11 of the primary palette under Ruravav, 0.875 rem at level 6 under
  // Shadow UI.
  for (const testing::Look& look : testing::all_looks()) {
    SCOPED_TRACE(look.name);
    ViewWindow w([](Window&, App&) { return davi::element::into_any_element(div()); },
                 [look](App& app) { testing::install_look(app, look); });
    w.with_window([&](Window& window, App& app) {
      const theme::Theme& t = theme::global_theme(app);
      auto props = kit::complete_props({}, look.variant, t);
      const davi::style::TextStyleRefinement code = props.code_span("x", window, app);
      // Level 6 is used because its Shadow UI size, 0.875 rem, is checked below. The component is
      // rendered to an element but not drawn.
      davi::element::AnyElement heading = kit::render_component(
          props.heading(6, window, app).into_value(), look.variant,
          window, app);
      // The style can be read only through the concrete Div. The assertion guards the dereferences
      // that follow in both branches.
      auto* d = heading.downcast<davi::components::Div>();
      ASSERT_NE(d, nullptr);
      if (look.variant == ThemeVariant::Ruravav) {
        const theme::RadixPalette& gray = t.radix.palette(theme::RadixColor::None, theme::ColorIntent::Muted);
        EXPECT_EQ(code.color, gray.alpha.step(11));
        EXPECT_EQ(code.background_color, gray.alpha.step(3));
        EXPECT_EQ(d->style().text.color, t.radix.primary_palette().alpha.step(11));
        EXPECT_EQ(d->style().text.font_weight, davi::style::FontWeight{700});
      } else {
        // Unset and not merely equal to the text colour: an empty refinement is what lets the
        // surrounding style show through.
        EXPECT_FALSE(code.color.has_value());
        EXPECT_FALSE(code.background_color.has_value());
        EXPECT_EQ(d->style().text.font_size, davi::geometry::AbsoluteLength(davi::geometry::rems(0.875f)));
      }
    });
  }
}

TEST(KitRichText, QuoteRuleAndPaddingFollowTheLimits) {
  ViewWindow w([](Window&, App&) { return davi::element::into_any_element(div()); },
               [](App& app) { testing::install_look(app, testing::all_looks()[0]); });
  // Drawn at a rem of 16 px: rule max(4, 4) = 4, padding 0.5 rem = 8 -> at least 12.
  kit::Typography quote;
  quote.kind = kit::Typography::Kind::Blockquote;
  // The expected lengths are in pixels, so the limits are already resolved against the rem size
  // when render_component returns, before any layout.
  w.with_window([&](Window& window, App& app) {
    davi::element::AnyElement e = kit::render_component(std::move(quote), ThemeVariant::Ruravav, window, app);
    auto* d = e.downcast<davi::components::Div>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->style().border_widths.left, davi::geometry::AbsoluteLength(davi::geometry::px(4)));
    EXPECT_EQ(d->style().padding.left, davi::geometry::DefiniteLength(davi::geometry::AbsoluteLength(davi::geometry::px(12))));
    EXPECT_EQ(d->style().border_color, theme::global_theme(app).radix.primary_palette().alpha.step(6));
  });
}

TEST(RichTextMedia, UserContentIsASubstringOfTheClassAttribute) {
  struct Case {
    std::optional<const char*> cls;
    bool user;
  };
  // The second row shows that no word boundary is needed around the match, the third that a space
  // does not stand for the hyphen. The last row has no class attribute at all and counts as not
  // user content.
  const Case cases[] = {{"user-content", true},
                        {"x-user-content-y", true},
                        {"user content", false},
                        {"assistant", false},
                        {std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls.value_or("(none)"));
    std::optional<xstd::SharedString> attr;
    if (c.cls) attr = xstd::SharedString::from_static(*c.cls);
    EXPECT_EQ(rich_text::rich_text::is_user_content(attr), c.user);
  }
}

}  // namespace
}  // namespace vantry_ui::components::rich_text
