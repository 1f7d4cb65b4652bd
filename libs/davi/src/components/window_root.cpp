#include "davi/components/window_root.h"

#include <chrono>
#include <cstdlib>

#include <fmt/core.h>

#include "xstd/fatal.h"
#include "xstd/string_utf.h"

namespace davi::components::window::window_root {

using ::davi::window::Window;
using element::AnyElement;
using geometry::Bounds;
using geometry::Pixels;

namespace {

// A styled box around its children, laid out by the style: the root's stack and the counter's
// badge.
struct Box {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;

  style::Style style;
  element::ArenaVector<AnyElement> children;

  std::optional<::davi::window::ElementId> id() const { return std::nullopt; }
  std::pair<xlayout::LayoutId, std::monostate> request_layout(
      const std::optional<::davi::window::UniqueElementId>&, Window& window, app::App& app) {
    element::ArenaVector<xlayout::LayoutId> ids;
    ids.reserve(children.size());
    for (AnyElement& child : children) ids.push_back(child.request_layout(window, app));
    return {window.request_layout(style, ids, app), {}};
  }
  std::monostate prepaint(const std::optional<::davi::window::UniqueElementId>&, Bounds<Pixels>,
                          std::monostate&, Window& window, app::App& app) {
    for (AnyElement& child : children) (void)child.prepaint(window, app);
    return {};
  }
  void paint(const std::optional<::davi::window::UniqueElementId>&, Bounds<Pixels> bounds,
             std::monostate&, std::monostate&, Window& window, app::App& app) {
    style.paint(bounds, window.paint_context(), [&](::davi::window::PaintContext&) {
      for (AnyElement& child : children) child.paint(window, app);
    });
  }
};

style::Style full_size(style::Position position) {
  style::Style s;
  s.position = position;
  s.size = {geometry::Length(geometry::relative(1.0f)), geometry::Length(geometry::relative(1.0f))};
  if (position == style::Position::Absolute) {
    s.inset.top = geometry::Length(geometry::DefiniteLength(geometry::px(0)));
    s.inset.left = geometry::Length(geometry::DefiniteLength(geometry::px(0)));
  }
  return s;
}

}  // namespace

// [Switches]

namespace fps_counter {

bool switch_is_set(const char* value) {
  return value != nullptr && xstd::is_valid_utf8(value);
}

Switches Switches::from_environment() {
  static const Switches switches{switch_is_set(std::getenv("DAVI_DEBUG_FPS")),
                                 switch_is_set(std::getenv("DAVI_DEBUG_FPS_NO_REFRESH"))};
  return switches;
}

// [FpsCounter]

FpsCounter::FpsCounter(Switches switches) : switches_(switches) {}

std::string FpsCounter::text() const { return fmt::format("{:.2f} fps", fps_); }

AnyElement FpsCounter::render(const app::Entity<FpsCounter>& counter, Window& window,
                              app::App& app) {
  return app.update(counter, [&](FpsCounter& self, app::Context<FpsCounter>& cx) {
    return self.render_on(cx.weak_entity(), window, app);
  });
}

AnyElement FpsCounter::render_on(const app::WeakEntity<FpsCounter>& self, Window& window,
                                 app::App& app) {
  if (!switches_.on()) return AnyElement::make(element::Empty{});

  const scheduler::Instant now = app.now();
  if (frame_flag_->exchange(false)) frame_times_.push_back(now);
  constexpr std::chrono::seconds kWindow{1};
  while (!frame_times_.empty() && now - frame_times_.front() > kWindow) frame_times_.pop_front();
  if (frame_times_.size() > 1) {
    const std::chrono::duration<double> elapsed = now - frame_times_.front();
    if (elapsed.count() > 0)
      fps_ = static_cast<double>(frame_times_.size() - 1) / elapsed.count();
  }

  if (!switches_.no_refresh) {
    window.on_next_frame([flag = frame_flag_, self](Window&, app::App& app) {
      flag->store(true);
      app.notify(self.id());
    });
  }

  const bool was_blinking = blink_;
  blink_ = !blink_;
  Box badge;
  badge.style.padding.top = geometry::DefiniteLength(geometry::rems(0.25f));
  badge.style.padding.bottom = geometry::DefiniteLength(geometry::rems(0.25f));
  badge.style.padding.left = geometry::DefiniteLength(geometry::rems(0.5f));
  badge.style.padding.right = geometry::DefiniteLength(geometry::rems(0.5f));
  badge.style.text.color = color::hsla(0.0f, 0.0f, 1.0f, 1.0f);  // white
  badge.style.background = style::Background(color::hsla(was_blinking ? 2.0f / 3.0f : 0.0f, 1.0f, 0.5f, 0.5f));
  // The rate's text is the badge's one child once text elements draw (text()).
  badge.children.push_back(AnyElement::make(element::Empty{}));
  return AnyElement::make(std::move(badge));
}

}  // namespace fps_counter

// [WindowRoot]

namespace window_root {

AnyElement WindowRoot::render(Window& window, app::Context<WindowRoot>& cx) {
  Box stack;
  stack.style = full_size(style::Position::Relative);
  {
    Box content;
    content.style = full_size(style::Position::Relative);
    content.children.push_back(element::into_any_element(content_));
    stack.children.push_back(AnyElement::make(std::move(content)));
  }
  for (const element::AnyView& overlay : overlays_) {
    Box layer;
    layer.style = full_size(style::Position::Absolute);
    layer.children.push_back(element::into_any_element(overlay));
    stack.children.push_back(AnyElement::make(std::move(layer)));
  }
  Box corner;
  corner.style.position = style::Position::Absolute;
  corner.style.inset.top = geometry::Length(geometry::DefiniteLength(geometry::px(0)));
  corner.style.inset.right = geometry::Length(geometry::DefiniteLength(geometry::px(0)));
  corner.children.push_back(fps_counter::FpsCounter::render(fps_counter_, window, cx.app()));
  stack.children.push_back(AnyElement::make(std::move(corner)));
  return AnyElement::make(std::move(stack));
}

app::Entity<WindowRoot> new_window_root(element::AnyView content, app::App& app) {
  auto counter = app.new_entity_value(fps_counter::FpsCounter());
  return app.new_entity_value(WindowRoot(std::move(content), std::move(counter)));
}

app::Entity<WindowRoot> window_root_from_window(const Window& window) {
  const auto& root = window.root_view();
  if (!root || root->entity().entity_type() != app::type_id<WindowRoot>())
    xstd::fatal("root should be window root");
  return app::Entity<WindowRoot>::from_any(root->entity());
}

}  // namespace window_root

}  // namespace davi::components::window::window_root
