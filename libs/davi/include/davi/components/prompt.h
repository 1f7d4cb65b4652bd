#pragma once
// The framework's own prompt (FallbackPromptRenderer): drawn by a window whose platform shows no
// dialog and no App prompt builder is installed (see window/prompt.h).
//
// [Creation] fallback_prompt_renderer makes the renderer entity (a new focus handle of its own),
//   remembers the element focused before, subscribes to the renderer's answer and focuses the
//   renderer. On the answer (the chosen action's position) it sends the position once through
//   the channel, removes the window's prompt and moves the focus back to the element focused
//   before, if any. A window gone by then makes the update answer "window is released", which
//   nobody reports.
// [Look] A translucent backdrop (hsla 0, 0, 0.5, 0.6) over the whole window; centred on it a
//   white box 18 rem wide (radius 0.5 rem, padding 0.75 rem, arrow cursor, tracking the
//   renderer's focus) with the message, the detail (0.875 rem text, 0.5 rem below it) when
//   there is one, and one bordered button per action in the given order (element id Integer
//   of its position; pointing hand). The level does not change the look.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "davi/app/app.h"
#include "davi/element/element.h"
#include "davi/platform/prompt.h"
#include "scheduler/oneshot.h"

namespace davi::prompt::prompt_builder {

// The renderer's one event: the chosen action's position.
struct PromptAnswered {
  std::size_t index = 0;
};

class FallbackPromptRenderer {
 public:
  FallbackPromptRenderer(platform::PromptSeverity level, std::string message,
                         std::optional<std::string> detail,
                         std::vector<platform::PromptAnswer> actions, window::FocusHandle focus)
      : level_(level),
        message_(std::move(message)),
        detail_(std::move(detail)),
        actions_(std::move(actions)),
        focus_(std::move(focus)) {}

  element::AnyElement render(window::Window& window, app::Context<FallbackPromptRenderer>& cx);

  platform::PromptSeverity level() const { return level_; }
  const std::string& message() const { return message_; }
  const std::optional<std::string>& detail() const { return detail_; }
  const std::vector<platform::PromptAnswer>& actions() const { return actions_; }
  const window::FocusHandle& focus_handle() const { return focus_; }

 private:
  platform::PromptSeverity level_;
  std::string message_;
  std::optional<std::string> detail_;
  std::vector<platform::PromptAnswer> actions_;
  window::FocusHandle focus_;
};

// The default prompt builder (window::PromptBuilder's shape).
element::AnyView fallback_prompt_renderer(platform::PromptSeverity level, std::string_view message,
                                          std::optional<std::string_view> detail,
                                          std::span<const platform::PromptAnswer> actions,
                                          scheduler::OneshotSender<std::size_t> answer,
                                          window::Window& window, app::App& app);

}  // namespace davi::prompt::prompt_builder
