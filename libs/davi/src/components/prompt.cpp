/*
 * Draws a modal prompt inside the window and reports which answer was clicked. The builder
 * function creates the renderer entity, subscribes to its answer event and moves the focus to it;
 * a click emits the answer's index, and the subscription passes that on, removes the prompt and
 * gives the focus back. The index follows the order of the actions passed in, so it must stay the
 * same from the buttons to the receiver.
 */
#include "davi/components/prompt.h"

#include <memory>
#include <utility>

#include "davi/components/div.h"

namespace davi::prompt::prompt_builder {

using components::div;
using element::AnyElement;
using geometry::px;
using geometry::rems;

AnyElement FallbackPromptRenderer::render(window::Window&, app::Context<FallbackPromptRenderer>& cx) {
  // The single child of each justify_around row ends up centred, a pattern used for the message,
  // the detail, the labels and the box itself.
  auto box = div()
                 .cursor(style::CursorStyle::Arrow)
                 .track_focus(focus_)
                 .w(rems(18))
                 .bg(color::hsla(0, 0, 1, 1))
                 .rounded(rems(0.5f))
                 .overflow_hidden()
                 .p(rems(0.75f))
                 .child(div().w_full().flex().flex_row().justify_around().child(
                     div().overflow_hidden().child(xstd::SharedString::copy_of(message_))));
  if (detail_) {
    box.push_child(element::into_any_element(div()
                                   .w_full()
                                   .flex()
                                   .flex_row()
                                   .justify_around()
                                   .text_size(rems(0.875f))
                                   .mb(rems(0.5f))
                                   .child(div().child(xstd::SharedString::copy_of(*detail_)))));
  }
  // The position i serves both as the button's element id, distinct among the buttons, and as the
  // reported answer.
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    box.push_child(element::into_any_element(
        div()
            .id(window::ElementId::integer(i))
            .flex()
            .flex_row()
            .justify_around()
            .border(px(1))
            .border_color(color::hsla(0, 0, 0.2f, 0.5f))
            .mt(rems(0.25f))
            .rounded(rems(0.125f))
            .cursor_pointer()
            .text_size(rems(0.875f))
            .child(actions_[i].label)
            .on_click([self = cx.weak_entity(), i](const components::ClickEvent&, window::Window&,
                                                   app::App& app) {
              // The handler holds a weak handle, so it does not keep the renderer alive, and a
              // click after the renderer is gone does nothing.
              if (auto renderer = self.upgrade())
                app.update(*renderer, [&](FallbackPromptRenderer&, app::Context<FallbackPromptRenderer>& cx) {
                  cx.emit(PromptAnswered{i});
                });
            })));
  }
  // Two absolute layers fill the window: a translucent grey one, and over it one that centres the
  // box both ways. The later child lies on top, so their order matters.
  return element::into_any_element(
      div()
          .size_full()
          .child(div().size_full().absolute().top(px(0)).left(px(0)).bg(color::hsla(0, 0, 0.5f, 0.6f)))
          .child(div().size_full().absolute().top(px(0)).left(px(0)).flex().flex_col().justify_around().child(
              div().w_full().flex().flex_row().justify_around().child(std::move(box)))));
}

element::AnyView fallback_prompt_renderer(platform::PromptSeverity level, std::string_view message,
                                          std::optional<std::string_view> detail,
                                          std::span<const platform::PromptAnswer> actions,
                                          scheduler::OneshotSender<std::size_t> answer,
                                          window::Window& window, app::App& app) {
  // The renderer outlives this call, so the message, detail and actions are copied out of the
  // caller's views.
  std::optional<std::string> detail_text;
  if (detail) detail_text.emplace(*detail);
  auto renderer = app.new_entity_value(FallbackPromptRenderer(
      level, std::string(message), std::move(detail_text),
      std::vector<platform::PromptAnswer>(actions.begin(), actions.end()), app.focus_handle()));

  // Read before the prompt takes the focus below, otherwise the prompt itself would be remembered.
  // It stays empty when nothing was focused or the handle cannot be upgraded.
  std::optional<window::FocusHandle> previous;
  if (auto focused = window.focused()) previous = window::FocusHandle::upgrade(*focused, app.focus_map());

  app.subscribe<PromptAnswered>(
         renderer,
         [sender = std::optional<scheduler::OneshotSender<std::size_t>>(std::move(answer)),
          handle = window.handle(), previous = std::move(previous)](
             const app::Entity<FallbackPromptRenderer>&, const PromptAnswered& answered,
             app::App& app) mutable {
           // Answered at most once: the sender goes with the first answer.
           if (!sender) return;
           std::move(*sender).send(answered.index);
           // Moving out of the optional leaves it engaged, so the reset is what makes a second
           // answer return early.
           sender.reset();
           (void)app.update_window(handle, [&](window::Window& window, app::App& app) {
             window.remove_prompt();
             // The prompt is removed first, then the focus returns to where it was.
             if (previous) window.focus(*previous, app);
           });
         })
      .detach();

  window.focus(renderer.read(app).focus_handle(), app);
  return element::view_of(renderer);
}

}  // namespace davi::prompt::prompt_builder
