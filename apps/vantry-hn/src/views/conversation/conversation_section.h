#pragma once
// The AI conversation pane: the requests as right-aligned bubbles and the answers as rich text
// that grows while a summary streams in; a two-line hint while the conversation is empty.
//
//   ConversationSection   full size, flex column; the caller refines its style
//     MessagesSection     a scroll area over one column of messages (or the hint)
//       UserMessage       a bubble of plain text, at most 70 % wide, cut with "…"
//       AssistantMessage  the content as Markdown rich text ("RichText"), nothing while empty
//
// [Streaming] Each assistant message keeps, as element state named after its element id, a
// RichTextRenderer ("rich_text_renderer_entity") and an observation of its Message
// ("message_subscription"). Every notification of the message (one per streamed piece) reparses
// the whole content into the renderer in the same flush; frames only lay out the stored markup.
// Both go with the element state when the message stops rendering (the pane toggled off), so a
// pane opened again starts with a fresh renderer and loses the selection.
//
// The pane reports nothing itself: a failed summary is the summary's toast, and the text that
// arrived before the failure stays. Records are DEBUG: "message=", "markdown=". Main thread only.

#include <source_location>

#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/element/element.h"
#include "models/ai/conversation.h"

namespace vantry_hn::views::conversation {

using models::ai::conversation::Conversation;
using models::ai::message::Message;

inline constexpr const char* kPlaceholderLines[2] = {
    "AI-generated summary will be displayed here.",
    "You can use these summary features in any story.",
};

class ConversationSection : public davi::components::Styled<ConversationSection> {
 public:
  explicit ConversationSection(davi::app::Entity<Conversation> conversation)
      : conversation_(std::move(conversation)) {}

  davi::style::StyleRefinement& style() { return base_.style(); }
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;

 private:
  davi::app::Entity<Conversation> conversation_;
  davi::components::Div base_;
};

// The scrolling message column; its scroll area is named after the caller's source location.
class MessagesSection : public davi::components::Styled<MessagesSection> {
 public:
  explicit MessagesSection(davi::app::Entity<Conversation> conversation,
                           std::source_location where = std::source_location::current())
      : conversation_(std::move(conversation)), where_(where) {}

  davi::style::StyleRefinement& style() { return base_.style(); }
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;

 private:
  davi::app::Entity<Conversation> conversation_;
  std::source_location where_;
  davi::components::Div base_;
};

class UserMessage : public davi::components::Styled<UserMessage> {
 public:
  explicit UserMessage(Message message);

  davi::style::StyleRefinement& style() { return base_.style(); }
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;

 private:
  Message message_;
  davi::components::Div base_;
};

class AssistantMessage : public davi::components::Styled<AssistantMessage> {
 public:
  AssistantMessage(davi::app::Entity<Message> entity, Message message);

  davi::style::StyleRefinement& style() { return base_.style(); }
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;

 private:
  davi::app::Entity<Message> entity_;
  Message message_;
  davi::components::Div base_;
};

}  // namespace vantry_hn::views::conversation
