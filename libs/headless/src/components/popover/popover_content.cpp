// PopoverContentState and the renderer's event channel.
#include "headless/components/popover/popover_content.h"

#include "davi/components/div.h"

namespace headless::components::popover::popover_content {

using davi::app::App;
using davi::app::Context;
using davi::app::Entity;
using davi::app::WeakEntity;

// The state starts with a default anchor in a cell of its own; open_popover later replaces that
// cell with the one shared with the popover root.
std::shared_ptr<xstd::RefCell<xstate::PopoverContentState>> xstate::PopoverContentState::create(App& app) {
  Entity<PopoverContentRenderer> renderer = app.new_entity_value(PopoverContentRenderer{});
  auto cell = davi::components::new_cell(PopoverContentState{
      std::move(davi::components::div().interactivity), app.focus_handle(),
      davi::components::new_cell(PopoverAnchor{}), {}, {}});
  // The weak handle has to be taken before renderer is moved into owned_renderer.
  cell->borrow_mut()->renderer_handle.set(renderer.downgrade());
  // The renderer lives as long as its subscribers and openers hold it; the state only refers to
  // it. Its owner keeps it alive through store_popover_events.
  cell->borrow_mut()->owned_renderer = std::move(renderer);
  return cell;
}

// Returns false and drops the event when the renderer has been released. True means that the event
// was emitted, not that a subscriber acted on it.
bool emit_popover_event(const WeakEntity<PopoverContentRenderer>& renderer, PopoverContentEvent event,
                        App& app) {
  std::optional<Entity<PopoverContentRenderer>> strong = renderer.upgrade();
  if (!strong) return false;
  strong->update(app, [&](PopoverContentRenderer&, Context<PopoverContentRenderer>& cx) {
    cx.emit(std::move(event));
  });
  return true;
}

// Records the latest event in the renderer's state. The handler gets the emitter as an argument
// and captures no handle, so it adds no reference of its own. If the renderer is gone, the
// returned subscription is empty.
davi::app::Subscription store_popover_events(const WeakEntity<PopoverContentRenderer>& renderer, App& app) {
  std::optional<Entity<PopoverContentRenderer>> strong = renderer.upgrade();
  if (!strong) return {};
  return app.subscribe<PopoverContentEvent>(
      *strong, [](Entity<PopoverContentRenderer> emitter, const PopoverContentEvent& event, App& app) {
        emitter.update(app, [&](PopoverContentRenderer& r, Context<PopoverContentRenderer>&) {
          r.state = event;
        });
      });
}

}  // namespace headless::components::popover::popover_content
