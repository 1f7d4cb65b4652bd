/*
 * Sets up an app's keyboard handling and the default globals for the select, popover and resizer
 * components. The work comes in two stages: a namespace-scope object registers the action types
 * while the program loads, and later the caller hands in its app to have the keymap filled. Each
 * group of bindings is built as an ordered vector and passed on whole, and order counts, because a
 * later binding wins over an earlier one for the same keystroke and context.
 */
#include "headless/xinit.h"

#include <memory>
#include <string_view>
#include <vector>

#include "davi/app/app.h"
#include "davi/keymap/keymap.h"
#include "headless/actions.h"
#include "headless/components/popover/popover_elements.h"
#include "headless/components/resizer/resizer.h"
#include "headless/components/select/select_content.h"
#include "xlog/log.h"

namespace headless {
namespace {

inline constexpr xlog::Target kLog{"headless::xinit"};

// One registration node per action type, pushed on the framework's list at load time. They sit
// in this object so that linking `xinit` links them too.
template <typename... A>
struct RegistrationNodes {
  // The pack expands to one node per type, each holding the address of that type's own
  // registration. The array takes its length from the pack, so the list of types must not be
  // empty.
  davi::action::RegistrationNode nodes[sizeof...(A)]{
      davi::action::RegistrationNode{&davi::action::registration_of<A>}...};
};
// Nothing reads this object by name: constructing it is the whole effect, so it must stay even
// though it looks unused.
const AllActions<RegistrationNodes> kRegistrationNodes;

using davi::keymap::KeyBinding;

// The action is built by its default constructor, so only types that have one can be bound here.
// Without a context argument the binding is made with an empty one, as for "tab".
template <typename A>
KeyBinding binding(std::string_view keystrokes, std::string_view context = {}) {
  return KeyBinding::make(keystrokes, std::make_unique<A>(), context);
}

std::vector<KeyBinding> focus_bindings() {
  std::vector<KeyBinding> b;
  b.push_back(binding<davi::focus_tab::Tab>("tab"));
  b.push_back(binding<davi::focus_tab::ShiftTab>("shift-tab"));
  return b;
}

// Several keystrokes may lead to one action: "home" and "ctrl-home" both make Home.
std::vector<KeyBinding> text_input_bindings() {
  using namespace text_input;
  constexpr std::string_view c = "TextInput";
  std::vector<KeyBinding> b;
  b.push_back(binding<Up>("up", c));
  b.push_back(binding<Down>("down", c));
  b.push_back(binding<PageUp>("pageup", c));
  b.push_back(binding<PageDown>("pagedown", c));
  b.push_back(binding<Left>("left", c));
  b.push_back(binding<Right>("right", c));
  b.push_back(binding<Home>("home", c));
  b.push_back(binding<End>("end", c));
  b.push_back(binding<StartWord>("ctrl-left", c));
  b.push_back(binding<EndWord>("ctrl-right", c));
  b.push_back(binding<Home>("ctrl-home", c));
  b.push_back(binding<End>("ctrl-end", c));
  b.push_back(binding<SelectLeft>("shift-left", c));
  b.push_back(binding<SelectRight>("shift-right", c));
  b.push_back(binding<SelectUp>("shift-up", c));
  b.push_back(binding<SelectDown>("shift-down", c));
  b.push_back(binding<SelectHome>("shift-home", c));
  b.push_back(binding<SelectEnd>("shift-end", c));
  b.push_back(binding<SelectStartWord>("ctrl-shift-left", c));
  b.push_back(binding<SelectEndWord>("ctrl-shift-right", c));
  b.push_back(binding<SelectHome>("ctrl-shift-home", c));
  b.push_back(binding<SelectEnd>("ctrl-shift-end", c));
  b.push_back(binding<SelectAll>("ctrl-a", c));
  b.push_back(binding<Copy>("cmd-c", c));
  b.push_back(binding<Copy>("ctrl-c", c));
  b.push_back(binding<Cut>("ctrl-x", c));
  b.push_back(binding<Paste>("ctrl-v", c));
  b.push_back(binding<Undo>("ctrl-z", c));
  b.push_back(binding<Redo>("ctrl-y", c));
  b.push_back(binding<Backspace>("backspace", c));
  b.push_back(binding<Backspace>("shift-backspace", c));
  b.push_back(binding<Backspace>("ctrl-backspace", c));
  b.push_back(binding<Delete>("delete", c));
  b.push_back(binding<Delete>("shift-delete", c));
  b.push_back(binding<Delete>("ctrl-delete", c));
  // Bound a second time on purpose: the later binding wins, the earlier one stays in the keymap.
  b.push_back(binding<DeleteStartWord>("ctrl-backspace", c));
  // Must stay below the Delete binding for "ctrl-delete"; moved above it, the key would go back to
  // plain Delete.
  b.push_back(binding<DeleteEndWord>("ctrl-delete", c));
  b.push_back(binding<ShiftEnter>("shift-enter", c));
  b.push_back(binding<SecondaryEnter>("secondary-enter", c));
  return b;
}

// "ctrl-c" is bound for text inputs too, with a different Copy type; the context keeps the two
// apart.
std::vector<KeyBinding> rich_text_bindings() {
  std::vector<KeyBinding> b;
  b.push_back(binding<rich_text::Copy>("ctrl-c", "RichText"));
  b.push_back(binding<rich_text::CopyRichText>("ctrl-shift-c", "RichText"));
  return b;
}

std::vector<KeyBinding> select_bindings() {
  std::vector<KeyBinding> b;
  b.push_back(binding<select::SelectPrevious>("up", "SelectContent"));
  b.push_back(binding<select::SelectNext>("down", "SelectContent"));
  b.push_back(binding<select::Cancel>("escape", "SelectContent"));
  return b;
}

std::vector<KeyBinding> menu_bindings() {
  std::vector<KeyBinding> b;
  b.push_back(binding<menu::SelectPrevious>("up", "MenuContent"));
  b.push_back(binding<menu::SelectNext>("down", "MenuContent"));
  b.push_back(binding<menu::Cancel>("escape", "MenuContent"));
  return b;
}

// The using directive is local because the select and menu groups have actions with the same
// names, such as SelectNext.
std::vector<KeyBinding> tree_bindings() {
  using namespace tree;
  constexpr std::string_view c = "Tree";
  std::vector<KeyBinding> b;
  b.push_back(binding<SelectPrevious>("up", c));
  b.push_back(binding<SelectNext>("down", c));
  b.push_back(binding<Expand>("right", c));
  b.push_back(binding<Collapse>("left", c));
  b.push_back(binding<SelectFirst>("home", c));
  b.push_back(binding<SelectLast>("end", c));
  b.push_back(binding<Confirm>("enter", c));
  b.push_back(binding<Confirm>("space", c));
  return b;
}

}  // namespace

// No keystroke is repeated between groups under one context, so the groups' relative order decides
// no conflict at present.
void xinit(davi::app::App& app) {
  app.bind_keys(focus_bindings());
  app.bind_keys(text_input_bindings());
  app.bind_keys(rich_text_bindings());
  app.bind_keys(select_bindings());
  app.set_global(components::select::SelectElements{});
  app.bind_keys(menu_bindings());
  app.set_global(components::popover::PopoverElements::defaults());
  app.set_global(components::resizer::ResizerComponents::defaults());
  app.bind_keys(tree_bindings());
  kLog.debug("headless is initialized");
}

}  // namespace headless
