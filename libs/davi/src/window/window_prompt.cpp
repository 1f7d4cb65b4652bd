/*
 * Shows a prompt for a window and returns a receiver on which the answer arrives later.
 * Window::prompt picks who renders it: the builder installed in the App first, then the native
 * window if it has prompts of its own, and otherwise a fallback view. The first and last go
 * through window_prompt, which stores the view in the window for the overlay pass to draw. Only
 * one prompt may be under construction at a time across the App.
 */
#include "davi/app/app.h"
#include "davi/components/prompt.h"
#include "davi/platform/native_window.h"
#include "davi/window/prompt.h"
#include "davi/window/window.h"

namespace davi::window {

scheduler::OneshotReceiver<std::size_t> window_prompt(Window& window, PromptBuilder* builder,
                                                      platform::PromptSeverity level,
                                                      std::string_view message,
                                                      std::optional<std::string_view> detail,
                                                      std::span<const platform::PromptAnswer> answers,
                                                      App& app) {
  // The sending half goes to whoever builds the view, the receiving half to the caller, so the
  // view must keep the sender until there is an answer.
  auto [sender, receiver] = scheduler::oneshot_channel<std::size_t>();
  element::AnyView view =
      builder ? (*builder)(level, message, detail, answers, std::move(sender), window, app)
              : prompt::prompt_builder::fallback_prompt_renderer(level, message, detail, answers,
                                                                 std::move(sender), window, app);
  window.set_prompt(std::move(view));
  return std::move(receiver);
}

scheduler::OneshotReceiver<std::size_t> Window::prompt(platform::PromptSeverity level,
                                                       std::string_view message,
                                                       std::optional<std::string_view> detail,
                                                       std::span<const platform::PromptAnswer> answers,
                                                       App& app) {
  if (app.building_prompt_)
    xstd::fatal(
        "internal error: entered unreachable code: Re-entrant window prompting is not supported by "
        "ZARE");
  app.building_prompt_ = true;
  // Clears the flag on every return path below, whichever renderer is used.
  struct Done {
    App& app;
    ~Done() { app.building_prompt_ = false; }
  } done{app};

  if (app.prompt_builder_) {
    // Out of the App while it builds; back afterwards unless a new one was installed meanwhile.
    std::optional<PromptBuilder> builder = std::move(app.prompt_builder_);
    // A moved-from optional still counts as engaged; without this reset the check after building
    // would never put the builder back.
    app.prompt_builder_.reset();
    auto receiver = window_prompt(*this, &*builder, level, message, detail, answers, app);
    if (!app.prompt_builder_) app.prompt_builder_ = std::move(builder);
    return receiver;
  }
  if (native_ && native_->has_native_prompt()) return native_->prompt(level, message, detail, answers);
  return window_prompt(*this, nullptr, level, message, detail, answers, app);
}

}  // namespace davi::window
