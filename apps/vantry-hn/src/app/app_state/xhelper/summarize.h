#pragma once
// The two summaries of an open story: each adds the user's label and an empty assistant message
// to the conversation (from a main-thread task, after the click handler returns), sends one
// request to the selected provider on the network runtime and streams the answer's text into the
// assistant message, one notified update per piece.
//
// The story summary first downloads the page the story links to: only http and https, redirects
// followed up to the client's own cap, at most kMaxPageBytes, whatever the status and the
// Content-Type, used when it is valid UTF-8 (text read before a failed read too). A page left out
// gets a WARN record; the summary goes on without it and nothing is shown.
//
// Failures the user should see are error toasts; the API key never appears in one nor in a log
// line. A stream that fails after text arrived keeps the text. Every summary streams to its end
// whatever the user opens meanwhile, several at once each into its own message; the program's
// end drops those still running.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/provider/provider_model.h"
#include "app/toaster.h"
#include "davi/app/app.h"
#include "models/ai/conversation.h"
#include "models/hn/story.h"
#include "windows/hn_window/xstate/hn_window_state.h"

namespace vantry_hn::app::app_state::xhelper {

inline constexpr std::size_t kMaxPageBytes = std::size_t{5} << 20;

inline constexpr std::string_view kStoryNotLoaded = "Story is not loaded yet";
inline constexpr std::string_view kStoryNotReady = "Story is not ready yet";
inline constexpr std::string_view kNoModel = "Enter your OpenAI API key to use AI summary features";

// What the story row's buttons capture when it is drawn.
struct SummaryContext {
  std::optional<::ai::provider::ProviderModel> ai_selection;
  davi::app::Entity<app::toaster::Toaster> toaster;
  davi::app::Entity<std::optional<models::hn::story::Story>> story;
  davi::app::Entity<models::ai::conversation::Conversation> conversation;
  davi::app::Entity<windows::hn_window::xstate::HNWindowState> window_state;
};

namespace summarize_comments {
void summarize_comments(const SummaryContext& context, davi::app::App& app);
}
namespace summarize_story {
void summarize_story(const SummaryContext& context, davi::app::App& app);
}

// `text` with every occurrence of `secret` replaced by "[redacted]" (an empty secret: unchanged).
std::string redact(std::string_view text, std::string_view secret);

}  // namespace vantry_hn::app::app_state::xhelper
