/*
 * Defines one empty struct per command, grouped in a namespace per component, and then lists them
 * all in AllActions for code that has to go through the types at compile time. One macro produces
 * both the type and its name, and it is undefined again after the last group so that it does not
 * leak into includers. The list is separate and written by hand, so a new action has to be added
 * in two places: under its component and in AllActions. Leaving out the second still compiles, but
 * the type is then missing from whatever is built from the list.
 */
#pragma once
// The commands the components react to: 65 unit action types, each registered under its name
// ("text_input::SelectDown") at program load, before the registry is built. A unit action carries
// no data: two values of one type are equal and `build` ignores whatever JSON it is given.
//
// The registration nodes live in the same object as `headless::xinit`, so a program that
// initialises the library has all of them registered.

#include <string_view>

#include "davi/action/action.h"

// NS goes only into the string and does not open a namespace, so it has to repeat the enclosing
// one by hand. For (text_input, SelectDown) the literals "text_input", "::" and "SelectDown" join
// into "text_input::SelectDown". A wrong NS would still compile and give the type a name that
// disagrees with its C++ scope. The struct passes itself to ActionBase, so the base can tell the
// actions apart by type and reach kName. Renaming a struct also changes its string, and with it
// any text that refers to the action by name.
#define HEADLESS_UNIT_ACTION(NS, NAME)                                    \
  struct NAME final : ::davi::action::ActionBase<NAME> {                  \
    static constexpr std::string_view kName = #NS "::" #NAME;             \
  };

namespace headless::text_input {
// Ten of the twelve movements, Up to EndLine, have a Select counterpart; PageUp and PageDown have
// none. The word and line movements also have a Delete form, so StartWord goes with
// SelectStartWord and DeleteStartWord.
HEADLESS_UNIT_ACTION(text_input, Up)
HEADLESS_UNIT_ACTION(text_input, Down)
HEADLESS_UNIT_ACTION(text_input, Left)
HEADLESS_UNIT_ACTION(text_input, Right)
HEADLESS_UNIT_ACTION(text_input, PageUp)
HEADLESS_UNIT_ACTION(text_input, PageDown)
HEADLESS_UNIT_ACTION(text_input, Home)
HEADLESS_UNIT_ACTION(text_input, End)
HEADLESS_UNIT_ACTION(text_input, StartWord)
HEADLESS_UNIT_ACTION(text_input, EndWord)
HEADLESS_UNIT_ACTION(text_input, StartLine)
HEADLESS_UNIT_ACTION(text_input, EndLine)
HEADLESS_UNIT_ACTION(text_input, SelectUp)
HEADLESS_UNIT_ACTION(text_input, SelectDown)
HEADLESS_UNIT_ACTION(text_input, SelectLeft)
HEADLESS_UNIT_ACTION(text_input, SelectRight)
HEADLESS_UNIT_ACTION(text_input, SelectHome)
HEADLESS_UNIT_ACTION(text_input, SelectEnd)
HEADLESS_UNIT_ACTION(text_input, SelectStartWord)
HEADLESS_UNIT_ACTION(text_input, SelectEndWord)
HEADLESS_UNIT_ACTION(text_input, SelectStartLine)
HEADLESS_UNIT_ACTION(text_input, SelectEndLine)
HEADLESS_UNIT_ACTION(text_input, SelectAll)
HEADLESS_UNIT_ACTION(text_input, Backspace)
HEADLESS_UNIT_ACTION(text_input, Delete)
HEADLESS_UNIT_ACTION(text_input, DeleteStartWord)
HEADLESS_UNIT_ACTION(text_input, DeleteEndWord)
HEADLESS_UNIT_ACTION(text_input, DeleteStartLine)
HEADLESS_UNIT_ACTION(text_input, DeleteEndLine)
HEADLESS_UNIT_ACTION(text_input, Cut)
HEADLESS_UNIT_ACTION(text_input, Copy)
HEADLESS_UNIT_ACTION(text_input, Paste)
HEADLESS_UNIT_ACTION(text_input, Undo)
HEADLESS_UNIT_ACTION(text_input, Redo)
HEADLESS_UNIT_ACTION(text_input, Enter)
HEADLESS_UNIT_ACTION(text_input, ShiftEnter)
HEADLESS_UNIT_ACTION(text_input, SecondaryEnter)
HEADLESS_UNIT_ACTION(text_input, ShowCharacterPalette)
HEADLESS_UNIT_ACTION(text_input, TextChanged)
}  // namespace headless::text_input

namespace headless::select {
// SelectFirst, SelectLast, SelectNext and SelectPrevious appear again in menu and tree. The
// namespace keeps them apart, both as types and in kName: "select::SelectNext" is not
// "menu::SelectNext".
HEADLESS_UNIT_ACTION(select, SelectFirst)
HEADLESS_UNIT_ACTION(select, SelectLast)
HEADLESS_UNIT_ACTION(select, SelectNext)
HEADLESS_UNIT_ACTION(select, SelectPrevious)
HEADLESS_UNIT_ACTION(select, Cancel)
}  // namespace headless::select

namespace headless::rich_text {
// A different type from text_input::Copy, so a handler for one does not receive the other through
// its type.
HEADLESS_UNIT_ACTION(rich_text, Copy)
HEADLESS_UNIT_ACTION(rich_text, CopyRichText)
}  // namespace headless::rich_text

namespace headless::menu {
HEADLESS_UNIT_ACTION(menu, SelectFirst)
HEADLESS_UNIT_ACTION(menu, SelectLast)
HEADLESS_UNIT_ACTION(menu, SelectNext)
HEADLESS_UNIT_ACTION(menu, SelectPrevious)
HEADLESS_UNIT_ACTION(menu, Cancel)
}  // namespace headless::menu

namespace headless::tree {
// Unlike select and menu, this group has no Cancel; it has Expand, Collapse and Confirm instead.
HEADLESS_UNIT_ACTION(tree, SelectFirst)
HEADLESS_UNIT_ACTION(tree, SelectLast)
HEADLESS_UNIT_ACTION(tree, SelectNext)
HEADLESS_UNIT_ACTION(tree, SelectPrevious)
HEADLESS_UNIT_ACTION(tree, Expand)
HEADLESS_UNIT_ACTION(tree, Collapse)
HEADLESS_UNIT_ACTION(tree, Confirm)
}  // namespace headless::tree

namespace headless::dialog_content {
HEADLESS_UNIT_ACTION(dialog_content, Cancel)
}  // namespace headless::dialog_content

namespace headless::drawer_content {
// Shares no type with dialog_content::Cancel. Cancel exists in five groups, so code outside them
// has to qualify it.
HEADLESS_UNIT_ACTION(drawer_content, Cancel)
}  // namespace headless::drawer_content

namespace headless::table {
// Rows and columns have separate actions, so the names carry a Row or Column suffix that the
// one-dimensional groups do without.
HEADLESS_UNIT_ACTION(table, SelectNextRow)
HEADLESS_UNIT_ACTION(table, SelectPreviousRow)
HEADLESS_UNIT_ACTION(table, SelectNextColumn)
HEADLESS_UNIT_ACTION(table, SelectPreviousColumn)
HEADLESS_UNIT_ACTION(table, Cancel)
}  // namespace headless::table

#undef HEADLESS_UNIT_ACTION

namespace headless {
// Every action type of the library, as the arguments of `List`.
template <template <typename...> class List>
using AllActions = List<
text_input::Up,
    text_input::Down,
    text_input::Left,
    text_input::Right,
    text_input::PageUp,
    text_input::PageDown,
    text_input::Home,
    text_input::End,
    text_input::StartWord,
    text_input::EndWord,
    text_input::StartLine,
    text_input::EndLine,
    text_input::SelectUp,
    text_input::SelectDown,
    text_input::SelectLeft,
    text_input::SelectRight,
    text_input::SelectHome,
    text_input::SelectEnd,
    text_input::SelectStartWord,
    text_input::SelectEndWord,
    text_input::SelectStartLine,
    text_input::SelectEndLine,
    text_input::SelectAll,
    text_input::Backspace,
    text_input::Delete,
    text_input::DeleteStartWord,
    text_input::DeleteEndWord,
    text_input::DeleteStartLine,
    text_input::DeleteEndLine,
    text_input::Cut,
    text_input::Copy,
    text_input::Paste,
    text_input::Undo,
    text_input::Redo,
    text_input::Enter,
    text_input::ShiftEnter,
    text_input::SecondaryEnter,
    text_input::ShowCharacterPalette,
    text_input::TextChanged,
    select::SelectFirst,
    select::SelectLast,
    select::SelectNext,
    select::SelectPrevious,
    select::Cancel,
    rich_text::Copy,
    rich_text::CopyRichText,
    menu::SelectFirst,
    menu::SelectLast,
    menu::SelectNext,
    menu::SelectPrevious,
    menu::Cancel,
    tree::SelectFirst,
    tree::SelectLast,
    tree::SelectNext,
    tree::SelectPrevious,
    tree::Expand,
    tree::Collapse,
    tree::Confirm,
    dialog_content::Cancel,
    drawer_content::Cancel,
    table::SelectNextRow,
    table::SelectPreviousRow,
    table::SelectNextColumn,
    table::SelectPreviousColumn,
    table::Cancel>;
}  // namespace headless
