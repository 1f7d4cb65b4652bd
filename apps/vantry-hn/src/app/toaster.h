#pragma once
// The main window's toasts as state: what the flows want the user to see, in the order they
// asked. The window draws them; the flows append, and dismiss those that no longer hold.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "davi/app/app.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace vantry_hn::app::toaster {

enum class ToastKind : std::uint8_t { Info, Error };

struct Toast {
  ToastKind kind = ToastKind::Info;
  xstd::SharedString text;
  bool dismissed = false;  // what it said no longer holds; the window takes it away
  friend bool operator==(const Toast&, const Toast&) = default;
};

struct Toaster {
  std::vector<Toast> toasts;
};

// An error as a toast says it: the message and each cause's, on one line ("outer: inner"). A
// toast shows three lines at most, too few for the multi-line report.
std::string error_text(const xstd::Error& error);

// Appends a toast and notifies the toaster's observers.
void show_toast(davi::app::App& app, const davi::app::Entity<Toaster>& toaster, ToastKind kind,
                std::string_view text);

// Marks every toast saying `text` dismissed (notifying when there was one).
void dismiss_toasts(davi::app::App& app, const davi::app::Entity<Toaster>& toaster, std::string_view text);

}  // namespace vantry_hn::app::toaster
