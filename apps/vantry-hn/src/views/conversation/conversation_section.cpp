/*
 * Renders the conversation as a scrolling column, picking an element per message by its role. A
 * message is read from its entity at each render and the snapshot is moved into the element; an
 * assistant element also gets the entity, because it watches it for streamed text. The rich text
 * renderer and that observation live in the window's element state under keys made from the
 * message id, so they carry over from frame to frame although the elements themselves are used up
 * by rendering.
 */
#include "views/conversation/conversation_section.h"

#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "app/xhelper/xtext.h"
#include "davi/window/element_state_entity.h"
#include "headless/components/rich_text/xrenderer.h"
#include "headless/components/scroll_area/scroll_area.h"
#include "rich-text/convert.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/rich_text/rich_text.h"
#include "xlog/log.h"

namespace vantry_hn::views::conversation {

namespace {

constexpr xlog::Target kAssistantLog{"vantry_hn::views::conversation::assistant_message"};

using davi::app::App;
using davi::app::Entity;
using davi::components::Div;
using davi::components::div;
using davi::element::AnyElement;
using davi::element::into_any_element;
using davi::geometry::DefiniteLength;
using davi::geometry::Length;
using davi::geometry::px;
using davi::geometry::rems;
using davi::window::ElementId;
using davi::window::Window;
using headless::components::rich_text::RichTextRenderer;
using models::ai::message::MessageRole;

// Renders a missing content as None and a present one as Some("..."), so an empty answer can be
// told from one that has not begun. The {:?} form escapes quotes and line breaks, which keeps a
// multi-line answer in one log line.
std::string debug_form(const Message& m) {
  std::string content = "None";
  if (m.content) content = fmt::format("Some({:?})", std::string(m.content->view()));
  return fmt::format("Message {{ id: {}, conversation_id: {}, role: {}, content: {} }}", m.id, m.conversation_id,
                     models::ai::message::debug_name(m.role), content);
}

// Messages are built in a loop on the same source lines, so a source location could not tell them
// apart. The message id can, and it ties the element state to the message even if its place in the
// list changes.
Div with_message_id(std::uint64_t id) {
  Div d = div();
  d.interactivity.element_id = ElementId::integer(id);
  return d;
}

// The global id of `name` under the message element, whose id is on top of the stack while the
// message renders inside it.
davi::window::UniqueElementId child_key(Window& window, const ElementId& message_id, const char* name) {
  // The push is there just to compute the key. It must be matched by the pop before anything else
  // is rendered, or later ids would be nested under this name.
  window.push_element_id(ElementId::named_child(message_id, xstd::SharedString::from_static(name)));
  davi::window::UniqueElementId key = window.unique_element_id();
  window.pop_element_id();
  return key;
}

// Reparses the whole answer into the renderer; the message's own notification redraws.
void store_markup(App& app, const Entity<Message>& message, const Entity<RichTextRenderer>& renderer) {
  const Message& m = message.read(app);
  if (xlog::level_enabled(xlog::Level::debug))
    kAssistantLog.debug("markdown={}", m.content ? m.content->view() : std::string_view());
  // Without content the renderer keeps what it had, so nothing is parsed until the first piece
  // arrives.
  if (!m.content) return;
  // The text and the markup list are made from this one value, so they describe the same state of
  // the answer.
  const xstd::SharedString text = *m.content;
  ::rich_text::RichTextMarkup markup;
  markup.text = text;
  markup.rich_text_markups = ::rich_text::markdown(text.view());
  renderer.update(app, [&](RichTextRenderer& r, auto&) { r.set_markup(std::move(markup)); });
}

}  // namespace

AnyElement ConversationSection::render(Window&, App&) && {
  Div base = std::move(base_);
  // These sizes come after the caller's styles in base_ and so override them, while settings such
  // as the flex grow and shrink from main_area remain.
  return into_any_element(std::move(base).w_full().h_full().flex().flex_col().child(MessagesSection(conversation_)));
}

AnyElement MessagesSection::render(Window&, App& app) && {
  // Reading each entity records it for this window: any notification of them redraws it.
  const Conversation& conversation = conversation_.read(app);
  const models::ai::conversation::MessageList handles = conversation.messages.read(app);

  Div column = div()
                   .flex()
                   .flex_col()
                   .gap(DefiniteLength(rems(1.25F)))
                   .py(DefiniteLength(rems(3)))
                   .px(DefiniteLength(rems(0.75F)));
  for (const Entity<Message>& handle : handles) {
    // A snapshot for this frame, which can be moved into the element without touching the entity.
    // The role is tested before the move.
    Message message = handle.read(app);
    if (message.role == MessageRole::Assistant) {
      column.push_child(into_any_element(AssistantMessage(handle, std::move(message)).w_full()));
    } else {
      column.push_child(into_any_element(UserMessage(std::move(message)).w_full()));
    }
  }
  if (handles.empty()) {
    Div hint = div()
                   .w_full()
                   .p(DefiniteLength(rems(1)))
                   .flex()
                   .flex_col()
                   .gap(DefiniteLength(rems(0.5F)))
                   .opacity(0.5F)
                   .child(kPlaceholderLines[0])
                   .child(kPlaceholderLines[1]);
    hint.style().text.text_align = davi::style::TextAlign::Center;
    column.push_child(into_any_element(std::move(hint)));
  }
  // Comes from the place where the section was built, so the scroll area has the same id at each
  // render and its state can be found again.
  const ElementId id = ElementId::code_location(where_);
  Div base = std::move(base_);
  return into_any_element(
      std::move(base).size_full().child(headless::components::scroll_area::ScrollArea::with_id(id).child(std::move(column))));
}

// message_ is declared before base_ and so is initialised first; base_ can then read the id from
// it after the parameter was moved from. Swapping the two members would read an id not yet set.
UserMessage::UserMessage(Message message) : message_(std::move(message)), base_(with_message_id(message_.id)) {}

AnyElement UserMessage::render(Window&, App& app) && {
  const theme::Theme& theme = theme::global_theme(app);
  // The width limit is a share of the parent: in a 600 px column a bubble ends at 420 px at the
  // latest.
  Div bubble = div()
                   .flex()
                   .flex_row()
                   .justify_end()
                   .max_w(Length(davi::geometry::relative(0.7F)))
                   .rounded(rems(1))
                   .py(DefiniteLength(rems(0.5F)))
                   .px(DefiniteLength(rems(1)))
                   .bg(davi::style::Background(theme.muted_scale().step(3)));
  // One line, cut where the bubble ends: wrapped lines would never reach the cut.
  bubble.style().text.white_space = davi::style::WhiteSpace::Nowrap;
  bubble.style().text.text_overflow =
      davi::style::TextOverflow{davi::style::TextOverflow::Kind::Truncate, xstd::SharedString::from_static("…")};
  // A message without content still gives a bubble, made of padding alone.
  if (message_.content) bubble.push_child(into_any_element(vantry_hn::app::xhelper::shown_text(*message_.content)));
  Div base = std::move(base_);
  return into_any_element(std::move(base)
                              .group(xstd::SharedString::from_static("Message"))
                              .flex()
                              .flex_col()
                              .w_full()
                              .items_end()
                              .gap(DefiniteLength(davi::geometry::px(theme.space[0])))
                              .child(std::move(bubble)));
}

AssistantMessage::AssistantMessage(Entity<Message> entity, Message message)
    : entity_(std::move(entity)), message_(std::move(message)), base_(with_message_id(message_.id)) {}

AnyElement AssistantMessage::render(Window& window, App& app) && {
  // The constructor set this id, which makes the dereference valid. It is taken before base_ is
  // moved away at the end.
  const ElementId id = *base_.interactivity.element_id;
  const davi::window::UniqueElementId renderer_key = child_key(window, id, "rich_text_renderer_entity");
  const davi::window::UniqueElementId subscription_key = child_key(window, id, "message_subscription");

  // The factory runs when no renderer is stored under the key yet; later frames get the same
  // entity, and with it the markup already parsed.
  const Entity<RichTextRenderer> renderer = davi::window::element_state_entity<RichTextRenderer>(
      window, renderer_key, app, [](auto&) { return RichTextRenderer{}; });
  // The state is handed in and must be handed back: returning it in the pair keeps the observation
  // for the next frame. The 0 is the call's own result, which nobody uses here.
  window.with_element_state<std::shared_ptr<davi::app::Subscription>>(
      subscription_key, [&](std::optional<std::shared_ptr<davi::app::Subscription>> kept, Window&) {
        if (!kept) {
          // Subscribing once per stored state matters, since a new observation in each frame would
          // reparse the answer several times per piece. The handler holds the message and renderer
          // entities themselves, not this element, which is gone after the frame.
          kept = std::make_shared<davi::app::Subscription>(
              app.observe(entity_, [message = entity_, renderer](App& app) {
                store_markup(app, message, renderer);
                return true;
              }));
        }
        return std::pair{0, std::move(*kept)};
      });
  if (xlog::level_enabled(xlog::Level::debug)) kAssistantLog.debug("message={}", debug_form(message_));

  const theme::Theme& theme = theme::global_theme(app);
  Div body = div()
                 .flex()
                 .flex_col()
                 .w_full()
                 .py(DefiniteLength(rems(0.5F)))
                 .px(DefiniteLength(rems(1)))
                 .gap(DefiniteLength(davi::geometry::px(theme.space[0])));
  // A word or address wider than the pane breaks where it must.
  body.style().text.overflow_wrap = davi::style::OverflowWrap::WrapBreakWord;
  // An answer that has not begun adds no rich text, though the padded body is there already.
  if (message_.content) {
    body.push_child(into_any_element(
        vantry_ui::components::rich_text::RichText("RichText", *message_.content).renderer(renderer)));
  }
  Div base = std::move(base_);
  return into_any_element(std::move(base).w_full().child(std::move(body)));
}

}  // namespace vantry_hn::views::conversation
