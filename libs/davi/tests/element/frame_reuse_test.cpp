// What a cached view carries across frames in which it is not drawn again: the text-input
// handler of a focused input inside it, and the lines its text was shaped into.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "davi/test/blocks.h"

namespace davi::element {
namespace {

using testing::Scripted;
using testing::ViewWindow;

// Appends whatever is typed to `typed`.
struct RecordingHandler final : platform::TextInputHandler {
  // Shared with the test, which reads the text after the handler itself has been handed over to
  // the window.
  std::shared_ptr<std::string> typed;
  explicit RecordingHandler(std::shared_ptr<std::string> t) : typed(std::move(t)) {}
  // Ignores the range and appends, so the string shows the order and the number of the calls.
  void replace_text_in_range(std::optional<platform::Utf16Range>, std::string_view text) override {
    *typed += text;
  }
  // Text still being composed is dropped; only committed text reaches `typed`.
  void replace_and_mark_text_in_range(std::optional<platform::Utf16Range>, std::string_view,
                                      std::optional<platform::Utf16Range>) override {}
  std::optional<platform::SelectedTextRange> selected_text_range() override { return std::nullopt; }
  std::optional<Bounds<Pixels>> bounds_for_range(platform::Utf16Range) override { return std::nullopt; }
  bool accepts_text_input() override { return true; }
};

// A focusable leaf that takes text input while focused, as a text field does.
struct InputLeaf {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;
  // Used for both the focus in prepaint and the input handler in paint; the two must name the same
  // handle for typing to follow the focus.
  window::FocusHandle handle;
  std::shared_ptr<std::string> typed;
  // The leaf has no id of its own, and none of its phases uses the one passed in.
  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, std::monostate> request_layout(const std::optional<UniqueElementId>&,
                                                     Window& window, App& app) {
    return {window.request_layout(style::Style{}, {}, app), {}};
  }
  std::monostate prepaint(const std::optional<UniqueElementId>&, Bounds<Pixels>, std::monostate&,
                          Window& window, App&) {
    // Runs only when the leaf is really prepainted. On a reused frame it is not called, yet the
    // focus path must still hold this handle, which the test checks by its size of 1.
    window.set_focus_handle(handle);
    return {};
  }
  void paint(const std::optional<UniqueElementId>&, Bounds<Pixels>, std::monostate&, std::monostate&,
             Window& window, App&) {
    // Each paint makes a new handler and gives its ownership to the window. All of them write to
    // the same string, so it does not matter which frame's handler receives the text.
    window.handle_input(handle, std::make_unique<RecordingHandler>(typed));
  }
};

TEST(FrameReuse, TypingReachesAFocusedInputInsideACachedViewAcrossReusedFrames) {
  struct Fixture {
    // Reached through the shared fixture because the closures are made before the entity exists.
    // The setup callback fills it, and has to do so before the root is first built, since that
    // build dereferences it.
    app::Entity<Scripted> field;
    std::optional<window::FocusHandle> handle;
  };
  auto f = std::make_shared<Fixture>();
  auto typed = std::make_shared<std::string>();
  ViewWindow w(
      [f](Window&, App&) {
        style::StyleRefinement cache_style;
        cache_style.size.width = geometry::Length(geometry::DefiniteLength(geometry::px(50)));
        cache_style.size.height = geometry::Length(geometry::DefiniteLength(geometry::px(20)));
        testing::Block root;
        return AnyElement::make(std::move(root).child(into_any_element(view_of(f->field).cached(cache_style))));
      },
      [f, typed](App& app) {
        // Set before the entity is created, because the field's build function dereferences the
        // handle.
        f->handle = app.focus_handle();
        f->field = app.new_entity_value(Scripted{[f, typed](Window&, App&) {
          return AnyElement::make(InputLeaf{*f->handle, typed});
        }});
      });
  // Focus is moved and a frame drawn before the render count is read, so that any render these two
  // cause is part of the baseline.
  w.with_window([&](Window& window, App& app) { window.focus(*f->handle, app); });
  w.native().simulate_request_frame();
  auto field_renders = [&] { return w.app.update([&](App& app) { return f->field.read(app).renders; }); };
  const int rendered = field_renders();
  std::string expected;
  // Three rounds, because the first reused frame follows one that really rendered the field, while
  // the later ones must carry the handler on from a frame that was itself reused.
  for (const char* key : {"a", "b", "c"}) {
    // The root draws again; the field's view is reused, not rendered.
    w.app.update([&](App& app) { app.notify(w.root.id()); });
    w.native().simulate_request_frame();
    ASSERT_TRUE(w.native().simulate_text_input(key)) << "no input handler after a reused frame";
    // Grows as "a", "ab", "abc", so comparing the whole string also catches a key that is
    // delivered twice.
    expected += key;
    EXPECT_EQ(*typed, expected);
    EXPECT_EQ(w.with_window([](Window& window, App&) { return window.rendered_frame().focus_path().size(); }),
              1u);
  }
  // An unchanged count proves that the frames above were reused; had the field rendered, it would
  // simply have registered its handler anew.
  EXPECT_EQ(field_renders(), rendered);
  // Focus elsewhere: the next frame registers no handler, and the platform has none.
  w.with_window([](Window& window, App&) { window.blur(); });
  EXPECT_FALSE(w.native().has_input_handler());
  // The field's closure holds the fixture and the fixture holds the field's entity; emptying it
  // breaks that cycle. It happens while the app still exists, as `f` is declared before `w` and
  // goes away after it.
  w.app.update([&](App&) { *f = Fixture{}; });
}

TEST(FrameReuse, ACachedViewShapesItsTextOnceAcrossReusedFramesAndItsNextRender) {
  auto field = std::make_shared<app::Entity<Scripted>>();
  ViewWindow w(
      [field](Window&, App&) {
        style::StyleRefinement cache_style;
        cache_style.size.width = geometry::Length(geometry::DefiniteLength(geometry::px(150)));
        cache_style.size.height = geometry::Length(geometry::DefiniteLength(geometry::px(30)));
        testing::Block root;
        return AnyElement::make(
            std::move(root).child(into_any_element(view_of(*field).cached(cache_style))));
      },
      [field](App& app) {
        *field = app.new_entity_value(Scripted{[](Window&, App&) {
          return text_element(xstd::SharedString::from_static("hello world"));
        }});
      });
  // A reference, so each later call to layout_line_calls reads the current count.
  const auto& text = *w.platform->test_text_system();
  const std::size_t shaped = text.layout_line_calls();
  // Without any shaping at the start, the equal counts below would hold for no reason.
  ASSERT_GT(shaped, 0u);
  auto field_renders = [&] {
    return w.app.update([&](App& app) { return field->read(app).renders; });
  };
  const int rendered = field_renders();
  // Two frames in a row, so that the second has to take the lines over from a frame that did not
  // shape or render them either.
  for (int frame = 0; frame < 2; ++frame) {
    w.app.update([&](App& app) { app.notify(w.root.id()); });
    w.native().simulate_request_frame();
  }
  EXPECT_EQ(field_renders(), rendered);
  EXPECT_EQ(text.layout_line_calls(), shaped);
  // Rendered again, the view finds its lines where the reused frames kept them.
  w.app.update([&](App& app) { app.notify(field->id()); });
  w.native().simulate_request_frame();
  // The view must really have rendered once more; only then does the unchanged shaping count show
  // that the lines were found again and not merely left unrequested.
  EXPECT_EQ(field_renders(), rendered + 1);
  EXPECT_EQ(text.layout_line_calls(), shaped);
  // Drops the entity handle while the app is alive; `field` is declared before `w` and would
  // otherwise release it after the app is gone.
  w.app.update([&](App&) { *field = {}; });
}

}  // namespace
}  // namespace davi::element
