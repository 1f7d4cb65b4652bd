/*
 * Turns the layout, border, cursor and grid types of a style into debug text appended to the
 * caller's string. Plain enums share one path: the value becomes an index into a name table given
 * at the call, and an index past the table prints a question mark. Grid types build on each other,
 * from placement to range, and shadows are printed as records with named fields.
 */
#include "davi/style/style.h"

#include <array>
#include <string_view>

#include "style/names.h"

namespace davi::style {

namespace {

using detail::append_name;

// N is taken from the table and not from the enum, so the compiler doesn't notice when the two
// drift apart. Inserting an enumerator in the middle shifts the names of those after it.
template <typename E, std::size_t N>
void name_of(std::string& out, E value, const std::array<std::string_view, N>& names) {
  append_name(out, names, static_cast<std::size_t>(value));
}

}  // namespace

void debug_fmt(std::string& out, Display v) {
  name_of(out, v, std::array<std::string_view, 4>{"Block", "Flex", "Grid", "None"});
}
void debug_fmt(std::string& out, Visibility v) {
  name_of(out, v, std::array<std::string_view, 2>{"Visible", "Hidden"});
}
void debug_fmt(std::string& out, Overflow v) {
  name_of(out, v, std::array<std::string_view, 4>{"Visible", "Clip", "Hidden", "Scroll"});
}
void debug_fmt(std::string& out, Position v) {
  name_of(out, v, std::array<std::string_view, 2>{"Relative", "Absolute"});
}
void debug_fmt(std::string& out, AlignItems v) {
  // This table and the AlignContent one match only up to Center at 4. Position 5 is Baseline here
  // and Stretch there, so they can't be shared.
  name_of(out, v, std::array<std::string_view, 7>{"Start", "End", "FlexStart", "FlexEnd",
                                                  "Center", "Baseline", "Stretch"});
}
void debug_fmt(std::string& out, AlignContent v) {
  name_of(out, v,
          std::array<std::string_view, 9>{"Start", "End", "FlexStart", "FlexEnd", "Center",
                                          "Stretch", "SpaceBetween", "SpaceEvenly",
                                          "SpaceAround"});
}
void debug_fmt(std::string& out, FlexDirection v) {
  name_of(out, v, std::array<std::string_view, 4>{"Row", "Column", "RowReverse", "ColumnReverse"});
}
void debug_fmt(std::string& out, FlexWrap v) {
  name_of(out, v, std::array<std::string_view, 3>{"NoWrap", "Wrap", "WrapReverse"});
}
void debug_fmt(std::string& out, BorderStyle v) {
  name_of(out, v, std::array<std::string_view, 2>{"Solid", "Dashed"});
}
void debug_fmt(std::string& out, GridMinSize v) {
  name_of(out, v, std::array<std::string_view, 3>{"Zero", "MinContent", "MaxContent"});
}
void debug_fmt(std::string& out, CursorStyle v) {
  // The size is written out, so change it together with the list. With too few names the last
  // slots are empty and print nothing, and with too many the code doesn't compile.
  name_of(out, v,
          std::array<std::string_view, 22>{
              "Arrow", "IBeam", "Crosshair", "ClosedHand", "OpenHand", "PointingHand",
              "ResizeLeft", "ResizeRight", "ResizeLeftRight", "ResizeUp", "ResizeDown",
              "ResizeUpDown", "ResizeUpLeftDownRight", "ResizeUpRightDownLeft", "ResizeColumn",
              "ResizeRow", "IBeamCursorForVerticalLayout", "OperationNotAllowed", "DragLink",
              "DragCopy", "ContextualMenu", "None"});
}

// Line and Span print their number and return. Auto carries none and leaves the switch, as would a
// kind outside the three cases.
void debug_fmt(std::string& out, const GridPlacement& v) {
  switch (v.kind) {
    case GridPlacement::Kind::Line:
      fmt::format_to(std::back_inserter(out), "Line({})", v.line);
      return;
    case GridPlacement::Kind::Span:
      fmt::format_to(std::back_inserter(out), "Span({})", v.span);
      return;
    case GridPlacement::Kind::Auto:
      break;
  }
  out += "Auto";
}

void debug_fmt(std::string& out, const GridTemplate& v) {
  DebugStruct(out, "GridTemplate").field("repeat", v.repeat).field("min_size", v.min_size).finish();
}

// Joins both ends with two dots, for example Line(1)..Span(2).
void debug_fmt(std::string& out, const GridRange& v) {
  debug_fmt(out, v.start);
  out += "..";
  debug_fmt(out, v.end);
}

void debug_fmt(std::string& out, const GridLocation& v) {
  DebugStruct(out, "GridLocation").field("row", v.row).field("column", v.column).finish();
}

void debug_fmt(std::string& out, const BoxShadow& v) {
  DebugStruct(out, "BoxShadow")
      .field("blur_radius", v.blur_radius)
      .field("color", v.color)
      .field("inset", v.inset)
      .field("offset", v.offset)
      .field("spread_radius", v.spread_radius)
      .finish();
}

}  // namespace davi::style
