#pragma once
// The platform's text input for a focused text input: typed characters and input-method
// composition. Registered by the text element at every paint while its input is focused (one
// object per frame); every operation leases the renderer for its own duration. Positions cross
// this boundary as UTF-16 offsets and become the rope's byte offsets here.
//
// A composition runs as a series of replace_and_mark_text_in_range calls, each replacing the
// marked text by the new composition string, then either replace_text_in_range with the final
// text (replacing the marked range, which it clears) or unmark_text (keeping the text).
//
// A masked input hands the input method bullets instead of its text.

#include <optional>
#include <string_view>

#include "davi/app/app.h"
#include "davi/platform/input_handler.h"
#include "headless/components/text_input/text_input_state.h"

namespace headless::components::text_input::xrenderer::input_handler {

using davi::platform::Utf16Range;

class TextInputHandler final : public davi::platform::TextInputHandler {
 public:
  TextInputHandler(davi::app::Entity<TextInputRenderer> renderer, davi::geometry::Bounds<davi::geometry::Pixels> bounds,
                   davi::window::WindowHandle window, davi::app::AsyncApp cx)
      : renderer_(std::move(renderer)), bounds_(bounds), window_(window), cx_(std::move(cx)) {}

  std::optional<davi::platform::SelectedTextRange> selected_text_range() override;
  std::optional<Utf16Range> marked_text_range() override;
  std::optional<davi::platform::TextForRange> text_for_range(Utf16Range range) override;
  void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) override;
  void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                      std::optional<Utf16Range> selected) override;
  void unmark_text() override;
  std::optional<davi::geometry::Bounds<davi::geometry::Pixels>> bounds_for_range(Utf16Range range) override;
  std::optional<std::size_t> character_index_for_point(davi::geometry::Point<davi::geometry::Pixels> point) override;
  bool accepts_text_input() override { return true; }

 private:
  // f(renderer, window, context) inside one window update; nothing when the app, the window or
  // the renderer is gone, or when an update is already running (see the .cpp).
  template <typename F>
  auto with_renderer(F&& f);
  template <typename F>
  void edit(F&& f);

  davi::app::Entity<TextInputRenderer> renderer_;
  davi::geometry::Bounds<davi::geometry::Pixels> bounds_;
  davi::window::WindowHandle window_;
  davi::app::AsyncApp cx_;
};

}  // namespace headless::components::text_input::xrenderer::input_handler
