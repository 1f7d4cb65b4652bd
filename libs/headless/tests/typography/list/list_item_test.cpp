// List entries: their markers by kind and depth, numbering from the start, the row's look, and
// the marker on the first line's baseline.
#include <gtest/gtest.h>

#include <regex>

#include "davi/components/span/span.h"
#include "davi/window/window.h"
#include "headless/typography/list/list_item.h"
#include "tests/components/scroll/scroll_fixture.h"

namespace headless::typography::list {
namespace {

using davi::app::App;
using davi::components::div;
using davi::window::Window;
using headless::testing::px;
using headless::testing::ViewWindow;

TEST(ListItem, MarkerByKindDepthAndNumber) {
  struct Case {
    std::uint8_t kind;
    std::uint64_t depth;
    std::uint64_t number;
    const char* marker;
  };
  const Case cases[] = {
      {2, 0, 9, "\u25AA"}, {2, 1, 9, "\u2022"}, {2, 2, 0, "\u25E6"}, {2, 3, 0, "\u2023"}, {2, 4, 0, "\u2043"},
      {2, 5, 0, "\u25AA"}, {2, 7, 0, "\u25AA"}, {0, 0, 0, "0."},     {0, 3, 12, "12."},   {1, 0, 3, "3."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.marker));
    EXPECT_EQ(list_marker(c.kind, c.depth, c.number), c.marker);
  }
}

// A numbered list from 9 with two entries (40 x 10 blocks) over a bullet entry at depth 1
// whose own style stacks its marker above its content. Glyphs are 8 px wide here: the widest
// number, "10.", and a 4 px gap make both entries' column 28 px, "9." right-aligned in it; the
// one-glyph bullet keeps the full rem.
TEST(ListItem, GoldenSceneOfNumberedAndBulletEntries) {
  ViewWindow w([](Window&, App&) {
    ListContainer numbered;
    numbered.start = 9;
    numbered.marker_kind = 0;
    numbered.style.background = davi::style::Background(davi::color::hsla(0, 0, 0.9f, 1));
    ListItem bullet;
    bullet.depth = 1;
    bullet.style.flex_direction = davi::style::FlexDirection::Column;
    bullet.children.push_back(
        davi::element::into_any_element(div().w(px(40)).h(px(10)).bg(davi::color::hsla(0.25f, 1, 0.5f, 1))));
    return davi::element::into_any_element(
        div()
            .child(std::move(std::move(numbered)
                                 .child(div().w(px(40)).h(px(10)).bg(davi::color::hsla(0, 1, 0.5f, 1)))
                                 .child(div().w(px(40)).h(px(10)).bg(davi::color::hsla(0.5f, 1, 0.5f, 1))))
                       .render())
            .child(std::move(bullet)));
  });
  w.with_window([](Window& window, App&) { window.set_base_rem_size(px(16)); });
  w.redraw();
  EXPECT_EQ(w.dump(),
            "quad order=1 bounds=(0, 0, 68, 52) color=hsla(0, 0%, 90%, 1)\n"
            "monochrome_sprite order=2 bounds=(8, 5, 8, 16) color=hsla(0, 0%, 0%, 1) tile=0 texture=0\n"
            "monochrome_sprite order=2 bounds=(16, 5, 8, 16) color=hsla(0, 0%, 0%, 1) tile=1 texture=0\n"
            "quad order=3 bounds=(28, 0, 40, 10) color=hsla(0, 100%, 50%, 1)\n"
            "monochrome_sprite order=4 bounds=(16, 31, 8, 16) color=hsla(0, 0%, 0%, 1) tile=1 texture=0\n"
            "monochrome_sprite order=4 bounds=(0, 31, 8, 16) color=hsla(0, 0%, 0%, 1) tile=2 texture=0\n"
            "monochrome_sprite order=4 bounds=(8, 31, 8, 16) color=hsla(0, 0%, 0%, 1) tile=3 texture=0\n"
            "quad order=5 bounds=(28, 26, 40, 10) color=hsla(180, 100%, 50%, 1)\n"
            "monochrome_sprite order=6 bounds=(0, 57, 8, 16) color=hsla(0, 0%, 0%, 1) tile=4 texture=0\n"
            "quad order=7 bounds=(0, 78, 40, 10) color=hsla(90, 100%, 50%, 1)\n");
}

// Entries whose text fills the row: a two-digit number keeps its own width and a gap before the
// text, and every entry's text starts where the widest number's column ends.
TEST(ListItem, NumbersPastNineKeepClearOfLongTextAndShareOneColumn) {
  const std::string text = "Term and a definition long enough to wrap in this row";
  ViewWindow w(
      [&](Window&, App&) {
        ListContainer numbered;
        numbered.start = 9;
        numbered.marker_kind = 1;
        for (int k = 0; k < 15; ++k) std::move(numbered).child(div().child(xstd::SharedString::copy_of(text)));
        return davi::element::into_any_element(div().w(px(200)).child(std::move(numbered).render()));
      },
      {}, {px(200), px(2000)});
  w.with_window([](Window& window, App&) { window.set_base_rem_size(px(16)); });
  w.redraw();
  const auto painted = [&](const std::string& t) {
    return w.with_window([&](Window& window, App&) { return davi::element::testing::painted_text(window, t); });
  };
  const auto texts = painted(text);
  ASSERT_EQ(texts.size(), 15u);
  for (const auto& t : texts) EXPECT_EQ(t.origin.x.value, texts[0].origin.x.value);
  // Glyphs are 8 px wide: "23." is 24 px, then the quarter-rem gap.
  EXPECT_EQ(texts[0].origin.x.value, 28);
  for (const auto& [marker, entry] : {std::pair{"9.", 0}, std::pair{"10.", 1}, std::pair{"23.", 14}}) {
    SCOPED_TRACE(marker);
    const auto at = painted(marker);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0].origin.x.value + at[0].size.width.value, 24) << "right-aligned before the gap";
    EXPECT_EQ(at[0].origin.y.value, texts[entry].origin.y.value);
  }
}

// An inline element that reports where its own baseline lies, as a formula does.
struct WithBaseline {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;
  davi::element::AnyElement inner;
  float baseline = 0;

  std::optional<davi::window::ElementId> id() const { return std::nullopt; }
  std::pair<davi::xlayout::LayoutId, std::monostate> request_layout(
      const std::optional<davi::window::UniqueElementId>&, Window& window, App& app) {
    const davi::xlayout::LayoutId id = inner.request_layout(window, app);
    window.set_layout_baseline(id, px(baseline));
    return {id, {}};
  }
  std::monostate prepaint(const std::optional<davi::window::UniqueElementId>&,
                          davi::geometry::Bounds<davi::geometry::Pixels>, std::monostate&,
                          Window& window, App& app) {
    (void)inner.prepaint(window, app);
    return {};
  }
  void paint(const std::optional<davi::window::UniqueElementId>&,
             davi::geometry::Bounds<davi::geometry::Pixels>, std::monostate&, std::monostate&,
             Window& window, App& app) {
    inner.paint(window, app);
  }
};

// The top of every glyph drawn, in paint order: the marker's glyphs come first.
std::vector<float> glyph_tops(const std::string& dump) {
  static const std::regex kSprite(R"(monochrome_sprite order=\d+ bounds=\([-\d.]+, ([-\d.]+),)");
  std::vector<float> tops;
  for (auto it = std::sregex_iterator(dump.begin(), dump.end(), kSprite);
       it != std::sregex_iterator(); ++it)
    tops.push_back(std::stof((*it)[1].str()));
  return tops;
}

// A formula reaching 30 px above the text's baseline moves the first line's text down; the
// marker, number or bullet, moves down with it and stands on the same baseline. The glyphs of one
// font and size have one top on one baseline here, so equal tops are equal baselines.
TEST(ListItem, TheMarkerStandsOnTheFirstLinesBaselineBesideATallInlineFormula) {
  for (const std::uint8_t kind : {std::uint8_t{0}, kBulletMarker}) {
    std::optional<float> text_only_top;
    for (const bool formula : {false, true}) {
      SCOPED_TRACE(std::string(kind == kBulletMarker ? "bullet" : "number") +
                   (formula ? ", formula" : ", text only"));
      ViewWindow w(
          [&](Window&, App&) {
            davi::components::span::SpanBuilder line;
            line.push(davi::components::span::SpanItem(
                std::pair{xstd::SharedString::from_static("Mean "), std::nullopt}));
            if (formula)
              line.push(davi::components::span::SpanItem(davi::element::AnyElement::make(
                  WithBaseline{davi::element::into_any_element(
                                   div().w(px(16)).h(px(40)).bg(davi::color::hsla(0, 1, 0.5f, 1))),
                               30})));
            line.push(davi::components::span::SpanItem(
                std::pair{xstd::SharedString::from_static(" of x"), std::nullopt}));
            ListContainer list;
            list.start = 1;
            list.marker_kind = kind;
            return davi::element::into_any_element(div().w(px(400)).child(
                std::move(std::move(list).child(std::move(line).build())).render()));
          },
          {}, {px(400), px(200)});
      w.with_window([](Window& window, App&) { window.set_base_rem_size(px(16)); });
      w.redraw();
      const std::string dump = w.dump();
      const std::vector<float> tops = glyph_tops(dump);
      const std::size_t marker_glyphs = kind == kBulletMarker ? 1 : 2;  // "▪" or "1."
      ASSERT_GT(tops.size(), marker_glyphs) << dump;
      for (std::size_t i = 1; i < tops.size(); ++i)
        EXPECT_EQ(tops[i], tops[0]) << "glyph " << i << "\n" << dump;
      if (!formula)
        text_only_top = tops.back();
      else
        EXPECT_GT(tops.back(), *text_only_top + 10) << "the formula moves the line's text down\n"
                                                    << dump;
    }
  }
}

}  // namespace
}  // namespace headless::typography::list
