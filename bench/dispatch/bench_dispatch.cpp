// Keystroke dispatch against keymaps of 20 and 2,000 bindings, with the focus 20 key contexts
// deep: DispatchTree::dispatch_key for a bound keystroke (its binding fires) and for an unbound
// one. Each binding has its own keystroke and a predicate naming one of the 20 contexts (binding
// i: context "Ctx" + i % 20), the shape of a real keymap. The goal is a 2,000-binding keymap at
// most 3x the 20-binding one: the keymap is indexed by first keystroke, so a query looks only at
// bindings that can match.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "davi/window/dispatch_tree.h"

namespace {

using davi::keymap::KeyBinding;
using davi::keymap::KeyContext;
using davi::keymap::Keystroke;

struct Command final : davi::action::ActionBase<Command> {
  static constexpr std::string_view kName = "bench::Command";
  explicit Command(int n = 0) : index(n) {}
  friend bool operator==(const Command& a, const Command& b) { return a.index == b.index; }
  int index;
};

constexpr int kContexts = 20;

// The i-th distinct keystroke text: a key under one of 32 modifier combinations.
std::string keystroke_text(int i) {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (char c = 'a'; c <= 'z'; ++c) k.emplace_back(1, c);
    for (char c = '0'; c <= '9'; ++c) k.emplace_back(1, c);
    for (int f = 1; f <= 24; ++f) k.push_back("f" + std::to_string(f));
    for (const char* n : {"enter", "tab", "space", "escape", "backspace", "delete", "home", "end",
                          "pageup", "pagedown", "up", "down", "left", "right", "insert"})
      k.emplace_back(n);
    return k;
  }();
  static const char* const kModifiers[] = {"ctrl-", "alt-", "shift-", "win-", "fn-"};
  const int key = i % static_cast<int>(keys.size());
  const int combo = i / static_cast<int>(keys.size());
  std::string text;
  for (int m = 0; m < 5; ++m)
    if (combo & (1 << m)) text += kModifiers[m];
  return text + keys[static_cast<std::size_t>(key)];
}

struct Setup {
  explicit Setup(int bindings) {
    auto keymap = std::make_shared<davi::keymap::KeymapCell>();
    std::vector<KeyBinding> list;
    for (int i = 0; i < bindings; ++i)
      list.push_back(KeyBinding::make(keystroke_text(i), std::make_unique<Command>(i),
                                      "Ctx" + std::to_string(i % kContexts)));
    keymap->borrow_mut()->add_bindings(std::move(list));
    tree.set_keymap(keymap);
    for (int depth = 0; depth < kContexts; ++depth) {
      tree.push_node();
      tree.set_key_context(KeyContext::parse("Ctx" + std::to_string(depth)));
    }
    path = tree.dispatch_path(*tree.active_node());
  }
  davi::window::DispatchTree tree;
  davi::window::DispatchPath path;
};

Keystroke parse(const std::string& text) { return *davi::keymap::parse_keystroke(text); }

void BM_DispatchBoundKeystroke(benchmark::State& state) {
  const int bindings = static_cast<int>(state.range(0));
  Setup setup(bindings);
  // Bound in the outermost context, so the rank search walks the whole stack.
  const Keystroke keystroke = parse(keystroke_text(bindings - kContexts));
  for (auto _ : state) {
    auto result = setup.tree.dispatch_key({}, keystroke, setup.path);
    if (result.bindings.size() != 1) state.SkipWithError("the binding did not fire");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_DispatchBoundKeystroke)->Arg(20)->Arg(2000);

void BM_DispatchUnboundKeystroke(benchmark::State& state) {
  Setup setup(static_cast<int>(state.range(0)));
  const Keystroke keystroke = parse("ctrl-alt-shift-win-fn-insert");
  for (auto _ : state) {
    auto result = setup.tree.dispatch_key({}, keystroke, setup.path);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_DispatchUnboundKeystroke)->Arg(20)->Arg(2000);

}  // namespace

BENCHMARK_MAIN();
