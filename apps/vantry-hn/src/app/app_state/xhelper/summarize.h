#pragma once
// The two summaries of an open story: each adds the user's label and an empty assistant message
// to the conversation, sends one request to the selected provider on the network runtime and
// streams the answer's text into the assistant message, one notified update per piece.
//
// The story summary first downloads the page the story links to: only http and https, at most
// kMaxPageRedirects redirects, at most kMaxPageBytes, and only text content types. A page that
// fails those, or cannot be fetched, is left out with a WARN record; the summary goes on without
// it and nothing is shown.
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

inline constexpr std::uint32_t kMaxPageRedirects = 10;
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

// Whether a Content-Type names text a model can read: text/*, or an XML, XHTML or JSON type.
bool is_text_content_type(std::string_view content_type);

}  // namespace vantry_hn::app::app_state::xhelper
