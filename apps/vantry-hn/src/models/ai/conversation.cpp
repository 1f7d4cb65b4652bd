/*
 * Edits a conversation whose list and messages are each an entity of the App. add_exchange writes
 * a question and its empty answer together and hands back the answer's id; find_message turns that
 * id into the message entity, and append_text adds to its content. A changed entity is notified
 * inside its own update callback.
 */
#include "models/ai/conversation.h"

#include <string>
#include <utility>

namespace vantry_hn::models::ai {

std::string_view message::debug_name(MessageRole role) {
  return role == MessageRole::User ? "User" : "Assistant";
}

namespace conversation {

using davi::app::App;
using davi::app::Context;
using message::Message;
using message::MessageRole;

std::uint64_t add_exchange(App& app, const davi::app::Entity<Conversation>& conversation,
                           xstd::SharedString label) {
  return conversation.update(app, [&](Conversation& c, Context<Conversation>& cx) {
    // The ids come from the list's length before the two pushes: with 4 messages stored, the user
    // message gets 4, the assistant message 5, and 5 is answered.
    const std::uint64_t n = c.messages.read(app).size();
    auto user = app.new_entity_value(Message{n, c.id, MessageRole::User, std::move(label)});
    auto assistant = app.new_entity_value(Message{n + 1, c.id, MessageRole::Assistant, {}});
    c.messages.update(app, [&](MessageList& list, Context<MessageList>& list_cx) {
      list.push_back(std::move(user));
      list.push_back(std::move(assistant));
      list_cx.notify();
    });
    // The list is an entity of its own with its own notify above; this one is for the conversation
    // holding it.
    cx.notify();
    return n + 1;
  });
}

std::optional<davi::app::Entity<Message>> find_message(
    App& app, const davi::app::Entity<Conversation>& conversation, std::uint64_t id) {
  const MessageList& list = conversation.read(app).messages.read(app);
  for (const auto& m : list) {
    if (m.read(app).id == id) return m;
  }
  return std::nullopt;
}

void append_text(App& app, const davi::app::Entity<Message>& message, std::string_view text) {
  message.update(app, [&](Message& m, Context<Message>& cx) {
    std::string joined = m.content ? std::string(m.content->view()) : std::string();
    joined += text;
    // The whole text is copied again at each call, so the cost of an append grows with the content
    // already there.
    m.content = xstd::SharedString::copy_of(joined);
    cx.notify();
  });
}

}  // namespace conversation

}  // namespace vantry_hn::models::ai
