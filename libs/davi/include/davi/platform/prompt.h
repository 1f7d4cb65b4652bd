#pragma once
// A modal question a window asks through the platform: severity, text and the answers offered.

#include <cstdint>
#include <string>

#include "xstd/shared_string.h"

namespace davi::platform {

// 0 Info, 1 Warning, 2 Critical; the dialog is titled and iconed after it.
enum class PromptSeverity : std::uint8_t { Info = 0, Warning = 1, Critical = 2 };

struct PromptAnswer {
  enum class Kind : std::uint8_t { Confirm = 0, Cancel = 1, Custom = 2 };
  Kind kind = Kind::Custom;
  xstd::SharedString label;

  static PromptAnswer confirm(xstd::SharedString label) { return {Kind::Confirm, std::move(label)}; }
  static PromptAnswer cancel(xstd::SharedString label) { return {Kind::Cancel, std::move(label)}; }
  static PromptAnswer custom(xstd::SharedString label) { return {Kind::Custom, std::move(label)}; }
  friend bool operator==(const PromptAnswer&, const PromptAnswer&) = default;
};

// "Info", "Warning", "Critical".
const char* prompt_title(PromptSeverity severity) noexcept;

}  // namespace davi::platform
