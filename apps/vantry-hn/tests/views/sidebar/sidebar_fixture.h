#pragma once
// The main window's title bar above the story sidebar (in its sliding panel), on the test
// platform, with the started application and the flows' loopback Hacker News. Clicks go through
// the window's real input path; texts and buttons are found in the last frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "davi/components/div.h"
#include "davi/test/blocks.h"
#include "tests/app/flows_fixture.h"
#include "vantry-ui/components/sidebar/sidebar_motion.h"
#include "vantry-ui/xinit.h"
#include "views/sidebar/hn_sidebar.h"
#include "views/title_bar/hn_title_bar.h"

namespace sidebar_test {

using davi::app::App;
using davi::app::AsyncStatus;
using davi::app::Entity;
using davi::element::AnyElement;
using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::geometry::Point;
using davi::geometry::px;
using davi::window::ElementId;
using davi::window::Window;
using vantry_hn::models::hn::story_preview::StoryType;
using vantry_ui::components::sidebar::SidebarMotion;
using vantry_ui::components::sidebar::SidebarMotionRenderer;

inline constexpr float kWidth = 1100;
inline constexpr float kHeight = 600;
inline constexpr float kSidebarWidth = 320;
inline constexpr Point<Pixels> kRestingPoint{px(700), px(400)};

class Views : public flows_test::Flows {
 protected:
  // Starts the application (which asks for the News list) and opens the window.
  void open() {
    start();
    with_app([&](App& app) {
      vantry_ui::components::resizer::xinit(app);
      vantry_ui::xinit(app);
    });
    open_view([this](Window& window, App& app) { return build(window, app); }, kWidth, kHeight);
    redraw();
  }
  // Answers `path` with `body` only once the returned gate opens.
  std::shared_ptr<flows_test::dt::Gate> hold(std::string path, std::string body) {
    auto gate = std::make_shared<flows_test::dt::Gate>();
    gates_.push_back(gate);
    route(std::move(path), [gate, body = std::move(body)](flows_test::dt::Connection& c, const flows_test::dt::ReceivedRequest&) {
      gate->wait();
      c.send(flows_test::dt::response(200, body));
    });
    return gate;
  }
  // Waits until the server has received a request for `path`.
  bool requested(const std::string& path) {
    return flows_test::dt::eventually([&] {
      const auto t = targets();
      return std::find(t.begin(), t.end(), path) != t.end();
    });
  }
  void TearDown() override {
    for (const auto& gate : gates_) gate->open();
    if (app_) {
      with_app([&](App&) { renderer_.reset(); });
    }
    Flows::TearDown();
  }

  AnyElement build(Window& window, App& app) {
    const ElementId id = ElementId::name(xstd::SharedString::from_static("sidebar_motion_renderer_entity"));
    renderer_ = vantry_ui::components::sidebar::sidebar_motion::sidebar_motion_renderer(id, window, app);
    vantry_hn::views::title_bar::HNTitleBar bar{*renderer_, window_, state_,
                                                [opened = settings_opened](Window&, App&) { ++*opened; }};
    return davi::element::into_any_element(
        davi::components::div()
            .id("root")
            .size_full()
            .flex()
            .flex_col()
            .on_click([below = clicks_below](const davi::components::ClickEvent&, Window&, App&) { ++*below; })
            .child(std::move(bar))
            .child(davi::components::div().flex_1().w_full().child(
                SidebarMotion(id)
                    .renderer(*renderer_)
                    .width(kSidebarWidth)
                    .sidebar(vantry_hn::views::sidebar::HNSidebar{window_})
                    .main(davi::components::div().size_full()))));
  }

  void redraw() {
    platform_->run_until_parked();
    with_app([&](App& app) { app.window(handle_.id)->refresh(); });
    platform_->run_until_parked();
  }
  // Lets the network answer until `done`, then draws.
  bool settle_and_draw(const std::function<bool(App&)>& done) {
    const bool ok = settle(done);
    redraw();
    return ok;
  }
  template <typename F>
  decltype(auto) with_frame(F&& f) {
    return with_app([&](App& app) -> decltype(auto) { return f(app.window(handle_.id)->rendered_frame()); });
  }
  // Where `text` was drawn in the last frame (empty when it was not).
  std::vector<Bounds<Pixels>> drawn(const std::string& text) { return painted(text); }
  bool shows(const std::string& text) { return !drawn(text).empty(); }
  // A click, then the pointer rests on the empty main area (no hover look left behind). Only
  // what the click itself redraws is drawn.
  void click_at(Point<Pixels> at) {
    native().simulate_click(at);
    platform_->run_until_parked();
    native().simulate_mouse_move(kRestingPoint);
    platform_->run_until_parked();
  }
  void click_text(const std::string& text) {
    const auto where = drawn(text);
    ASSERT_FALSE(where.empty()) << "no text " << text;
    click_at(where.front().center());
  }
  // The title bar's square buttons, left to right: the sidebar toggle, then the ten tools.
  std::vector<Bounds<Pixels>> title_bar_buttons() {
    return with_frame([](const davi::window::FrameRecord& f) {
      std::vector<Bounds<Pixels>> out;
      for (const auto& h : f.hitboxes) {
        const auto& b = h.bounds;
        if (b.origin.y.value >= 48 || b.size.width.value < 16 || b.size.width != b.size.height) continue;
        if (std::none_of(out.begin(), out.end(), [&](const auto& o) { return o == b; })) out.push_back(b);
      }
      std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.origin.x < b.origin.x; });
      return out;
    });
  }
  void click_tool(std::size_t index) {
    const auto buttons = title_bar_buttons();
    ASSERT_EQ(buttons.size(), 11u);
    click_at(buttons.at(index).center());
  }
  // The title bar buttons drawn with a background of their own size: the selected ones (the
  // pointer rests elsewhere, so none is hovered).
  std::vector<std::size_t> selected_tools() {
    const auto buttons = title_bar_buttons();
    std::vector<std::string> quads;
    std::istringstream in(dump());
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("quad ")) quads.push_back(line);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      std::ostringstream bounds;
      bounds << "bounds=(" << buttons[i].origin.x.value << ", " << buttons[i].origin.y.value << ", "
             << buttons[i].size.width.value << ", " << buttons[i].size.height.value << ")";
      if (std::any_of(quads.begin(), quads.end(), [&](const auto& q) { return q.find(bounds.str()) != std::string::npos; }))
        out.push_back(i);
    }
    return out;
  }
  AsyncStatus list_status() {
    return with_app([&](App& app) { return window(app).list_status.read(app); });
  }
  // Lets the network answer until the list has loaded, then draws.
  bool list_loaded() {
    return settle_and_draw([&](App& app) { return window(app).list_status.read(app) == AsyncStatus::succeeded(); });
  }
  std::vector<std::string> story_requests() {
    std::vector<std::string> out;
    for (const auto& t : targets())
      if (t.starts_with("/api/v1/items/")) out.push_back(t);
    return out;
  }

  // The sidebar's rows: the quads of its width, 6 rem high (with their separators).
  std::vector<std::string> row_quads() {
    std::vector<std::string> out;
    std::istringstream in(dump());
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("quad ") && line.find(", 319, 96)") != std::string::npos) out.push_back(line);
    }
    return out;
  }

  std::vector<std::shared_ptr<flows_test::dt::Gate>> gates_;
  std::optional<Entity<SidebarMotionRenderer>> renderer_;
  std::shared_ptr<int> settings_opened = std::make_shared<int>(0);
  std::shared_ptr<int> clicks_below = std::make_shared<int>(0);
};

}  // namespace sidebar_test
