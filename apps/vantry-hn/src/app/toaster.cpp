#include "app/toaster.h"

namespace vantry_hn::app::toaster {

void show_toast(davi::app::App& app, const davi::app::Entity<Toaster>& toaster, ToastKind kind,
                std::string_view text) {
  toaster.update(app, [&](Toaster& t, davi::app::Context<Toaster>& cx) {
    t.toasts.push_back(Toast{kind, xstd::SharedString::copy_of(text)});
    cx.notify();
  });
}

}  // namespace vantry_hn::app::toaster
