/*
 * Changes the toaster's list inside entity updates, so observers hear of it: showing appends,
 * while dismissing marks entries and leaves them in place.
 */
#include "app/toaster.h"

namespace vantry_hn::app::toaster {

std::string error_text(const xstd::Error& error) { return error.to_string(); }

void show_toast(davi::app::App& app, const davi::app::Entity<Toaster>& toaster, ToastKind kind,
                std::string_view text) {
  toaster.update(app, [&](Toaster& t, davi::app::Context<Toaster>& cx) {
    t.toasts.push_back(Toast{kind, xstd::SharedString::copy_of(text)});
    cx.notify();
  });
}

// Compares the whole text. Toasts already dismissed are passed over, so repeating a call notifies
// nobody.
void dismiss_toasts(davi::app::App& app, const davi::app::Entity<Toaster>& toaster, std::string_view text) {
  toaster.update(app, [&](Toaster& t, davi::app::Context<Toaster>& cx) {
    bool changed = false;
    for (Toast& toast : t.toasts) {
      if (toast.dismissed || toast.text.view() != text) continue;
      toast.dismissed = true;
      changed = true;
    }
    if (changed) cx.notify();
  });
}

}  // namespace vantry_hn::app::toaster
