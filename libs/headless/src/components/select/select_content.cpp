// SelectContent: the open list, its rows and the focus moves.
#include "headless/components/select/select_content.h"

#include "headless/actions.h"
#include "headless/components/popover/popover_placement.h"
#include "headless/components/sectioned_scroll_area/sectioned_scroll_area.h"
#include "xlog/log.h"

namespace headless::components::select::select_content::select_content {

using davi::app::App;
using davi::app::Context;
using davi::app::Entity;
using davi::app::WeakEntity;
using davi::components::Div;
using davi::components::div;
using davi::element::AnyElement;
using davi::window::Window;
using popover::PopoverContentEvent;
using popover::PopoverContentRenderer;

namespace {
// Shows the open list of a select and moves the focus within it. Items, focused and selected index
// and styles live in a state cell shared with the owner; key actions and pointer movement change
// the focused index there and notify, and render builds the rows anew from it. Closing goes
// through the popover's renderer as events: a click or cancel requests dismissal, and the next
// render reports it completed.
inline constexpr xlog::Target kLog{"headless::components::select::select_content::select_content"};
inline constexpr xlog::Target kLikeLog{"headless::components::select::select_content::select_content_like"};

void refine(davi::style::StyleRefinement& style, const select_item::Refiners& refiners) {
  if (std::optional<davi::style::StyleRefinement> r = davi::style::fold_style_refinements(refiners)) style.refine(*r);
}

// Starts at `from` itself. A start at or past the end, as after the last item, finds nothing.
std::optional<std::size_t> first_eligible(const std::vector<SelectItem>& items, std::size_t from) {
  for (std::size_t i = from; i < items.size(); ++i)
    if (items[i].eligible()) return i;
  return std::nullopt;
}
// Looks backwards and leaves out `before` itself: with 3 it tries 2, 1, 0. The index is compared
// before it is decremented, so the unsigned value does not wrap inside the loop, and with 0 the
// body never runs.
std::optional<std::size_t> last_eligible(const std::vector<SelectItem>& items, std::size_t before) {
  for (std::size_t i = std::min(before, items.size()); i-- > 0;)
    if (items[i].eligible()) return i;
  return std::nullopt;
}

std::string ix_text(std::optional<std::size_t> ix) { return ix ? "Some(" + std::to_string(*ix) + ")" : "None"; }

// Runs `f(SelectContent&, Context&)` on the content behind `weak`, if it is still alive.
template <typename F>
void with_content(const WeakEntity<SelectContent>& weak, App& app, F&& f) {
  if (std::optional<Entity<SelectContent>> content = weak.upgrade()) content->update(app, std::forward<F>(f));
}
}  // namespace

Entity<SelectContent> SelectContent::create(SelectContentStateCell state, popover::PopoverContentStateCell popover,
                                            App& app) {
  // Subscribes before the popover cell is moved into the content, which receives the subscription
  // along with it.
  davi::app::Subscription subscription = popover::store_popover_events(popover->borrow()->renderer(), app);
  return app.new_entity<SelectContent>([&](Context<SelectContent>&) {
    return SelectContent(std::move(state), std::move(popover), std::move(subscription));
  });
}

// Without a focus this starts at the top. Otherwise it skips ineligible items: if only 0 and 3 are
// eligible, focus goes from 0 to 3.
void SelectContent::select_next(Context<SelectContent>& cx) {
  std::optional<std::size_t> focused = state_->borrow()->focused_ix;
  kLikeLog.debug("focused_ix={}", ix_text(focused));
  if (!focused) return select_first(cx);
  const std::optional<std::size_t> next = first_eligible(state_->borrow()->items, *focused + 1);
  kLikeLog.debug("next_focused_ix={}", ix_text(next));
  // The focus stays on the last eligible item; it does not wrap round to the top.
  if (!next) return;
  state_->borrow_mut()->focused_ix = next;
  cx.notify();
}

// Mirrors select_next: no focus starts from the bottom, and at the first eligible item the focus
// stays put.
void SelectContent::select_previous(Context<SelectContent>& cx) {
  std::optional<std::size_t> focused = state_->borrow()->focused_ix;
  kLikeLog.debug("focused_ix={}", ix_text(focused));
  if (!focused) return select_last(cx);
  const std::optional<std::size_t> previous = last_eligible(state_->borrow()->items, *focused);
  kLikeLog.debug("next_focused_ix={}", ix_text(previous));
  if (!previous) return;
  state_->borrow_mut()->focused_ix = previous;
  cx.notify();
}

void SelectContent::select_first(Context<SelectContent>& cx) {
  const std::optional<std::size_t> first = first_eligible(state_->borrow()->items, 0);
  kLikeLog.debug("select_first focused_ix={}", ix_text(first));
  // Written even when nothing was found, so a list without eligible items ends up with no focus.
  state_->borrow_mut()->focused_ix = first;
  cx.notify();
}

void SelectContent::select_last(Context<SelectContent>& cx) {
  const std::optional<std::size_t> last = last_eligible(state_->borrow()->items, state_->borrow()->items.size());
  if (!last) return;
  state_->borrow_mut()->focused_ix = last;
  cx.notify();
}

// Only asks for dismissal. The list goes away when render sees the request.
void SelectContent::cancel(App& app) {
  kLikeLog.debug("cancel");
  (void)popover::emit_popover_event(popover_->borrow()->renderer(), PopoverContentEvent::dismiss_requested(), app);
}

AnyElement SelectContent::render(Window& window, Context<SelectContent>& cx) {
  App& app = cx.app();
  std::optional<Entity<PopoverContentRenderer>> renderer = popover_->borrow()->renderer().upgrade();
  // The renderer is held weakly; once it is gone there is no popover to draw into.
  if (!renderer) return AnyElement::make(davi::element::Empty{});
  // Second half of closing: the request is answered with a completed event and an empty element,
  // so no rows are built for a closing list.
  if (renderer->read(app).state.is_dismiss_requested()) {
    kLog.debug("notify dismiss completed event");
    renderer->update(app, [](PopoverContentRenderer&, Context<PopoverContentRenderer>& rcx) {
      rcx.emit(PopoverContentEvent::dismiss_completed());
    });
    return AnyElement::make(davi::element::Empty{});
  }
  // A missing global is a broken start-up: the library was not initialised.
  (void)app.global<SelectElements>();
  popover::PopoverBackdrop backdrop = popover::PopoverBackdrop::from_entity(*renderer);

  sectioned_scroll_area::SectionedScrollArea area;
  // The rows give the list its height, up to the limit below.
  (void)std::move(area.scroll_area()).scroll_handle(state_->borrow()->scroll_handle).content_in_flow(true);
  const WeakEntity<SelectContent> weak = cx.weak_entity();
  const davi::window::FocusHandle focus = popover_->borrow()->focus_handle;
  (void)std::move(area)
      .max_h(davi::geometry::px(0.75f * window.viewport_size().height.value))
      .occlude()
      .key_context("SelectContent")
      .on_action<headless::select::SelectLast>([weak](const auto&, Window&, App& app) {
        with_content(weak, app, [](SelectContent& s, Context<SelectContent>& c) { s.select_last(c); });
      })
      .on_action<headless::select::SelectFirst>([weak](const auto&, Window&, App& app) {
        with_content(weak, app, [](SelectContent& s, Context<SelectContent>& c) { s.select_first(c); });
      })
      .on_action<headless::select::SelectNext>([weak](const auto&, Window&, App& app) {
        with_content(weak, app, [](SelectContent& s, Context<SelectContent>& c) { s.select_next(c); });
      })
      .on_action<headless::select::SelectPrevious>([weak](const auto&, Window&, App& app) {
        with_content(weak, app, [](SelectContent& s, Context<SelectContent>& c) { s.select_previous(c); });
      })
      .on_action<headless::select::Cancel>([weak](const auto&, Window&, App& app) {
        with_content(weak, app, [&](SelectContent& s, Context<SelectContent>&) { s.cancel(app); });
      })
      .track_focus(focus);
  // Sized by its rows rather than by the popover's box, which has no height of its own.
  area.style().size.height = davi::geometry::Length::auto_();
  // Applied after the automatic height, so the caller's content style can still set one.
  refine(area.style(), state_->borrow()->content_style);

  Div rows = div();
  refine(rows.style(), state_->borrow()->list_style);
  // Both indices are read once before the loop, so all rows are drawn from the same focus and
  // selection.
  const std::optional<std::size_t> focused = state_->borrow()->focused_ix;
  const std::optional<std::size_t> selected = state_->borrow()->selected_ix;
  const std::size_t count = state_->borrow()->items.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Rows are built with the state released: their callbacks may read it.
    SelectItem item = std::move(state_->borrow_mut()->items[i]);
    AnyElement row = render_row(i, item, focused, selected, *renderer, window, cx);
    // Puts the item back before the next row is built; until then its slot in the state holds a
    // moved-from value.
    state_->borrow_mut()->items[i] = std::move(item);
    rows.push_child(std::move(row));
  }
  area.push_child(davi::element::into_any_element(std::move(rows)));
  AnyElement content = davi::element::into_any_element(std::move(area));
  // The function is copied out so that the borrow has ended before the wrapper is given the state
  // cell.
  if (const xstate::WrapContentFn wrap = state_->borrow()->wrap_content)
    content = (*wrap)(std::move(content), state_, window, app);
  const popover::PopoverAnchorCell anchor = popover_->borrow()->anchor;
  return popover::popover_placement(std::move(content), std::move(backdrop), anchor, window, app);
}

// Draws one item as one of three kinds: a custom item builds itself, an item without row data
// becomes a separator, and the rest get pointer handling, an indicator and their children. `i`
// must be the item's index in the state, since focus and selection are compared with it.
AnyElement SelectContent::render_row(std::size_t i, SelectItem& item, std::optional<std::size_t> focused,
                                     std::optional<std::size_t> selected, const Entity<PopoverContentRenderer>& renderer,
                                     Window& window, Context<SelectContent>& cx) {
  App& app = cx.app();
  if (const select_item::SelectItemCustom* custom = item.as_custom())
    return (*custom->build)(*state_->borrow(), window, app);
  SelectItemRow* r = item.row();
  if (r == nullptr) {
    Div separator = div();
    refine(separator.style(), state_->borrow()->separator_style);
    return davi::element::into_any_element(std::move(separator));
  }

  Div row = div();
  row.interactivity.element_id = r->id;
  refine(row.style(), r->style);
  // Renewed at each render and stored in the item as well as used by the click below. It holds the
  // renderer weakly, so a stored item does not keep the popover alive.
  r->dismiss = std::make_shared<const std::function<void(App&)>>([weak = renderer.downgrade()](App& app) {
    (void)popover::emit_popover_event(weak, PopoverContentEvent::dismiss_requested(), app);
  });
  // Moving the pointer over a row puts the focus there, so the arrow keys go on from that row. The
  // handler holds the content weakly, as the content outlives neither its owner nor the popover
  // because of it.
  const WeakEntity<SelectContent> weak = cx.weak_entity();
  (void)std::move(row).on_mouse_move([weak, i](const auto&, Window&, App& app) {
    with_content(weak, app, [&](SelectContent& s, Context<SelectContent>& c) {
      kLikeLog.debug("focused_ix={}", i);
      s.state_->borrow_mut()->focused_ix = i;
      c.notify();
    });
  });
  // A disabled row gets neither the focus style nor a click handler, so clicking it does not close
  // the list.
  if (!r->disabled) {
    if (focused == i) refine(row.style(), r->focused_style);
    (void)std::move(row).on_click([on_click = r->on_click, dismiss = r->dismiss](
                                      const davi::components::ClickEvent& e, Window& w, App& app) {
      // The row's own handler runs first and may be absent; the list is asked to close either way.
      if (on_click) (*on_click)(e, w, app);
      (*dismiss)(app);
    });
  }
  // Refined after the focus style, so on a row that is both focused and selected these values win
  // where the two overlap.
  if (selected == i) refine(row.style(), r->selected_style);

  // Every row gets this box, filled only when selected, so its style can reserve the same space in
  // all of them.
  Div indicator = div();
  if (selected == i) {
    if (const SelectElements::Template& mark = app.global<SelectElements>().selected_indicator)
      indicator.push_child((*mark)(window, app));
  }
  refine(indicator.style(), r->indicator_style);
  row.push_child(davi::element::into_any_element(std::move(indicator)));
  if (r->children)
    for (AnyElement& child : (*r->children)(window, app)) row.push_child(std::move(child));
  return davi::element::into_any_element(std::move(row));
}

void append_choice_row(SelectContentState& state, SelectItem row, std::shared_ptr<const ChoiceFn> choice) {
  // The row's value is the index it is about to get, so it is read before push_back: the third
  // item appended reports 2. Separators and custom items count too, and later reordering would
  // break the match.
  const std::size_t value = state.items.size();
  // on_click changes `row` in place: assigning its result back would move the row onto itself.
  (void)std::move(row).on_click(std::make_shared<const select_item::ClickFn::element_type>(
      [choice = std::move(choice), value](const davi::components::ClickEvent&, davi::window::Window& w,
                                          davi::app::App& a) {
        // The function may be empty, in which case a click just closes the list, but the pointer
        // to it must not be null.
        if (*choice) (*choice)(value, w, a);
      }));
  state.items.push_back(std::move(row));
}

}  // namespace headless::components::select::select_content::select_content
