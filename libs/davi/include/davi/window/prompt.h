#pragma once
// Prompts a window draws itself: a question above everything else in the window, answered by
// the index of the chosen answer through a one-shot channel.
//
// Window::prompt asks the App's prompt builder when one is installed (taken out of the App for
// the call), else the native window's dialog, and when the native window has none, the
// framework's fallback prompt (davi/components/prompt.h). A prompt asked for while another is
// being built stops the program ("internal error: entered unreachable code: Re-entrant window
// prompting is not supported by ZARE"). The window draws its prompt from the next draw on, as
// the overlay (no drag preview, no tooltip meanwhile); a new prompt replaces the one shown.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "davi/element/view.h"
#include "davi/platform/prompt.h"
#include "scheduler/oneshot.h"
#include "xstd/unique_function.h"

namespace davi::app {
class App;
}

namespace davi::window {

class Window;

// Builds the prompt's view; the answer goes through the sender.
using PromptBuilder = xstd::UniqueFunction<element::AnyView(
    platform::PromptSeverity level, std::string_view message, std::optional<std::string_view> detail,
    std::span<const platform::PromptAnswer> answers, scheduler::OneshotSender<std::size_t> answer,
    Window& window, app::App& app)>;

// Installs a prompt built by `builder` (the fallback prompt when null) as the window's prompt.
scheduler::OneshotReceiver<std::size_t> window_prompt(Window& window, PromptBuilder* builder,
                                                      platform::PromptSeverity level,
                                                      std::string_view message,
                                                      std::optional<std::string_view> detail,
                                                      std::span<const platform::PromptAnswer> answers,
                                                      app::App& app);

}  // namespace davi::window
