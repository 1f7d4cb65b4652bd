// Lays out every browser-recorded fixture (fixtures/layout/NAME.json, written by
// scripts/gen/layout-fixtures from NAME.html) and compares each box with Chromium's within
// half a pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "layout/tree.h"

namespace {

using layout::AvailableSpace;
using layout::Dimension;
using layout::NodeId;
using layout::Size;
using layout::Style;
using layout::TrackBreadth;
using layout::TrackSize;
using nlohmann::json;

// Applies to the comparison with the recorded boxes. The relayout test compares two runs of the
// same engine and allows no difference.
constexpr float kTolerance = 0.5f;

// The text of one node. With no widths it measures as zero lines, which is also the state kept for
// nodes that are not measured.
struct Words {
  std::vector<float> widths;
  float line_height = 0;
};

// The fixtures' text model: words that break greedily, no space between them.
Size<float> measure_words(const Words& w, Size<std::optional<float>> known,
                          Size<AvailableSpace> available) {
  // The widest word is the narrowest the text can get, and the sum is its width on one line. Words
  // of 30, 50 and 20 give 50 and 100.
  float min_content = 0, max_content = 0;
  for (float x : w.widths) min_content = std::max(min_content, x), max_content += x;
  float width;
  // A known width is taken as it is, even if it is narrower than a word. A definite space is
  // clamped: for words of 30, 50 and 20, a space of 40 gives 50, 60 stays 60 and 300 gives 100.
  if (known.width) width = *known.width;
  else if (available.width.kind == AvailableSpace::Kind::MinContent) width = min_content;
  else if (available.width.kind == AvailableSpace::Kind::MaxContent) width = max_content;
  else width = std::min(std::max(available.width.value, min_content), max_content);
  int lines = 0;
  float line = 0;
  for (float x : w.widths) {
    // The first word opens line one whatever its width. Later words break only if the line already
    // has some width, so an overlong word doesn't leave an empty line before it. The 1/128 of
    // slack keeps float error from breaking a line that fits exactly: words of 30, 50 and 20 at
    // width 80 make two lines, with 30 + 50 staying together.
    if (lines == 0 || (line > 0 && line + x > width + 1.0f / 128)) ++lines, line = 0;
    line += x;
  }
  const float height = known.height.value_or(static_cast<float>(lines) * w.line_height);
  return {width, height};
}

// Turns the CSS property strings of a fixture into Style fields. Each parsing method returns true
// once the value is stored. Apart from number(), which just returns false, they report a value
// they don't know through fail(), so a caller can run through many properties and look at error
// once at the end.
struct Parser {
  std::string error;

  // Keeps the first problem and ignores later ones. It returns false so that callers can report
  // and leave in a single return statement.
  bool fail(std::string_view key, std::string_view value) {
    if (error.empty()) error = fmt::format("unsupported {}: {}", key, value);
    return false;
  }

  // The whole text apart from surrounding spaces has to be a number. For "12px" the conversion
  // stops at the p, so the result is false although out already holds 12. Callers must not use out
  // after a false.
  static bool number(std::string_view s, float& out) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
  }

  // A bare "0" is rejected because a unit is required.
  bool dimension(std::string_view key, std::string_view v, Dimension& out) {
    float f;
    // "none", as in max-width, is stored as auto, so no limit and no size share one value.
    if (v == "auto" || v == "none") return out = Dimension::auto_(), true;
    if (v.ends_with("px") && number(v.substr(0, v.size() - 2), f))
      return out = Dimension::length(f), true;
    // Percentages are kept as fractions: "50%" becomes 0.5.
    if (v.ends_with("%") && number(v.substr(0, v.size() - 1), f))
      return out = Dimension::percent(f / 100), true;
    return fail(key, v);
  }

  bool breadth(std::string_view key, std::string_view v, TrackBreadth& out) {
    float f;
    if (v == "auto") return out = TrackBreadth::auto_(), true;
    if (v == "min-content") return out = TrackBreadth::min_content(), true;
    if (v == "max-content") return out = TrackBreadth::max_content(), true;
    if (v.ends_with("fr") && number(v.substr(0, v.size() - 2), f))
      return out = TrackBreadth::fr(f), true;
    if (v.ends_with("px") && number(v.substr(0, v.size() - 2), f))
      return out = TrackBreadth::length(f), true;
    if (v.ends_with("%") && number(v.substr(0, v.size() - 1), f))
      return out = TrackBreadth::percent(f / 100), true;
    return fail(key, v);
  }

  // Fills both sides of a track from either minmax(a, b) or a single breadth. After a failure out
  // may be half written.
  bool track(std::string_view key, std::string_view v, TrackSize& out) {
    if (v.starts_with("minmax(") && v.ends_with(")")) {
      // Cuts off the 7 characters of "minmax(" and the closing parenthesis, 8 in all.
      // "minmax(10px, 1fr)" leaves "10px, 1fr", which is split at its comma.
      const std::string_view inner = v.substr(7, v.size() - 8);
      const auto comma = inner.find(',');
      if (comma == std::string_view::npos) return fail(key, v);
      std::string_view a = inner.substr(0, comma), b = inner.substr(comma + 1);
      while (b.starts_with(' ')) b.remove_prefix(1);
      return breadth(key, a, out.min) && breadth(key, b, out.max);
    }
    if (!breadth(key, v, out.max)) return false;
    // A lone fraction such as 1fr means minmax(auto, 1fr), as CSS defines it. Any other single
    // breadth serves as both minimum and maximum, so 100px is fixed at 100.
    out.min = out.max.kind == TrackBreadth::Kind::Fraction ? TrackBreadth::auto_() : out.max;
    return true;
  }

  // Space-separated track sizes; repeat(n, track) expanded.
  bool tracks(std::string_view key, std::string_view v, std::vector<TrackSize>& out) {
    out.clear();
    if (v == "none") return true;
    while (!v.empty()) {
      while (v.starts_with(' ')) v.remove_prefix(1);
      if (v.empty()) break;
      std::size_t end = 0;
      int depth = 0;
      // Spaces inside parentheses don't end an item, so "minmax(10px, 1fr)" stays whole while
      // "10px 1fr" splits in two.
      while (end < v.size() && (depth > 0 || v[end] != ' ')) {
        if (v[end] == '(') ++depth;
        if (v[end] == ')') --depth;
        ++end;
      }
      const std::string_view item = v.substr(0, end);
      v.remove_prefix(end);
      if (item.starts_with("repeat(") && item.ends_with(")")) {
        const std::string_view inner = item.substr(7, item.size() - 8);
        const auto comma = inner.find(',');
        float n;
        // The count must be a number of at least 1, so keywords such as auto-fill are reported as
        // unsupported.
        if (comma == std::string_view::npos || !number(inner.substr(0, comma), n) || n < 1)
          return fail(key, item);
        // Only the first comma separates the count, so "repeat(3, minmax(0px, 1fr))" keeps its
        // inner comma. What follows is read as one track, and a repeated list such as "1fr 2fr"
        // fails.
        std::string_view t = inner.substr(comma + 1);
        while (t.starts_with(' ')) t.remove_prefix(1);
        TrackSize ts;
        if (!track(key, t, ts)) return false;
        out.insert(out.end(), static_cast<std::size_t>(n), ts);
      } else {
        TrackSize ts;
        if (!track(key, item, ts)) return false;
        out.push_back(ts);
      }
    }
    return true;
  }

  // Accepts auto, "span 2" and plain line numbers including negative ones. Named lines end in
  // fail().
  bool placement(std::string_view key, std::string_view v, layout::GridPlacement& out) {
    float f;
    if (v == "auto") return out = layout::GridPlacement::auto_(), true;
    if (v.starts_with("span ") && number(v.substr(5), f))
      return out = layout::GridPlacement::span(static_cast<std::int16_t>(f)), true;
    if (number(v, f)) return out = layout::GridPlacement::line(static_cast<std::int16_t>(f)), true;
    return fail(key, v);
  }

  template <typename E>
  bool keyword(std::string_view key, std::string_view v,
               std::initializer_list<std::pair<std::string_view, E>> table, E& out) {
    // An exact, case-sensitive lookup. Without a match out keeps its old value and the keyword is
    // recorded as unsupported.
    for (const auto& [name, value] : table)
      if (name == v) return out = value, true;
    return fail(key, v);
  }

  bool align_items(std::string_view key, std::string_view v,
                   std::optional<layout::AlignItems>& out) {
    using A = layout::AlignItems;
    // An empty optional stands for "not set", which is different from any of the named alignments.
    // The auto keyword is needed because align-self is parsed here too.
    if (v == "normal" || v == "auto") return out.reset(), true;
    // Parsing into a local first means that an unknown keyword leaves out as it was.
    A a{};
    if (!keyword<A>(key, v,
                    {{"start", A::Start}, {"end", A::End}, {"flex-start", A::FlexStart},
                     {"self-start", A::Start}, {"self-end", A::End}, {"flex-end", A::FlexEnd},
                     {"center", A::Center}, {"baseline", A::Baseline}, {"stretch", A::Stretch}},
                    a))
      return false;
    out = a;
    return true;
  }

  // Serves justify-content as well as align-content, since both use the same set of values. Unlike
  // align_items it does not take auto.
  bool align_content(std::string_view key, std::string_view v,
                     std::optional<layout::AlignContent>& out) {
    using A = layout::AlignContent;
    if (v == "normal") return out.reset(), true;
    A a{};
    if (!keyword<A>(key, v,
                    {{"start", A::Start}, {"end", A::End}, {"flex-start", A::FlexStart},
                     {"flex-end", A::FlexEnd}, {"center", A::Center}, {"stretch", A::Stretch},
                     {"space-between", A::SpaceBetween}, {"space-evenly", A::SpaceEvenly},
                     {"space-around", A::SpaceAround}},
                    a))
      return false;
    out = a;
    return true;
  }

  bool overflow(std::string_view key, std::string_view v, layout::Overflow& out) {
    using O = layout::Overflow;
    // Both scroll and auto become Scroll, so the two lay out alike.
    return keyword<O>(key, v,
                      {{"visible", O::Visible}, {"clip", O::Clip}, {"hidden", O::Hidden},
                       {"scroll", O::Scroll}, {"auto", O::Scroll}},
                      out);
  }

  // Stores one property in the style. A name that matches none of the branches is an error as
  // well, so a property newly recorded in the fixtures fails the test instead of being dropped
  // silently.
  bool apply(Style& s, std::string_view k, std::string_view v) {
    using D = layout::Display;
    float f;
    if (k == "display")
      return keyword<D>(k, v, {{"block", D::Block}, {"flex", D::Flex}, {"grid", D::Grid},
                               {"none", D::None}}, s.display);
    if (k == "position") {
      using P = layout::Position;
      // A static box is stored as Relative, so the two can't be told apart after parsing.
      return keyword<P>(k, v, {{"relative", P::Relative}, {"absolute", P::Absolute},
                               {"static", P::Relative}}, s.position);
    }
    if (k == "left") return dimension(k, v, s.inset.left);
    if (k == "right") return dimension(k, v, s.inset.right);
    if (k == "top") return dimension(k, v, s.inset.top);
    if (k == "bottom") return dimension(k, v, s.inset.bottom);
    if (k == "width") return dimension(k, v, s.size.width);
    if (k == "height") return dimension(k, v, s.size.height);
    if (k == "min-width") return dimension(k, v, s.min_size.width);
    if (k == "min-height") return dimension(k, v, s.min_size.height);
    if (k == "max-width") return dimension(k, v, s.max_size.width);
    if (k == "max-height") return dimension(k, v, s.max_size.height);
    if (k == "margin-top") return dimension(k, v, s.margin.top);
    if (k == "margin-right") return dimension(k, v, s.margin.right);
    if (k == "margin-bottom") return dimension(k, v, s.margin.bottom);
    if (k == "margin-left") return dimension(k, v, s.margin.left);
    if (k == "padding-top") return dimension(k, v, s.padding.top);
    if (k == "padding-right") return dimension(k, v, s.padding.right);
    if (k == "padding-bottom") return dimension(k, v, s.padding.bottom);
    if (k == "padding-left") return dimension(k, v, s.padding.left);
    if (k == "border-top-width") return dimension(k, v, s.border.top);
    if (k == "border-right-width") return dimension(k, v, s.border.right);
    if (k == "border-bottom-width") return dimension(k, v, s.border.bottom);
    if (k == "border-left-width") return dimension(k, v, s.border.left);
    // dimension() doesn't know "normal", so it is handled here as a gap of 0. The row gap goes
    // into height because it separates rows vertically, and the column gap goes into width.
    if (k == "row-gap") return v == "normal" ? (s.gap.height = Dimension::length(0), true)
                                             : dimension(k, v, s.gap.height);
    if (k == "column-gap") return v == "normal" ? (s.gap.width = Dimension::length(0), true)
                                                : dimension(k, v, s.gap.width);
    if (k == "flex-basis") return dimension(k, v, s.flex_basis);
    if (k == "flex-grow") return number(v, s.flex_grow) || fail(k, v);
    if (k == "flex-shrink") return number(v, s.flex_shrink) || fail(k, v);
    if (k == "flex-direction") {
      using F = layout::FlexDirection;
      return keyword<F>(k, v, {{"row", F::Row}, {"column", F::Column},
                               {"row-reverse", F::RowReverse},
                               {"column-reverse", F::ColumnReverse}}, s.flex_direction);
    }
    if (k == "flex-wrap") {
      using W = layout::FlexWrap;
      return keyword<W>(k, v, {{"nowrap", W::NoWrap}, {"wrap", W::Wrap},
                               {"wrap-reverse", W::WrapReverse}}, s.flex_wrap);
    }
    if (k == "align-items") return align_items(k, v, s.align_items);
    if (k == "align-self") return align_items(k, v, s.align_self);
    if (k == "align-content") return align_content(k, v, s.align_content);
    if (k == "justify-content") return align_content(k, v, s.justify_content);
    if (k == "overflow-x") return overflow(k, v, s.overflow.x);
    if (k == "overflow-y") return overflow(k, v, s.overflow.y);
    if (k == "aspect-ratio") {
      if (v == "auto") return s.aspect_ratio.reset(), true;
      // "16 / 9" splits into 16 and 9, about 1.78, and number() drops the spaces around the slash.
      // Without a slash, find gives npos, so the first part is the whole text and b stays 1: "2"
      // gives 2.
      const auto slash = v.find('/');
      float a, b = 1;
      if (!number(v.substr(0, slash), a)) return fail(k, v);
      if (slash != std::string_view::npos && !number(v.substr(slash + 1), b)) return fail(k, v);
      s.aspect_ratio = a / b;
      return true;
    }
    if (k == "grid-template-columns") return tracks(k, v, s.grid_template_columns);
    if (k == "grid-template-rows") return tracks(k, v, s.grid_template_rows);
    if (k == "grid-row-start") return placement(k, v, s.grid_row.start);
    if (k == "grid-row-end") return placement(k, v, s.grid_row.end);
    if (k == "grid-column-start") return placement(k, v, s.grid_column.start);
    if (k == "grid-column-end") return placement(k, v, s.grid_column.end);
    // Nothing is stored. The check makes sure that recorded sizes include padding and border, and
    // any other value is reported.
    if (k == "box-sizing") return v == "border-box" || fail(k, v);
    (void)f;
    return fail(k, v);
  }
};

// A layout tree together with the side tables needed to measure and check it. Both vectors are
// indexed by NodeId and grow together in build().
struct Fixture {
  layout::Tree tree;
  std::vector<Words> words;         // per node; empty for unmeasured nodes
  // These point into the parsed document, so the json must outlive the fixture and must not be
  // changed meanwhile.
  std::vector<const json*> boxes;   // per node, the recorded box
  NodeId root = 0;
  std::string error;

  // Builds children before their parent, because new_node needs their ids. The same document gives
  // the same ids every time, and the relayout test relies on this when it uses one id in several
  // trees.
  NodeId build(const json& node, Parser& parser) {
    Style style;
    // The result of apply is not looked at here. The first failure stays in parser.error, and the
    // whole tree is still built before the caller checks it.
    for (const auto& [k, v] : node.at("style").items())
      parser.apply(style, k, v.get<std::string>());
    NodeId id;
    Words w;
    // A node with text becomes a measured leaf, and any children it might list are not read.
    if (node.contains("measure")) {
      const json& m = node.at("measure");
      for (const json& x : m.at("words")) w.widths.push_back(x.get<float>());
      w.line_height = m.at("line_height").get<float>();
      id = tree.new_measured_leaf(std::move(style));
    } else {
      std::vector<NodeId> kids;
      if (node.contains("children"))
        for (const json& c : node.at("children")) kids.push_back(build(c, parser));
      id = tree.new_node(std::move(style), kids);
    }
    // Children have stored their own entries by now, so this grows the tables just far enough for
    // this id. Later calls may resize again, so references into them should not be kept while
    // building.
    if (words.size() <= id) words.resize(id + 1), boxes.resize(id + 1);
    words[id] = std::move(w);
    boxes[id] = &node;
    return id;
  }
};

std::vector<std::string> fixture_names() {
  std::vector<std::string> names;
  // With an error code a missing directory gives an empty list instead of an exception while the
  // tests are being registered. AreAllPresent then turns the empty list into a failure.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(LAYOUT_FIXTURE_DIR, ec))
    if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
  // Directory order is unspecified, and sorting keeps the order of the tests the same on every
  // machine.
  std::sort(names.begin(), names.end());
  return names;
}

// The parameter is a fixture's file name without its extension. The helpers are static and take
// the Fixture as an argument because a single test may build many of them from one document.
class BrowserFixture : public testing::TestWithParam<std::string> {
 protected:
  std::string path() const {
    return std::string(LAYOUT_FIXTURE_DIR) + "/" + GetParam() + ".json";
  }
  static json load(const std::string& path) {
    std::ifstream file(path);
    return json::parse(file);
  }
  // The assertion leaves only this function, so a caller that must stop has to wrap the call in
  // ASSERT_NO_FATAL_FAILURE. The document is kept by the caller because fx.boxes points into it.
  static void build(Fixture& fx, const json& doc) {
    Parser parser;
    fx.root = fx.build(doc.at("root"), parser);
    ASSERT_EQ(parser.error, "");
    fx.tree.set_rounding(false);
  }
  // Lays the fixture out as the browser did; `stretch` scales every word (a changed text).
  static void compute(Fixture& fx, Size<AvailableSpace> space = kViewport, float stretch = 1) {
    fx.tree.compute_layout(fx.root, space,
                           [&](NodeId id, Size<std::optional<float>> known,
                               Size<AvailableSpace> available) {
                             // Works on a copy, so stretching doesn't alter the fixture and a
                             // later call with factor 1 measures the original text.
                             Words w = fx.words[id];
                             for (float& x : w.widths) x *= stretch;
                             return measure_words(w, known, available);
                           });
  }
  static constexpr Size<AvailableSpace> kViewport{AvailableSpace::definite(1000),
                                                  AvailableSpace::definite(1000)};
};

TEST_P(BrowserFixture, MatchesChromiumWithinHalfAPixel) {
  const std::string path = this->path();
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  const json doc = load(path);
  Fixture fx;
  ASSERT_NO_FATAL_FAILURE(build(fx, doc)) << path;
  compute(fx);

  std::string report;
  // A lambda can't call itself by name, so it gets itself as its first argument. The path grows
  // with each level: "root/0/2" is the third child of the root's first child.
  const auto check = [&](auto&& self, NodeId id, const std::string& where) -> void {
    const json& box = *fx.boxes[id];
    const layout::Layout& got = fx.tree.unrounded_layout(id);
    const float expect[4] = {box.at("x").get<float>(), box.at("y").get<float>(),
                             box.at("width").get<float>(), box.at("height").get<float>()};
    const float actual[4] = {got.location.x, got.location.y, got.size.width, got.size.height};
    static constexpr const char* kNames[4] = {"x", "y", "width", "height"};
    // The negated comparison also catches NaN: a NaN difference is not <= the tolerance, so it is
    // reported, whereas a test for > would let it through.
    for (int i = 0; i < 4; ++i)
      if (!(std::abs(expect[i] - actual[i]) <= kTolerance))
        report += fmt::format("{} {}: expected {} got {}\n", where, kNames[i], expect[i],
                              actual[i]);
    const auto kids = fx.tree.children(id);
    for (std::size_t i = 0; i < kids.size(); ++i)
      self(self, kids[i], fmt::format("{}/{}", where, i));
  };
  check(check, fx.root, "root");
  // Mismatches are collected first, so one failure shows every box that is off and not just the
  // first.
  EXPECT_EQ(report, "") << path;
}

// Cached results must never outlive what decided them: a tree laid out before a change, then
// changed and laid out again, must equal a tree that only ever saw the changed state.
TEST_P(BrowserFixture, RelayoutAfterAChangeEqualsAFreshLayout) {
  const json doc = load(path());
  using Mutation = void (*)(Style&);
  // The changes cover a fixed size, removal from layout, margin together with growth, and a
  // minimum size.
  const Mutation mutations[] = {
      [](Style& s) { s.size.width = Dimension::length(37); },
      [](Style& s) { s.display = layout::Display::None; },
      [](Style& s) { s.margin.top = Dimension::length(13), s.flex_grow += 1; },
      [](Style& s) { s.min_size.height = Dimension::length(45); },
  };
  // Never laid out: it supplies the leaf ids and the original styles. Its checked build also
  // covers the unchecked ones below, which use the same document.
  Fixture probe;
  ASSERT_NO_FATAL_FAILURE(build(probe, doc));
  std::string report;
  for (NodeId leaf = 0; leaf < probe.tree.size(); ++leaf) {
    // Only leaves below the root are changed, so each change has to invalidate at least one
    // ancestor to show its effect.
    if (!probe.tree.children(leaf).empty() || leaf == probe.root) continue;
    for (std::size_t m = 0; m < std::size(mutations); ++m) {
      // Each change starts from a copy of the recorded style, so the mutations don't add up.
      Style changed = probe.tree.style(leaf);
      mutations[m](changed);

      Fixture fresh;
      build(fresh, doc);
      // The change comes before the first layout, so this tree holds no results of the old state.
      fresh.tree.set_style(leaf, changed);
      compute(fresh);

      // The same change after layouts at other spaces and with other text, which fill every
      // cache with results for the old state; the text is restored by marking its leaves dirty.
      Fixture reused;
      build(reused, doc);
      compute(reused);
      compute(reused, {AvailableSpace::definite(613), AvailableSpace::max_content()}, 1.5f);
      // The tree can't notice that the words changed, because their widths live outside it in the
      // measure callback. Without the marks, sizes taken from the stretched text could be reused
      // for the normal one.
      for (NodeId n = 0; n < reused.tree.size(); ++n)
        if (reused.tree.is_measured(n)) reused.tree.mark_dirty(n);
      compute(reused);
      // No mark_dirty follows, so set_style itself has to drop the cached results of the leaf and
      // of every ancestor that depends on it.
      reused.tree.set_style(leaf, changed);
      compute(reused);

      for (NodeId n = 0; n < fresh.tree.size(); ++n) {
        const layout::Layout& a = fresh.tree.unrounded_layout(n);
        const layout::Layout& b = reused.tree.unrounded_layout(n);
        // Exact equality is intended: the same engine with the same input should produce the same
        // floats, and a small difference would already point to a stale result.
        if (!(a == b))
          report += fmt::format(
              "leaf {} change {}: node {} fresh ({}, {} {}x{}) reused ({}, {} {}x{})\n", leaf, m,
              n, a.location.x, a.location.y, a.size.width, a.size.height, b.location.x,
              b.location.y, b.size.width, b.size.height);
      }
    }
  }
  EXPECT_EQ(report, "");
}

// With an empty or shortened directory the parameterized tests would simply run fewer cases and
// still pass. This lower bound makes the loss visible.
TEST(BrowserFixtures, AreAllPresent) {
  EXPECT_GE(fixture_names().size(), 250u) << LAYOUT_FIXTURE_DIR;
}

INSTANTIATE_TEST_SUITE_P(Layout, BrowserFixture, testing::ValuesIn(fixture_names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names. Two fixtures that differ only in punctuation, such as "a-b"
                           // and "a_b", would end up with the same name, and test names must be
                           // unique.
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
