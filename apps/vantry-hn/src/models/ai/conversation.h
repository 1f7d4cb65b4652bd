#pragma once
// The AI conversation the summaries write into: one Conversation per application (id 0), its
// messages appended and never removed, so a message's id is its index in the list.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "davi/app/app.h"
#include "xstd/shared_string.h"

namespace vantry_hn::models::ai {

namespace message {

enum class MessageRole : std::uint8_t { User, Assistant };
std::string_view debug_name(MessageRole role);  // "User", "Assistant"

struct Message {
  std::uint64_t id = 0;
  std::uint64_t conversation_id = 0;
  MessageRole role = MessageRole::User;
  std::optional<xstd::SharedString> content;  // absent until an assistant message gets text
};

}  // namespace message

namespace conversation {

using MessageList = std::vector<davi::app::Entity<message::Message>>;

struct Conversation {
  davi::app::Entity<MessageList> messages;
  std::uint64_t id = 0;
};

// Appends a user message holding `label` and an empty assistant message, notifies the
// conversation and answers the assistant message's id.
std::uint64_t add_exchange(davi::app::App& app, const davi::app::Entity<Conversation>& conversation,
                           xstd::SharedString label);

// The first message of the conversation whose id is `id`, if any.
std::optional<davi::app::Entity<message::Message>> find_message(
    davi::app::App& app, const davi::app::Entity<Conversation>& conversation, std::uint64_t id);

// Appends `text` to the message's content (the text itself when it had none) and notifies it.
void append_text(davi::app::App& app, const davi::app::Entity<message::Message>& message,
                 std::string_view text);

}  // namespace conversation

}  // namespace vantry_hn::models::ai
