// PolychromySelect: candidates, the choice, and the Shadow UI trigger, list and rows joined by a
// popover root.
#include "vantry-ui/components/polychromy_select/polychromy_select.h"

#include "davi/components/div.h"
#include "headless/components/button/button.h"
#include "headless/components/popover/popover_root.h"
#include "radix-themes/components/button/button_props.h"
#include "shadcn-ui/components/select/select.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/select/select.h"
#include "xlog/log.h"

namespace vantry_ui::components::polychromy_select {

namespace {

using davi::app::App;
using davi::window::ElementId;
using davi::window::Window;
using ShadcnContent = shadcn_ui::components::select::SelectContent;

inline constexpr xlog::Target kLog{"shadcn_ui::xcomponents::shadcn_ui_polychromy_select::shadcn_ui_polychromy_select"};

// The slot follows the mode asked for, not the Theme's present appearance, so the light palette
// can be chosen while the dark one is showing. The result refers into the Theme and changes when
// that slot is assigned.
const theme::PolychromyTheme& current(const theme::Theme& t, xstd::ThemeMode mode) {
  return mode == xstd::ThemeMode::Dark ? t.dark_polychromy : t.light_polychromy;
}

// The trigger, styled when it renders (the look reads the Theme): a Soft, Primary Shadow UI
// select trigger, full width, its content at the start, showing the current palette's name; a
// press on it opens the list.
struct PaletteTrigger {
  // The name is held by the trigger itself, so it does not depend on a reference into the Theme
  // staying valid until the trigger is drawn.
  xstd::SharedString name;
  std::source_location where;
  // The renderer and the content function are passed on to the press listener, which needs both to
  // open the list.
  davi::app::Entity<headless::components::popover::PopoverRootRenderer> renderer;
  headless::components::popover::popover_root::popover_root_like::ContentFn<ShadcnContent> content;

  davi::element::AnyElement render(Window& window, App& app) && {
    // The id comes from the call site, so it is the same at each redraw of the same select.
    headless::components::button::Button button = headless::components::button::Button::with_id(ElementId::code_location(where));
    radix_themes::ButtonProps props;
    props.variant = radix_themes::ButtonVariant::Soft;
    props.intent = theme::ColorIntent::Primary;
    radix_themes::components::button::props::set_props(button, props);
    button.style().size.width = davi::geometry::Length(davi::geometry::relative(1.0f));
    button.style().justify_content = davi::style::AlignContent::Start;
    // The button stays in use after this move and the one below, whose results are dropped, so
    // both calls are relied on to edit it in place. select_trigger differs: its result has to be
    // assigned back.
    std::move(button).child(name);
    button = shadcn_ui::components::select::select_trigger::select_trigger(std::move(button), window, app);
    std::move(button).with_interactivity([&](davi::components::Interactivity& i) {
      i.mouse_down_listeners.push_back(
          headless::components::popover::popover_root::popover_open_handler<ShadcnContent>(renderer, content));
    });
    return std::move(button).into_any_element();
  }
};

}  // namespace

// Keeps the Theme's order and returns pointers into its palette list, valid until that list
// changes. A position in the result is the row number used by selected_position and choose: with
// palettes light A, dark B, light C, the Light list is A, C and position 1 means C.
std::vector<const theme::PolychromyTheme*> candidates(const theme::Theme& t, xstd::ThemeMode mode) {
  std::vector<const theme::PolychromyTheme*> out;
  for (const theme::PolychromyTheme& p : t.polychromy_themes)
    if (p.theme_mode == mode) out.push_back(&p);
  return out;
}

// Palettes are matched by name, so the first of two equal names wins. There is no position when
// the current palette is not among the candidates, and then no row is marked.
std::optional<std::size_t> selected_position(const theme::Theme& t, xstd::ThemeMode mode) {
  const std::vector<const theme::PolychromyTheme*> list = candidates(t, mode);
  const xstd::SharedString& name = current(t, mode).name;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i]->name == name) return i;
  return std::nullopt;
}

void choose(App& app, xstd::ThemeMode mode, std::size_t position, const PolychromyCallback& callback) {
  // Changed (and the windows redrawn) even for a position out of range.
  theme::change_theme(app, [&](theme::Theme& t) {
    // The candidates are built again from the Theme being changed, so the position is right only
    // while the palette list is the one the rows were made from.
    const std::vector<const theme::PolychromyTheme*> list = candidates(t, mode);
    if (position >= list.size()) return;
    // A copy, so the name passed to the callback below does not depend on the Theme's list staying
    // as it is.
    const theme::PolychromyTheme chosen = *list[position];
    kLog.debug("shadcn_ui_polychromy_name={} theme_mode={}", chosen.name.view(),
               mode == xstd::ThemeMode::Dark ? "Dark" : "Light");
    (mode == xstd::ThemeMode::Dark ? t.dark_polychromy : t.light_polychromy) = chosen;
    // Runs inside the Theme change, after the slot is assigned. Both a null pointer and an empty
    // function mean that nobody is told. The name belongs to the local copy, so a callback that
    // keeps it must copy it.
    if (callback && *callback) (*callback)(app, chosen.name.view());
  });
}

// One call site serves as the base of the trigger's and the rows' ids, so selects built by the
// same source line get equal ids. The callback is shared because the content function and the
// choice handler each hold it after the select itself is consumed.
PolychromySelect::PolychromySelect(xstd::ThemeMode m, std::function<void(App&, std::string_view)> on_choice,
                                   std::source_location where)
    : mode(m),
      callback(std::make_shared<const std::function<void(App&, std::string_view)>>(std::move(on_choice))),
      trigger_where(where),
      row_where(where) {}

davi::element::AnyElement PolychromySelect::render(Window&, App& app) && {
  using headless::components::popover::PopoverRootRenderer;
  namespace root = headless::components::popover::popover_root;
  const theme::Theme& t = theme::global_theme(app);
  const xstd::SharedString name = current(t, mode).name;

  // Captures copies and not the select, which render consumes. Each call builds a new list from
  // the Theme of that moment, so palettes added since the last opening appear.
  auto content = std::make_shared<std::function<std::optional<davi::app::Entity<ShadcnContent>>(Window&, App&)>>(
      [mode = mode, callback = callback, row_where = row_where](Window&, App& a) {
        using namespace shadcn_ui::components::select;
        davi::app::Entity<ShadcnContent> list = ShadcnContent::create(a);
        ShadcnContent::set_variant(list, props::SelectVariant::Ghost, a);
        ShadcnContent::set_intent(list, theme::ColorIntent::Primary, a);
        // The row index can go straight to choose because the loop below appends one row for each
        // candidate, in candidate order.
        ShadcnContent::on_choice(list, [mode, callback](std::size_t i, Window&, App& app) { choose(app, mode, i, callback); },
                                 a);
        const theme::Theme& theme = theme::global_theme(a);
        for (const theme::PolychromyTheme* p : candidates(theme, mode)) {
          headless::components::select::SelectItem row = select_item::select_item(p->name, row_where);
          // One id per row under the rows' call site: rows sharing an id would share their press
          // state, and no click on them would land.
          row.row()->id = ElementId::named_child(ElementId::code_location(row_where), p->name);
          // The row's props are read, changed and written back so that the intent alone changes
          // and the others keep their values.
          props::SelectRowProps rp = props::row_props(*row.row());
          rp.intent = theme::ColorIntent::Primary;
          props::set_row_props(*row.row(), rp);
          ShadcnContent::append_row(list, std::move(row), a);
        }
        // Uses the same candidate order as the rows, so the position points at the row of the
        // current palette.
        list.read(a).state()->borrow_mut()->selected_ix = selected_position(theme, mode);
        return std::optional(list);
      });

  return davi::element::into_any_element(root::popover_root::PopoverRoot<ShadcnContent>(
      ElementId::code_location(trigger_where),
      [name, where = trigger_where](davi::app::Entity<PopoverRootRenderer> renderer,
                                    root::popover_root_like::ContentFn<ShadcnContent> content_fn) {
        return std::optional(davi::element::into_any_element(
            PaletteTrigger{name, where, std::move(renderer), std::move(content_fn)}));
      },
      std::move(content))
      .anchor(components::select::list_anchor()));
}

}  // namespace vantry_ui::components::polychromy_select
