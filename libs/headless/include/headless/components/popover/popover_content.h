#pragma once
// The content side of a popover (also used by toasts).
//
// PopoverContentRenderer is the channel through which a content and whoever opened it agree on
// closing. It stores the last PopoverContentEvent the content side received from it:
//
//   state              event received          next state
//   Idle               DismissRequested        DismissRequested   (anything may emit it)
//   DismissRequested   (content renders)       the content draws nothing and emits
//                                              DismissCompleted
//   DismissRequested   DismissCompleted        DismissCompleted   (the opener removes the overlay)
//   DismissCompleted   DismissRequested        DismissRequested   (the next opening drew again)
//
// The opener reacts only to DismissCompleted; the content only draws while the state is not
// DismissRequested.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "davi/app/app.h"
#include "davi/components/interactive.h"
#include "headless/components/popover/popover_anchor.h"
#include "headless/defaultable.h"
#include "xstd/shared_string.h"

namespace headless::components::popover::popover_content {

namespace xevent {

class PopoverContentEvent {
 public:
  // Message carries a text; nothing in this library emits it, it is stored like the others.
  enum class Kind : std::uint8_t { Idle = 0, DismissRequested = 1, DismissCompleted = 2, Message = 3 };

  PopoverContentEvent() = default;
  static PopoverContentEvent idle() { return PopoverContentEvent(Kind::Idle); }
  static PopoverContentEvent dismiss_requested() { return PopoverContentEvent(Kind::DismissRequested); }
  static PopoverContentEvent dismiss_completed() { return PopoverContentEvent(Kind::DismissCompleted); }
  static PopoverContentEvent message(xstd::SharedString text) {
    PopoverContentEvent e(Kind::Message);
    e.text_ = std::move(text);
    return e;
  }

  Kind kind() const { return kind_; }
  bool is_dismiss_requested() const { return kind_ == Kind::DismissRequested; }
  bool is_dismiss_completed() const { return kind_ == Kind::DismissCompleted; }
  // Message only; empty otherwise.
  const xstd::SharedString& text() const { return text_; }

  friend bool operator==(const PopoverContentEvent&, const PopoverContentEvent&) = default;

 private:
  explicit PopoverContentEvent(Kind kind) : kind_(kind) {}
  Kind kind_ = Kind::Idle;
  xstd::SharedString text_;
};

}  // namespace xevent

using xevent::PopoverContentEvent;

namespace xrenderer {

struct PopoverContentRenderer {
  PopoverContentEvent state;
};

}  // namespace xrenderer

using xrenderer::PopoverContentRenderer;

namespace xstate {

// What a content type keeps for its popover, in a single-threaded shared cell.
struct PopoverContentState {
  davi::components::Interactivity interactivity;  // for the content type's own use
  davi::window::FocusHandle focus_handle;         // focused when the popover opens
  PopoverAnchorCell anchor;                       // replaced by the opener's cell on each opening
  Defaultable<davi::app::WeakEntity<PopoverContentRenderer>> renderer_handle;
  // Keeps the renderer alive for as long as the state: a content may be opened long after it
  // was made, with nothing else holding the renderer meanwhile.
  std::optional<davi::app::Entity<PopoverContentRenderer>> owned_renderer;

  // A new renderer (Idle), focus handle and anchor cell (the default anchor).
  static std::shared_ptr<xstd::RefCell<PopoverContentState>> create(davi::app::App& app);

  // Stops the program with "Defaultable option value must be present" when unset.
  const davi::app::WeakEntity<PopoverContentRenderer>& renderer() const { return renderer_handle.get(); }
};

using PopoverContentStateCell = davi::components::SharedCell<PopoverContentState>;

}  // namespace xstate

using xstate::PopoverContentState;
using xstate::PopoverContentStateCell;

// Emits `event` from the renderer, if it is still alive. Answers whether it was.
bool emit_popover_event(const davi::app::WeakEntity<PopoverContentRenderer>& renderer,
                        PopoverContentEvent event, davi::app::App& app);

// A content type's subscription that stores every event of `renderer` as its state (the second
// step of the dismissal protocol): empty when the renderer is gone.
davi::app::Subscription store_popover_events(const davi::app::WeakEntity<PopoverContentRenderer>& renderer,
                                             davi::app::App& app);

}  // namespace headless::components::popover::popover_content

namespace headless::components::popover {
using popover_content::emit_popover_event;
using popover_content::PopoverContentEvent;
using popover_content::PopoverContentRenderer;
using popover_content::PopoverContentState;
using popover_content::PopoverContentStateCell;
using popover_content::store_popover_events;
}  // namespace headless::components::popover
