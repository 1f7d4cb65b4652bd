#pragma once
// The line layout of written records:
//
//    ERROR crates/xlog/src/log.cpp:42 [61] request_failed api_url=https://… status=503
//
// level name right-aligned in 6 columns (coloured when the output wants colour, the padding
// inside the colour), file (from after the first "/crates/"; empty when absent), ":", line (0
// when absent), whole seconds since the layout's first line in brackets, message, then " key=value"
// for each field in order.
//
// Safe form: the message, keys and values may carry remote text, so control characters (C0
// including ESC/CR/LF/TAB, DEL, C1) and bytes that are not valid UTF-8 are written as escapes
// ("\n", "\r", "\t", "\x1b", "\u{9b}"). A record can then neither forge a second line nor
// recolour the terminal. Everything else, backslashes included, is written as is.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "xlog/log.h"

namespace xlog {

enum class Colour : bool { off, on };

// "TRACE" … "FATAL4".
std::string_view severity_name(Severity severity);

class Layout {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Wall clock; the start time is shared by every such layout in the process.
  Layout();
  // `clock` replaces the wall clock; this layout (and its copies) take their own start time
  // from it at their first line.
  explicit Layout(Clock clock);

  // Appends the line, without a line break, to `out`.
  void format(const Record& record, Colour colour, std::string& out) const;
  std::string format(const Record& record, Colour colour) const;

 private:
  struct Start;
  Clock clock_;  // null: the wall clock
  std::shared_ptr<Start> start_;
};

}  // namespace xlog

// Its debug text is its name: a layout has no state worth showing.
template <>
struct fmt::formatter<xlog::Layout> : fmt::formatter<std::string_view> {
  auto format(const xlog::Layout&, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format("Layout", ctx);
  }
};
