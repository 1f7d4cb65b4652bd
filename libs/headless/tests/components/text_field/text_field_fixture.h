/*
 * Drives one text field in a simulated window through the same routes a user's input takes, and
 * reads back the result. The root view rebuilds the field's props for each frame, while text,
 * caret and selection live in a renderer entity created once, so edits outlast redraws. Input goes
 * in through the native window, as dispatched actions or directly into the renderer, and most of
 * these helpers redraw afterwards because layout values come from the last frame. Raw calls on
 * native() and advance() leave the redraw to the test. Keys, typing and actions need the field
 * focused first.
 */
#pragma once
// A 200 x 100 window of the test platform showing one TextField over a renderer the test holds,
// focused on request. The test text system gives every character 8 px at the default 16 px
// font, and lines 26 px (1.618 em, rounded).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/element/element.h"
#include "davi/scene/scene.h"
#include "davi/test/test_platform.h"
#include "headless/components/text_field/text_field.h"
#include "headless/components/text_input/text_input_state.h"
#include "scheduler/scheduler.h"
#include "text/text_cursor/xstate.h"
#include "text/text_selection/text_selection_like.h"

namespace headless::testing {

using davi::app::App;
using davi::element::AnyElement;
using davi::geometry::px;
using davi::window::Window;
using headless::components::text_field::TextField;
using headless::components::text_input::TextInputProps;
using headless::components::text_input::TextInputRenderer;

// Holds at the default font size. Tests derive positions from it: 40 characters are 320 px wide.
inline constexpr float kCharWidth = 8;
inline constexpr float kLineHeight = 26;

// A view that hands rendering to a stored function, so the fixture can build the tree from its own
// members.
struct FieldRoot {
  std::function<AnyElement(Window&, App&)> build;
  AnyElement render(Window& window, davi::app::Context<FieldRoot>& cx) { return build(window, cx.app()); }
};

// The root view's function captures `this`, so a FieldWindow must stay where it was constructed: a
// copy or a move would leave the view reading the old object.
struct FieldWindow {
  // The application is built from the platform, so the platform comes first. The entities come
  // after the application and are therefore destroyed before it.
  std::shared_ptr<davi::test::TestPlatform> platform = davi::test::TestPlatform::create();
  davi::app::Application app = davi::app::Application::create(platform);
  davi::app::Entity<FieldRoot> root;
  davi::app::Entity<TextInputRenderer> renderer;
  std::optional<davi::window::FocusHandle> focus;
  davi::window::WindowHandle handle;
  // Called for the props of every render, after the fixture's own (id, focus handle, default).
  std::function<void(TextInputProps&)> configure;
  // Passed with each render, yet it does not overwrite edits, because the current text is kept in
  // the renderer.
  std::string default_value;

  explicit FieldWindow(std::string initial = {}, std::function<void(TextInputProps&)> config = {})
      : configure(std::move(config)), default_value(std::move(initial)) {
    handle = app.update([&](App& app) {
      focus = app.focus_handle();
      // Created outside the render function; made inside it, the text, caret and selection would
      // start afresh with each frame.
      renderer = app.new_entity<TextInputRenderer>([](davi::app::Context<TextInputRenderer>& cx) {
        return TextInputRenderer(::text::text_cursor::new_text_cursor_state(),
                                 ::text::text_selection::new_text_selection_state(), cx.app());
      });
      root = app.new_entity_value(FieldRoot{[this](Window&, App&) {
        TextInputProps props;
        props.interactivity.emplace();
        props.interactivity->element_id = davi::window::ElementId::name(xstd::SharedString::from_static("field"));
        props.focus_handle = *focus;
        props.default_value = xstd::SharedString::copy_of(default_value);
        // Runs after the fixture's own props are set, so a test can replace any of them.
        if (configure) configure(props);
        return davi::element::into_any_element(
            davi::components::div().size_full().child(TextField(std::move(props), renderer)));
      }});
      davi::platform::WindowParams params;
      params.bounds = {{px(0), px(0)}, {px(200), px(100)}};
      return app
          .open_native_window(davi::app::type_id<FieldRoot>(), params,
                              [&](Window& w, App&) { w.set_root_view(davi::element::view_of(root)); })
          .value();
    });
    // Draws a frame before the test starts, so line boxes and bounds can be read at once.
    redraw();
  }

  davi::test::TestWindow& native() { return *platform->window(handle); }
  template <typename F>
  decltype(auto) with_window(F&& f) {
    return app.update([&](App& app) -> decltype(auto) { return f(*app.window(handle.id), app); });
  }
  void redraw() {
    with_window([](Window& w, App&) { w.refresh(); });
  }
  void focus_field() {
    with_window([&](Window& w, App& app) { w.focus(*focus, app); });
    redraw();
  }
  // Dispatches the action itself without going through key bindings, so it works without any keys
  // being bound.
  void act(const davi::action::Action& action) {
    with_window([&](Window& w, App& app) { w.dispatch_action(action, app); });
    redraw();
  }
  // Goes through the platform's input handler, which a field registers while it is focused;
  // without focus the text is dropped.
  void type(std::string_view text) {
    native().simulate_text_input(text);
    redraw();
  }
  // Moves the virtual clock and runs the work that became due. It does not redraw.
  void advance(scheduler::Duration by) {
    platform->advance_clock(by);
    platform->run_until_parked();
  }
  template <typename F>
  decltype(auto) read(F&& f) {
    return app.update([&](App& app) -> decltype(auto) { return f(renderer.read(app)); });
  }
  // Changes the renderer directly, past actions and input handler, for states that are awkward to
  // reach by keys.
  template <typename F>
  void edit(F&& f) {
    app.update([&](App& app) {
      renderer.update(app, [&](TextInputRenderer& r, davi::app::Context<TextInputRenderer>&) { f(r); });
    });
    redraw();
  }
  std::string text() {
    return read([](const TextInputRenderer& r) { return std::string(r.text().view()); });
  }
  std::size_t cursor() {
    return read([](const TextInputRenderer& r) { return r.cursor_offset(); });
  }
  // Byte offsets with the lower one first, whichever way the selection was made; nullopt when
  // nothing is selected.
  std::optional<std::pair<std::size_t, std::size_t>> selection() {
    return read([](const TextInputRenderer& r) { return ::text::text_selection::selection_range(r.text_selection); });
  }
  // Puts the caret at `offset` without a selection.
  void place_caret(std::size_t offset) {
    app.update([&](App& app) {
      renderer.update(app, [&](TextInputRenderer& r, davi::app::Context<TextInputRenderer>& cx) { r.move_to(offset, cx); });
    });
    redraw();
  }
  std::string dump() {
    return with_window([](Window& w, App&) { return davi::scene::scene_dump(w.rendered_frame().scene); });
  }
  // Window point over byte offset `column` (ASCII text) of the first line.
  static davi::geometry::Point<davi::geometry::Pixels> at(float column, float line = 0) {
    // One pixel right of the character's left edge, so that rounding picks `column` itself, and 10
    // px down, well inside a 26 px line.
    return {px(column * kCharWidth + 1), px(line * kLineHeight + 10)};
  }
};

}  // namespace headless::testing
