// Flex trees of about 1,000, 10,000 and 100,000 nodes (3 to 5 levels; rows and columns, grow,
// shrink and wrap; text-like measured leaves), laid out cold and again after one leaf's text
// changed, by our engine and — on the very same trees — by Yoga. After the runs a table gives
// both times and their ratio per tree. The root is 1200 wide in both. The layouts themselves
// differ where content overflows: Yoga 1.9.3 has no automatic minimum size for flex items.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "layout/tree.h"

#ifdef BENCH_LAYOUT_WITH_YOGA
#include <yoga/Yoga.h>
#endif

namespace {

// [Trees] One description, built into either engine.

struct Text {
  // Widths of the words, not their characters; this is all the text model needs.
  std::vector<float> words;
  float line_height = 16;
};

// One node, independent of either engine. Children are indices into TreeDesc::nodes, and a node
// without children is a leaf: fixed if fixed_width is not negative, otherwise text.
struct Desc {
  int parent = -1;
  bool row = true;
  bool wrap = false;
  float grow = 0;
  float shrink = 1;
  float padding = 0;
  float fixed_width = -1;  // leaf with a fixed size instead of text
  int text = -1;           // index into texts
  std::vector<int> children;
};

// Nodes are stored parent before child, so the root is index 0, where both engines' build starts.
struct TreeDesc {
  std::vector<Desc> nodes;
  std::vector<Text> texts;
  std::vector<int> text_leaves;  // node indices of measured leaves
};

// A xorshift generator. The state must not start at zero, since shifts and xors would then keep it
// there.
struct Rng {
  std::uint64_t s;
  std::uint32_t next() {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    return static_cast<std::uint32_t>(s);
  }
  // Gives 0 to n - 1; n must be positive.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

// Adds the subtree depth first and returns its index. The order of the random draws fixes the
// tree's shape, so adding, removing or moving a draw changes all that follows it.
int build_desc(TreeDesc& t, Rng& rng, int parent, int depth, int levels, int branching) {
  const int id = static_cast<int>(t.nodes.size());
  // Reserves the index before the children take theirs. The node is filled in a local Desc and
  // moved in at the end, because the recursion grows the vector and would invalidate a reference
  // into it.
  t.nodes.push_back({});
  t.nodes[id].parent = parent;
  Desc d;
  d.parent = parent;
  d.grow = rng.below(3) == 0 ? 0.0f : 1.0f;
  d.shrink = rng.below(4) == 0 ? 0.0f : 1.0f;
  // Leaves sit only at the deepest level. About one in five has a fixed width of 20 to 79; the
  // others hold 2 to 11 words, each 15 to 64 wide.
  if (depth == levels) {
    if (rng.below(5) == 0) {
      d.fixed_width = static_cast<float>(20 + rng.below(60));
    } else {
      Text text;
      const int n = 2 + rng.below(10);
      for (int i = 0; i < n; ++i) text.words.push_back(static_cast<float>(15 + rng.below(50)));
      d.text = static_cast<int>(t.texts.size());
      t.texts.push_back(std::move(text));
      t.text_leaves.push_back(id);
    }
  } else {
    // Directions alternate by depth, starting with a row at the root. Only rows can wrap, and the
    // short circuit means columns make no draw for it.
    d.row = (depth % 2) == 0;
    d.wrap = d.row && rng.below(3) == 0;
    d.padding = static_cast<float>(rng.below(3) * 2);
    for (int i = 0; i < branching; ++i)
      d.children.push_back(build_desc(t, rng, id, depth + 1, levels, branching));
  }
  t.nodes[id] = std::move(d);
  return id;
}

TreeDesc make_tree(int levels, int branching) {
  TreeDesc t;
  // The seed depends only on the number of levels, so a shape gives the same tree in each run.
  Rng rng{0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(levels)};
  build_desc(t, rng, -1, 0, levels, branching);
  return t;
}

// The text model: greedy lines of words, no spaces.
struct TextSize {
  float width, height;
};
// Wraps words greedily and gives the resulting size. Words 30, 20 and 40 at width 60: 30 + 20
// fits, adding 40 would make 90, so there are two lines and the size is 60 × 32 at the default
// line height.
TextSize measure_text(const Text& text, float width, bool width_known, bool min_content) {
  float min_c = 0, max_c = 0;
  for (float w : text.words) min_c = std::max(min_c, w), max_c += w;
  // A known width is held between the widest word and all words on one line: with the words 30, 20
  // and 40, a width of 10 becomes 40 and 200 becomes 90. Without one, the result is the minimum or
  // maximum content width.
  float w = width_known ? std::min(std::max(width, min_c), max_c) : (min_content ? min_c : max_c);
  int lines = 0;
  float line = 0;
  for (float x : text.words) {
    // The first word opens the first line. The line > 0 test keeps a word from leaving an empty
    // line behind it, and a text without words ends with height 0.
    if (lines == 0 || (line > 0 && line + x > w)) ++lines, line = 0;
    line += x;
  }
  return {w, static_cast<float>(lines) * text.line_height};
}

// Tree shapes: levels below the root and children per node. 3, 4 and 5 levels of nodes,
// counting the root: 1,057, 11,155 and 111,151 nodes.
struct Shape {
  const char* name;
  int levels;
  int branching;
};
// The node count is the sum of the powers of the branching: for "1k", 1 + 32 + 32 × 32 = 1,057.
// Benchmark arguments are indices into this array.
constexpr Shape kShapes[] = {{"1k", 2, 32}, {"10k", 3, 22}, {"100k", 4, 18}};
constexpr float kViewportWidth = 1200;

const TreeDesc& tree_for(int shape) {
  // Descriptions are built once per shape and shared by the benchmarks of both engines. References
  // handed out earlier stay valid, since std::map does not move its elements on insertion.
  static std::map<int, TreeDesc> trees;
  auto it = trees.find(shape);
  if (it == trees.end())
    it = trees.emplace(shape, make_tree(kShapes[shape].levels, kShapes[shape].branching)).first;
  return it->second;
}

// [Ours]

struct OursTree {
  layout::Tree tree;
  std::vector<layout::NodeId> ids;       // by description index
  std::vector<int> text_of;              // by engine node: text index or -1
  // A copy of its own, so that changing a text leaves the shared description as it was.
  std::vector<Text> texts;
  layout::NodeId root = 0;

  explicit OursTree(const TreeDesc& d) : texts(d.texts) {
    ids.resize(d.nodes.size());
    build(d, 0);
  }
  // Builds children before their parent, because new_node takes the finished child ids. The root
  // is therefore created last, and engine ids do not match description indices; ids and text_of
  // translate.
  layout::NodeId build(const TreeDesc& d, int i) {
    const Desc& n = d.nodes[i];
    layout::Style s;
    s.flex_grow = n.grow;
    s.flex_shrink = n.shrink;
    if (i == 0) s.size.width = layout::Dimension::length(kViewportWidth);
    layout::NodeId id;
    if (n.children.empty()) {
      if (n.fixed_width >= 0) {
        s.size = {layout::Dimension::length(n.fixed_width), layout::Dimension::length(20)};
        id = tree.new_leaf(s);
      } else {
        id = tree.new_measured_leaf(s);
      }
    } else {
      s.display = layout::Display::Flex;
      s.flex_direction = n.row ? layout::FlexDirection::Row : layout::FlexDirection::Column;
      s.flex_wrap = n.wrap ? layout::FlexWrap::Wrap : layout::FlexWrap::NoWrap;
      s.padding = layout::Edges<layout::Dimension>::all(layout::Dimension::length(n.padding));
      std::vector<layout::NodeId> kids;
      kids.reserve(n.children.size());
      for (int c : n.children) kids.push_back(build(d, c));
      id = tree.new_node(s, kids);
    }
    // Grows the table to reach this engine id, with -1 in any gap. Containers and fixed leaves
    // also store -1, as their Desc has no text.
    if (text_of.size() <= id) text_of.resize(id + 1, -1);
    text_of[id] = n.text;
    ids[i] = id;
    if (i == 0) root = id;
    return id;
  }
  void compute() {
    // The height is left to the content; only the width is bounded.
    tree.compute_layout(
        root,
        {layout::AvailableSpace::definite(kViewportWidth), layout::AvailableSpace::max_content()},
        [this](layout::NodeId id, layout::Size<std::optional<float>> known,
               layout::Size<layout::AvailableSpace> space) {
          // Needs a node with a text: an entry of -1 would turn into a huge index here.
          const Text& t = texts[static_cast<std::size_t>(text_of[id])];
          // A width already known wins over the available space. If neither is definite,
          // measure_text ignores w and goes by the min-content flag.
          const bool definite = known.width || space.width.is_definite();
          const float w = known.width ? *known.width : space.width.value;
          const TextSize r = measure_text(
              t, w, definite, space.width.kind == layout::AvailableSpace::Kind::MinContent);
          // Known dimensions are returned unchanged, even where the text was wrapped at a larger
          // width because of its widest word.
          return layout::Size<float>{known.width.value_or(r.width),
                                     known.height.value_or(r.height)};
        });
  }
};

// [Yoga]

#ifdef BENCH_LAYOUT_WITH_YOGA
struct YogaTree {
  YGConfigRef config;
  YGNodeRef root = nullptr;
  std::vector<YGNodeRef> nodes;
  // Nodes keep pointers to these elements, so the vector must not be resized after build. Changing
  // the words inside a Text is fine.
  std::vector<Text> texts;

  explicit YogaTree(const TreeDesc& d) : config(YGConfigNew()), texts(d.texts) {
    nodes.resize(d.nodes.size());
    root = build(d, 0);
  }
  ~YogaTree() {
    // Frees the whole tree from the root, before the config its nodes were created with.
    YGNodeFreeRecursive(root);
    YGConfigFree(config);
  }
  // A copy would free the same nodes and config a second time.
  YogaTree(const YogaTree&) = delete;
  YogaTree& operator=(const YogaTree&) = delete;

  // Static because Yoga takes a plain function pointer; the node's context carries its Text
  // instead.
  static YGSize measure(YGNodeRef node, float width, YGMeasureMode wm, float height,
                        YGMeasureMode hm) {
    const Text& t = *static_cast<const Text*>(YGNodeGetContext(node));
    const bool definite = wm != YGMeasureModeUndefined;
    TextSize r = measure_text(t, width, definite, false);
    // measure_text may return a width other than the one offered, so Yoga's modes are applied
    // afterwards. With 40 at most and a widest word of 50, lines are wrapped at 50 but the
    // reported width is 40.
    if (wm == YGMeasureModeExactly) r.width = width;
    if (wm == YGMeasureModeAtMost) r.width = std::min(r.width, width);
    if (hm == YGMeasureModeExactly) r.height = height;
    return {r.width, r.height};
  }

  // Unlike OursTree::build, this creates the parent first and inserts each child as it is
  // finished, in description order.
  YGNodeRef build(const TreeDesc& d, int i) {
    const Desc& n = d.nodes[i];
    YGNodeRef node = YGNodeNewWithConfig(config);
    YGNodeStyleSetFlexGrow(node, n.grow);
    YGNodeStyleSetFlexShrink(node, n.shrink);
    if (i == 0) YGNodeStyleSetWidth(node, kViewportWidth);
    if (n.children.empty()) {
      if (n.fixed_width >= 0) {
        YGNodeStyleSetWidth(node, n.fixed_width);
        YGNodeStyleSetHeight(node, 20);
      } else {
        YGNodeSetContext(node, &texts[static_cast<std::size_t>(n.text)]);
        YGNodeSetMeasureFunc(node, &YogaTree::measure);
      }
    } else {
      YGNodeStyleSetFlexDirection(node, n.row ? YGFlexDirectionRow : YGFlexDirectionColumn);
      YGNodeStyleSetFlexWrap(node, n.wrap ? YGWrapWrap : YGWrapNoWrap);
      YGNodeStyleSetPadding(node, YGEdgeAll, n.padding);
      std::uint32_t at = 0;
      for (int c : n.children) YGNodeInsertChild(node, build(d, c), at++);
    }
    nodes[i] = node;
    return node;
  }
  void compute() { YGNodeCalculateLayout(root, kViewportWidth, YGUndefined, YGDirectionLTR); }
};
#endif

// [Benchmarks]

template <typename T>
void cold(benchmark::State& state) {
  // Each iteration lays out a newly built tree, so no earlier result can be reused. Building and
  // destroying it happen with the timer paused, leaving only compute in the measurement.
  const TreeDesc& d = tree_for(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto t = std::make_unique<T>(d);
    state.ResumeTiming();
    t->compute();
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
  state.SetLabel(kShapes[state.range(0)].name);
}

// One text leaf gains or loses a word between layouts.
void change_text(std::vector<Text>& texts, std::size_t which, std::size_t round) {
  // Even rounds add a word and odd rounds take it away, so rounds 2n and 2n + 1 must name the same
  // text. Then pop_back removes just what was pushed and the text is back to its initial state.
  Text& t = texts[which];
  if (round % 2 == 0) t.words.push_back(33);
  else t.words.pop_back();
}

void ours_one_leaf(benchmark::State& state) {
  const TreeDesc& d = tree_for(static_cast<int>(state.range(0)));
  OursTree t(d);
  // The first full layout is done before timing, so the loop measures only repeated layouts.
  t.compute();
  std::size_t round = 0;
  for (auto _ : state) {
    // Halving the round keeps a leaf for two rounds: 0 and 1 use leaf 0, 2 and 3 use 7919 modulo
    // the number of text leaves. The changes are thus spread over the tree.
    const std::size_t k = (round / 2 * 7919) % d.text_leaves.size();
    change_text(t.texts, static_cast<std::size_t>(d.nodes[d.text_leaves[k]].text), round++);
    // The text lives outside the engine, which cannot see the change unless the leaf is marked.
    t.tree.mark_dirty(t.ids[static_cast<std::size_t>(d.text_leaves[k])]);
    t.compute();
  }
  state.SetLabel(kShapes[state.range(0)].name);
}

#ifdef BENCH_LAYOUT_WITH_YOGA
void yoga_one_leaf(benchmark::State& state) {
  const TreeDesc& d = tree_for(static_cast<int>(state.range(0)));
  YogaTree t(d);
  t.compute();
  std::size_t round = 0;
  for (auto _ : state) {
    // The same leaf sequence as in ours_one_leaf, so both engines handle identical changes.
    const std::size_t k = (round / 2 * 7919) % d.text_leaves.size();
    change_text(t.texts, static_cast<std::size_t>(d.nodes[d.text_leaves[k]].text), round++);
    // Yoga accepts this only for leaves with a measure function, which is what text_leaves lists.
    YGNodeMarkDirty(t.nodes[static_cast<std::size_t>(d.text_leaves[k])]);
    t.compute();
  }
  state.SetLabel(kShapes[state.range(0)].name);
}
#endif

void shapes(benchmark::internal::Benchmark* b) {
  // The argument becomes the last part of the benchmark's name, as in "ours/cold/0".
  // RatioReporter::table looks results up by these names, so names, arguments and the microsecond
  // unit must stay in step with it.
  for (int i = 0; i < 3; ++i) b->Arg(i);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(cold<OursTree>)->Name("ours/cold")->Apply(shapes);
BENCHMARK(ours_one_leaf)->Name("ours/one_leaf")->Apply(shapes);
#ifdef BENCH_LAYOUT_WITH_YOGA
BENCHMARK(cold<YogaTree>)->Name("yoga/cold")->Apply(shapes);
BENCHMARK(yoga_one_leaf)->Name("yoga/one_leaf")->Apply(shapes);
#endif

// Keeps each run's time per iteration so that the ratio table can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Keeps the usual console output; the times are collected in addition.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.iterations > 0)
        times_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  // Pairs the engines' results by name. A row without our result is left out, and one without
  // Yoga's, as in a build without it, gets dashes. The ratio is ours divided by Yoga's: 50 against
  // 200 prints 0.25, so below 1 ours is faster.
  void table() const {
    std::printf("\n%-8s %-9s %14s %14s %8s\n", "tree", "mode", "ours (us)", "yoga (us)",
                "ratio");
    for (const char* mode : {"cold", "one_leaf"}) {
      for (int i = 0; i < 3; ++i) {
        const std::string suffix = std::string(mode) + "/" + std::to_string(i);
        const auto ours = times_.find("ours/" + suffix);
        const auto yoga = times_.find("yoga/" + suffix);
        if (ours == times_.end()) continue;
        if (yoga == times_.end()) {
          std::printf("%-8s %-9s %14.1f %14s %8s\n", kShapes[i].name, mode, ours->second, "-",
                      "-");
        } else {
          std::printf("%-8s %-9s %14.1f %14.1f %8.2f\n", kShapes[i].name, mode, ours->second,
                      yoga->second, ours->second / yoga->second);
        }
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so whatever remains is a mistake and ends the
  // program before a long run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Has to follow the run, which fills the reporter's times.
  reporter.table();
  benchmark::Shutdown();
  return 0;
}
