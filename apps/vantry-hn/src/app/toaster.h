#pragma once
// The main window's toasts as state: what the flows want the user to see, in the order they
// asked. The window draws and dismisses them; the flows only append.

#include <cstdint>
#include <string_view>
#include <vector>

#include "davi/app/app.h"
#include "xstd/shared_string.h"

namespace vantry_hn::app::toaster {

enum class ToastKind : std::uint8_t { Info, Error };

struct Toast {
  ToastKind kind = ToastKind::Info;
  xstd::SharedString text;
  friend bool operator==(const Toast&, const Toast&) = default;
};

struct Toaster {
  std::vector<Toast> toasts;
};

// Appends a toast and notifies the toaster's observers.
void show_toast(davi::app::App& app, const davi::app::Entity<Toaster>& toaster, ToastKind kind,
                std::string_view text);

}  // namespace vantry_hn::app::toaster
