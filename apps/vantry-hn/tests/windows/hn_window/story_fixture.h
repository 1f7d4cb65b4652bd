/*
 * Puts one story section in a scripted window and lets a test drive it with simulated input and
 * read back what was painted. The constructor fills the entities in one application update, opens
 * the window in a second and draws a first frame. After that a test clicks, drags or changes an
 * entity, lets the platform settle, and queries the last rendered frame. Queries read either the
 * texts recorded with the frame or the text dump of its scene, so they see a change only once a
 * frame has been drawn after it.
 */
#pragma once
// A window of the test platform showing one StorySection over a story entity, with the Theme,
// the kit and the embedded icons installed, and just enough application and window state for
// the section's buttons (no network: the summaries stop at their toasts without a model).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state/app_state.h"
#include "app/startup/startup.h"
#include "davi/components/div.h"
#include "davi/test/blocks.h"
#include "davi/test/test_platform.h"
#include "models/hn/story.h"
#include "theme/theme_global.h"
#include "vantry-ui/xinit.h"
#include "windows/hn_window/story_section.h"
#include "windows/hn_window/xstate/hn_window_state.h"

namespace story_test {

using davi::app::App;
using davi::app::Entity;
using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::geometry::Point;
using davi::geometry::px;
using davi::window::Window;
using vantry_hn::app::app_state::app_state::AppState;
using vantry_hn::models::hn::story::Comment;
using vantry_hn::models::hn::story::Story;
using vantry_hn::windows::hn_window::story_section::StorySection;
using vantry_hn::windows::hn_window::xstate::HNWindowState;

inline Comment comment(std::int64_t id, std::int64_t level, std::string text, std::vector<Comment> children = {}) {
  Comment c;
  c.id = id;
  c.level = level;
  c.author = xstd::SharedString::copy_of("user" + std::to_string(id));
  c.text = xstd::SharedString::copy_of(text);
  // Counts the whole subtree, one for the child plus what the child already counted, so a child
  // with two replies adds 3. It has to run before the move below empties `children`. The level is
  // taken as passed, not derived from the nesting.
  for (const Comment& child : children) c.comment_count += 1 + child.comment_count;
  c.children = std::move(children);
  return c;
}

class StoryWindow {
 public:
  explicit StoryWindow(std::optional<Story> story, float width = 800, float height = 600) {
    app.update([&](App& a) {
      theme::install_theme(a, {});
      vantry_ui::xinit(a);
      vantry_hn::app::startup::install_image_services(a, nullptr);
      story_entity = a.new_entity_value(std::move(story));
      auto messages = a.new_entity_value(vantry_hn::models::ai::conversation::MessageList{});
      conversation = a.new_entity_value(vantry_hn::models::ai::conversation::Conversation{std::move(messages), 0});
      window_state = a.new_entity_value(HNWindowState::create(a, {}));
      AppState s;
      // The application state gets the same conversation entity the section is given, so both work
      // on one conversation.
      s.conversation = conversation;
      app_state = a.new_entity_value(std::move(s));
    });
    handle = app.update([&](App& a) {
      // The builder captures `this` and reads the entity members whenever it runs. The entities
      // must therefore be filled before the window opens, and the fixture must stay at the address
      // where it was built.
      return davi::element::testing::open_scripted_window(
          a, root,
          [this](Window&, App&) {
            return davi::element::into_any_element(davi::components::div().size_full().child(
                StorySection(story_entity, conversation, window_state, app_state).absolute()));
          },
          {px(width), px(height)});
    });
    redraw();
  }
  ~StoryWindow() {
    // A test may have closed the window already, hence the null check. Running until parked here
    // lets work queued by the removal finish while the entities and the platform still exist, as
    // members are destroyed after this body.
    app.update([&](App& a) {
      if (auto* w = a.window(handle.id)) w->remove_window();
    });
    platform->run_until_parked();
  }

  davi::test::TestWindow& native() { return *platform->window(handle); }
  // Runs `f` inside an application update with the open window; the window must still exist.
  // `decltype(auto)` passes a reference through as a reference, so a callback should return by
  // value whatever has to outlive the frame.
  template <typename F>
  decltype(auto) with_window(F&& f) {
    return app.update([&](App& a) -> decltype(auto) { return f(*a.window(handle.id), a); });
  }
  void redraw() {
    with_window([](Window& w, App&) { w.refresh(); });
    platform->run_until_parked();
  }
  std::string dump() {
    return with_window([](Window& w, App&) { return davi::scene::scene_dump(w.rendered_frame().scene); });
  }
  // Where the text element `text` was painted in the last frame (empty when it was not).
  std::vector<Bounds<Pixels>> text_bounds(const std::string& text) {
    return with_window(
        [&](Window& w, App&) { return davi::element::testing::painted_text(w, text); });
  }
  bool shows(const std::string& text) { return !text_bounds(text).empty(); }
  // A press and a release with a frame between them, as a user's click gets.
  void click(Point<Pixels> at) { drag(at, at); }
  // The first move puts the pointer over the target before the press, and the second reports the
  // left button as held. With equal points, as `click` passes them, the same sequence is a plain
  // click.
  void drag(Point<Pixels> from, Point<Pixels> to) {
    native().simulate_mouse_move(from);
    native().simulate_mouse_down(from);
    platform->run_until_parked();
    native().simulate_mouse_move(to, davi::platform::MouseButton::left());
    native().simulate_mouse_up(to);
    platform->run_until_parked();
  }
  // `nth` counts from 0 in the order `text_bounds` returns. A failed ASSERT leaves just this
  // method: no click is made and the calling test goes on.
  void click_text(const std::string& text, std::size_t nth = 0) {
    const auto bounds = text_bounds(text);
    ASSERT_GT(bounds.size(), nth) << "no text \"" << text << "\" on screen";
    click(bounds[nth].center());
  }
  std::vector<std::string> opened() { return platform->opened_urls(); }
  // The font family of every glyph painted in the last frame, by the top of its row, left to
  // right.
  std::map<float, std::vector<std::string>> glyph_families() {
    // Keyed by the top of the row; each glyph keeps its x beside the family so that the row can be
    // ordered afterwards.
    std::map<float, std::vector<std::pair<float, std::string>>> rows;
    std::istringstream in(dump());
    for (std::string line; std::getline(in, line);) {
      float x = 0, top = 0;
      unsigned tile = 0;
      if (line.rfind("monochrome_sprite ", 0) != 0) continue;
      if (std::sscanf(line.c_str() + line.find("bounds=("), "bounds=(%f, %f", &x, &top) != 2 ||
          std::sscanf(line.c_str() + line.find(" tile="), " tile=%u", &tile) != 1)
        continue;
      // Icons are monochrome sprites too. Looking the tile up in the atlas tells them apart, and
      // tiles whose key is not a glyph are skipped.
      const auto key = native().atlas()->key_of(tile);
      const auto* glyph = key ? std::get_if<davi::scene::RenderGlyphParams>(&*key) : nullptr;
      if (glyph == nullptr) continue;
      const auto font = platform->test_text_system()->font_of(glyph->font_id);
      rows[top].emplace_back(x, font ? std::string(font->family.view()) : "?");
    }
    std::map<float, std::vector<std::string>> out;
    for (auto& [top, glyphs] : rows) {
      // Pairs compare by x first, which gives the left-to-right order; the x is dropped in the
      // next step.
      std::sort(glyphs.begin(), glyphs.end());
      for (auto& g : glyphs) out[top].push_back(std::move(g.second));
    }
    return out;
  }
  // The 32 px square buttons drawn below `y`, top to bottom, left to right.
  std::vector<Bounds<Pixels>> buttons_below(float y) {
    std::vector<Bounds<Pixels>> found;
    std::istringstream in(dump());
    for (std::string line; std::getline(in, line);) {
      float x = 0, top = 0, w = 0, h = 0;
      if (line.rfind("quad ", 0) != 0) continue;
      const auto at = line.find("bounds=(");
      if (at == std::string::npos || std::sscanf(line.c_str() + at, "bounds=(%f, %f, %f, %f)", &x, &top, &w, &h) != 4) continue;
      // The size must be exactly 32 by 32 and the top strictly greater than `y`, so passing the
      // top of a text leaves out buttons that start level with it.
      if (w == 32 && h == 32 && top > y) found.push_back({{px(x), px(top)}, {px(w), px(h)}});
    }
    // Ordering by top and then left makes an index into the result stand for a place on the
    // screen, which the tests rely on.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      return a.origin.y.value != b.origin.y.value ? a.origin.y.value < b.origin.y.value : a.origin.x.value < b.origin.x.value;
    });
    return found;
  }
  // The icon tile drawn inside `button` (none when it shows no icon).
  std::optional<std::string> icon_in(Bounds<Pixels> button) {
    std::istringstream in(dump());
    for (std::string line; std::getline(in, line);) {
      float x = 0, top = 0, w = 0, h = 0;
      if (line.rfind("monochrome_sprite ", 0) != 0) continue;
      const auto at = line.find("bounds=(");
      if (std::sscanf(line.c_str() + at, "bounds=(%f, %f, %f, %f)", &x, &top, &w, &h) != 4) continue;
      // The sprite must lie wholly within 32 px of the button's origin: for a button at x = 100,
      // between 100 and 132. The result is the rest of the line from the tile on, so two results
      // are equal only if all of that matches.
      if (x >= button.origin.x.value && x + w <= button.origin.x.value + 32 && top >= button.origin.y.value &&
          top + h <= button.origin.y.value + 32)
        return line.substr(line.find("tile="));
    }
    return std::nullopt;
  }

  // The order of the members matters: `app` is initialised from `platform`, and destruction runs
  // backwards, so the entities go before the application and the platform.
  std::shared_ptr<davi::test::TestPlatform> platform = davi::test::TestPlatform::create();
  davi::app::Application app = davi::app::Application::create(platform);
  Entity<std::optional<Story>> story_entity;
  Entity<vantry_hn::models::ai::conversation::Conversation> conversation;
  Entity<HNWindowState> window_state;
  Entity<AppState> app_state;
  Entity<davi::element::testing::Scripted> root;
  davi::window::WindowHandle handle;
};

}  // namespace story_test
