/*
 * Creates the main window and keeps it in step with the application's state. main_window_request
 * works out the placement and repairs the saved geometry before the window exists; its build
 * callback later calls HNWindow::create, which makes the window state and registers the observers.
 * These write the geometry to the settings, follow the system's appearance and mirror the state's
 * toasts onto the toaster that is drawn. The subscriptions are stored in the view, so they last as
 * long as it does. HNWindow::render then lays out the title bar, the sidebar with the content
 * area, and the toaster.
 */
#include "views/main_window/hn_window.h"

#include <algorithm>
#include <string>
#include <utility>

#include "app/startup/startup.h"
#include "app/toaster.h"
#include "davi/components/div.h"
#include "davi/components/window_root.h"
#include "davi/geometry.h"
#include "davi/platform/native_window.h"
#include "davi/platform/platform.h"
#include "davi/window/window.h"
#include "headless/components/popover/popover_content.h"
#include "app/app_state/xhelper/summarize.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/sidebar/sidebar_motion.h"
#include "vantry-ui/components/toaster/toast.h"
#include "vantry-ui/components/toaster/update_toast.h"
#include "vantry-ui/xinit.h"
#include "views/content/hn_content.h"
#include "views/main_window/window_placement.h"
#include "views/settings/settings_window.h"
#include "views/sidebar/hn_sidebar.h"
#include "views/title_bar/hn_title_bar.h"
#include "xlog/log.h"

namespace vantry_hn::views::main_window {

namespace {

using app::app_config_state::AppConfigState;
using app::app_state::app_state::AppState;
using davi::app::App;
using davi::app::Context;
using davi::app::Entity;
using davi::window::ElementId;
using davi::window::Window;
using windows::hn_window::xstate::HNWindowState;
namespace geometry = davi::geometry;
namespace sidebar = vantry_ui::components::sidebar;
namespace hl_toaster = headless::components::toaster;

constexpr xlog::Target kLog{"vantry_hn::windows::hn_window"};

ElementId name(const char* text) { return ElementId::name(xstd::SharedString::from_static(text)); }

// The window's geometry into the settings record, then the file.
void save_geometry(Window& window, const Entity<AppConfigState>& config, App& app) {
  const davi::platform::NativeWindow* native = window.native_window();
  if (native == nullptr) return;
  const app::app_config_state::WindowBounds bounds = to_config(native->window_bounds());
  const std::optional<std::uint32_t> display = window.display_id();
  // A window that reports no display leaves the saved display id as it was, while the bounds are
  // replaced regardless.
  config.update(app, [&](AppConfigState& c, Context<AppConfigState>&) {
    c.hn_window_bounds = bounds;
    if (display) c.hn_window_display_id = *display;
  });
  // Reads the record again after the update, so the file gets the new geometry. A failed save is
  // logged and otherwise ignored; the record in memory keeps the new values.
  if (auto saved = config.read(app).save(); !saved.is_ok()) {
    kLog.error("save_window_bounds error=" + saved.error().report());
  }
}

}  // namespace

// The flow toasts raised on the kit's toaster, by index: each one's event hub, while it may
// still be dismissed.
struct RaisedToasts {
  // Entry i belongs to toast i of the window state's list, which works as long as that list only
  // grows: removing a toast there would shift the rest onto the wrong hubs. An empty entry means
  // the dismissal was already dealt with.
  std::vector<std::optional<davi::app::WeakEntity<hl_toaster::ToastElementRenderer>>> hubs;
};

namespace {

// The window state's toasts as the kit's: each one appended since the last look is raised once;
// each one dismissed since is asked to leave.
void raise_new_toasts(const Entity<app::toaster::Toaster>& from, const Entity<hl_toaster::Toaster>& to,
                      RaisedToasts& raised, App& app) {
  // Held as a vector of its own, so the updates below cannot disturb the loops if they lead to
  // changes in the source list.
  const std::vector<app::toaster::Toast> toasts = from.read(app).toasts;
  // The number of hubs doubles as the count of toasts already raised. With two hubs and three
  // toasts, just index 2 is raised, and the sizes match again afterwards, which the second loop
  // needs to index hubs safely.
  for (std::size_t shown = raised.hubs.size(); shown < toasts.size(); ++shown) {
    const app::toaster::Toast& wanted = toasts[shown];
    const Entity<vantry_ui::components::toaster::Toast> toast = vantry_ui::components::toaster::Toast::create(app);
    const auto& made = toast.read(app);
    vantry_ui::components::toaster::toast::toast::set_text_content(made.state,
                                                                   xstd::SharedString::copy_of(wanted.text.view()));
    // Errors stay until closed; the rest go after the default time.
    if (wanted.kind == app::toaster::ToastKind::Info) made.state->borrow_mut()->with_default_duration();
    // The weak handle lets a closed toast go; holding its hub strongly would keep it alive for as
    // long as the window.
    raised.hubs.emplace_back(made.state->borrow()->event_target.get().downgrade());
    const Entity<hl_toaster::Toast> view = made.view;
    to.update(app, [&](hl_toaster::Toaster& t, Context<hl_toaster::Toaster>& cx) { t.add_toast(view, cx); });
  }
  for (std::size_t i = 0; i < toasts.size(); ++i) {
    // Passes over toasts still wanted and those whose hub was cleared on an earlier run, so a
    // dismissal is sent at most once.
    if (!toasts[i].dismissed || !raised.hubs[i]) continue;
    // The upgrade fails if the toast has gone by itself, for instance after its default time. The
    // entry is cleared below in either case.
    if (auto hub = raised.hubs[i]->upgrade()) {
      hub->update(app, [](hl_toaster::ToastElementRenderer&, Context<hl_toaster::ToastElementRenderer>& cx) {
        cx.emit(headless::components::popover::PopoverContentEvent::dismiss_requested());
      });
    }
    raised.hubs[i].reset();
  }
}

}  // namespace

app::app_config_state::WindowBounds to_config(const davi::platform::WindowBounds& bounds) {
  const app::app_config_state::Bounds b{{bounds.bounds.origin.x.value, bounds.bounds.origin.y.value},
                                        {bounds.bounds.size.width.value, bounds.bounds.size.height.value}};
  switch (bounds.kind) {
    case davi::platform::WindowBounds::Kind::Maximized: return app::app_config_state::WindowBounds::maximized(b);
    case davi::platform::WindowBounds::Kind::Fullscreen: return app::app_config_state::WindowBounds::fullscreen(b);
    case davi::platform::WindowBounds::Kind::Windowed: break;
  }
  // Windowed, and also the answer for a kind outside the enum. The rectangle is carried over the
  // same way for all three kinds.
  return app::app_config_state::WindowBounds::windowed(b);
}

davi::platform::WindowBounds to_platform(const app::app_config_state::WindowBounds& saved) {
  // The three alternatives have the same type, so one lambda serves them all and the kind can be
  // told by index alone. The explicit return type keeps this a reference into `saved` instead of a
  // copy.
  const app::app_config_state::Bounds& b = std::visit(
      [](const app::app_config_state::Bounds& v) -> const app::app_config_state::Bounds& { return v; },
      static_cast<const std::variant<app::app_config_state::Bounds, app::app_config_state::Bounds,
                                     app::app_config_state::Bounds>&>(saved));
  const geometry::Bounds<geometry::Pixels> bounds{{geometry::px(b.origin.x), geometry::px(b.origin.y)},
                                                  {geometry::px(b.size.width), geometry::px(b.size.height)}};
  // The reverse of to_config: index 1 is maximized, 2 is fullscreen and the rest, 0 included, is
  // windowed. Reordering the variant's alternatives would silently swap the kinds.
  switch (saved.index()) {
    case 1: return davi::platform::WindowBounds::maximized(bounds);
    case 2: return davi::platform::WindowBounds::fullscreen(bounds);
    default: return davi::platform::WindowBounds::windowed(bounds);
  }
}

davi::element::AnyView HNWindow::create(AppStateEntity app_state, Window& window, App& app) {
  const WindowStateEntity state = app::startup::create_main_window_state(app, app_state);
  const AppState& s = app_state.read(app);
  // The handles needed later are taken out here, before app_state is updated, so nothing below
  // relies on the reference s.
  const Entity<AppConfigState> config = s.app_config_state;
  const auto theme_mode = s.theme_mode_state;
  const auto update_state = s.update_state;
  app_state.update(app, [&](AppState& a, Context<AppState>&) { a.hn_window = window.handle(); });

  // The view is filled as a local and moved into its entity at the end. The callbacks therefore
  // capture entities and shared pointers, since a pointer to this local would dangle.
  HNWindow view;
  view.state_ = state;
  view.app_state_ = app_state;
  view.toaster_ = hl_toaster::Toaster::create(app);
  // Shared between the view and the toast observer, so the first explicit call and later
  // notifications count the same raised toasts.
  view.raised_toasts_ = std::make_shared<RaisedToasts>();
  const auto toaster = view.toaster_;
  // Toasts come below the title bar, whose window buttons stay reachable.
  toaster.update(app, [](hl_toaster::Toaster& t, Context<hl_toaster::Toaster>&) {
    t.top_inset = windows::hn_window::xstate::kTitleBarHeight;
  });
  const davi::app::WindowHandle handle = window.handle();

  // Runs at each change of the bounds, so the last position is on file even if the window is never
  // closed properly.
  view.subscriptions_.push_back(window.observe_bounds([config](Window& w, App& a) {
    save_geometry(w, config, a);
    return true;
  }));
  // The appearance the window opens with counts as the system's first report, so that a saved
  // choice and the system's appearance apply from the first frame.
  app::app_state::theme_mode_state::ThemeModeState::follow_window_appearance(app, theme_mode, window.appearance());
  // The theme mode is updated before the refresh, so the redraw already uses the new appearance.
  view.subscriptions_.push_back(window.observe_appearance([theme_mode](Window& w, App& a) {
    app::app_state::theme_mode_state::ThemeModeState::follow_window_appearance(a, theme_mode, w.appearance());
    w.refresh();
    return true;
  }));
  view.subscriptions_.push_back(vantry_ui::xtoaster::app::observe_app_update(update_state, toaster, app));
  view.subscriptions_.push_back(
      app::app_state::theme_mode_state::copy_app_theme_mode_into(app, theme_mode, config));
  // The callback is registered on the app and also hears of other windows, hence the id check:
  // closing the settings window must neither store its geometry here nor clear hn_window. The weak
  // handle keeps this subscription from holding the application state alive.
  view.subscriptions_.push_back(
      app.on_window_closed([config, handle, weak_state = app_state.downgrade()](Window& w, App& a, davi::window::WindowId id) {
        if (id != handle.id) return;
        save_geometry(w, config, a);
        if (auto live = weak_state.upgrade()) {
          live->update(a, [](AppState& s, Context<AppState>&) { s.hn_window.reset(); });
        }
      }));
  // The observer is set up first and the toasts already present are raised right after, so none
  // falls between the two.
  const Entity<app::toaster::Toaster> flow_toasts = state.read(app).toaster;
  view.subscriptions_.push_back(app.observe(
      flow_toasts, [from = flow_toasts.downgrade(), to = toaster.downgrade(), shown = view.raised_toasts_](App& a) {
        auto f = from.upgrade();
        auto t = to.upgrade();
        if (!f || !t) return false;
        raise_new_toasts(*f, *t, *shown, a);
        return true;
      }));
  // Toasts the window's state raised while it was made (a settings folder that cannot be had)
  // came before this observer.
  raise_new_toasts(flow_toasts, toaster, *view.raised_toasts_, app);

  // A key saved answers the toast that asked for one.
  const auto providers = app_state.read(app).providers.read(app);
  // The list is read once, here, and gets one observation per provider in it.
  for (const auto& provider : providers) {
    view.subscriptions_.push_back(app.observe(provider, [weak = provider.downgrade(), toasts = flow_toasts.downgrade()](App& a) {
      auto p = weak.upgrade();
      auto t = toasts.upgrade();
      if (!p || !t) return false;
      const auto& key = p->read(a).api_key();
      // Acts on any notification of a provider that has a non-empty key, not just on a change of
      // the key. The dismissal marks the toast in the window state's list, and the observer above
      // passes it on to the drawn one.
      if (key && !key->view().empty()) app::toaster::dismiss_toasts(a, *t, app::app_state::xhelper::kNoModel);
      return true;
    }));
  }

  // Must come after the last push_back, as the view is moved from here.
  const Entity<HNWindow> entity = app.new_entity_value(std::move(view));
  return vantry_ui::components::window::window_root(davi::element::view_of(entity), app);
}

davi::element::AnyElement HNWindow::render(Window& window, Context<HNWindow>& cx) {
  using davi::components::div;
  App& app = cx.app();
  const ElementId root_id = name("HNWindow");
  // Nests the motion renderer's key under the window's root id. The pop has to follow before other
  // elements are built, or their ids would be nested as well.
  window.push_element_id(root_id);
  const Entity<sidebar::SidebarMotionRenderer> motion =
      sidebar::sidebar_motion::sidebar_motion_renderer(name("sidebar_motion_renderer_entity"), window, app);
  window.pop_element_id();

  const HNWindowState& state = state_.read(app);
  // Copies the pointer, not the float, so the resize callback writes to the very value the next
  // render reads.
  const std::shared_ptr<float> width = state.sidebar_width;
  const Entity<AppConfigState> config = app_state_.read(app).app_config_state;
  // Runs when a drag ends. It stores the width for the next render and in the settings record, but
  // does not write the file; save_geometry does that with the whole record at the next bounds
  // change or on closing.
  auto remember_width = std::make_shared<const std::function<void(
      const Entity<headless::components::resizer::ResizerRenderer>&, App&)>>(
      [width, motion, config](const Entity<headless::components::resizer::ResizerRenderer>&, App& a) {
        const float last = motion.read(a).last_width;
        *width = last;
        config.update(a, [&](AppConfigState& c, Context<AppConfigState>&) { c.hn_sidebar_width = last; });
      });

  auto main = views::content::main_area(state_, app_state_, app);

  auto motion_element =
      sidebar::SidebarMotion(name("sidebar_motion"))
          .renderer(motion)
          .width(*width)
          .on_resize_end(std::move(remember_width))
          .sidebar(div().id("HNSidebar").size_full().child(views::sidebar::hn_sidebar::HNSidebar{state_}))
          .main(std::move(main))
          .render(window, app);

  // The title bar's settings callback takes its own handle to the application state, so it does
  // not depend on this view when clicked.
  return davi::element::into_any_element(div()
                                              .id("HNWindow")
                                              .font_family(xstd::SharedString::from_static("IBM Plex Sans"))
                                              .relative()
                                              .size_full()
                                              .flex()
                                              .flex_col()
                                              .child(views::title_bar::HNTitleBar{
                                                  motion, state_, app_state_,
                                                  [app_state = app_state_](Window&, App& a) {
                                                    views::settings::open_settings_window(a, app_state);
                                                  }})
                                              .child(std::move(motion_element))
                                              .child(davi::element::view_of(toaster_)));
}

davi::app::WindowOpenRequest main_window_request(App& app, const AppConfigState& config, AppStateEntity app_state) {
  davi::app::WindowOpenRequest request;
  request.titlebar = davi::platform::TitlebarOptions{std::nullopt, true};
  request.app_id = "vantry-hn";
  std::vector<DisplayArea> displays;
  // Without a platform the list stays empty, and place_main_window has to place the window from
  // the saved settings alone.
  if (app.platform()) {
    std::shared_ptr<davi::platform::PlatformDisplay> primary = app.platform()->primary_display();
    std::vector<std::shared_ptr<davi::platform::PlatformDisplay>> all = app.platform()->displays();
    // Moves the primary display to the front and keeps the order of the others: A, B, C with B
    // primary becomes B, A, C. Null entries count as not primary here and are dropped in the loop
    // below.
    if (primary) std::stable_partition(all.begin(), all.end(), [&](const auto& d) { return d && d->id() == primary->id(); });
    for (const auto& d : all) {
      if (d) displays.push_back({d->id(), d->bounds(), d->visible_bounds()});
    }
  }
  const WindowPlacement placed = place_main_window(config, displays);
  request.options.window_bounds = placed.window_bounds;
  request.options.display_id = placed.display_id;
  // Saved geometry that could not be used as it was is written back as it is used, so a damaged
  // file is repaired at once rather than at the first move.
  {
    AppConfigState repaired = config;
    // With no saved bounds, as on a first start, the chosen placement is not recorded here; the
    // bounds observer stores it once the window reports a change. The sidebar width is compared in
    // either case.
    if (config.hn_window_bounds) {
      repaired.hn_window_bounds = to_config(placed.window_bounds);
      repaired.hn_window_display_id = placed.display_id;
    }
    repaired.hn_sidebar_width = placed.sidebar_width;
    // Usable settings come back unchanged, and then neither the record nor the file is touched.
    if (!(repaired == config)) {
      const Entity<AppConfigState> entity = app_state.read(app).app_config_state;
      // Copies just the three geometry fields, so other settings in the live record are not
      // overwritten by those in `config`.
      entity.update(app, [&](AppConfigState& c, Context<AppConfigState>&) {
        c.hn_window_bounds = repaired.hn_window_bounds;
        c.hn_window_display_id = repaired.hn_window_display_id;
        c.hn_sidebar_width = repaired.hn_sidebar_width;
      });
      if (auto saved = entity.read(app).save(); !saved.is_ok()) {
        kLog.error("save_window_bounds error=" + saved.error().report());
      }
    }
  }
  request.options.min_window_size =
      geometry::Size<geometry::Pixels>{geometry::px(kMinWindowWidth), geometry::px(kMinWindowHeight)};
  // Names WindowRoot because HNWindow::create wraps its view with window_root before returning it.
  request.root_view_type = davi::app::type_id<davi::components::window::window_root::window_root::WindowRoot>();
  // Runs later, when the window is being opened, so it owns its handle to the application state.
  // The move makes this the last use of the parameter; the repair above must stay before it.
  request.build = [app_state = std::move(app_state)](Window& window, App& app) {
    return HNWindow::create(app_state, window, app);
  };
  return request;
}

}  // namespace vantry_hn::views::main_window
