// Where the main window opens: a table of saved geometry × the displays there are now.

#include "views/main_window/window_placement.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::geometry::px;
using davi::platform::WindowBounds;
using vantry_hn::app::app_config_state::AppConfigState;
namespace config = vantry_hn::app::app_config_state;
namespace mw = vantry_hn::views::main_window;

// Takes an origin and a size, not two corners: rect(1920, 0, 2560, 1440) spans x from 1920 to
// 4480.
Bounds<Pixels> rect(float x, float y, float w, float h) { return {{px(x), px(y)}, {px(w), px(h)}}; }

// A 1920 × 1080 primary whose task bar takes the bottom 40 px, and a 2560 × 1440 display on its
// right.
const mw::DisplayArea kPrimary{0, rect(0, 0, 1920, 1080), rect(0, 0, 1920, 1040)};
// Starts at x = 1920, exactly where the primary ends, so a window crossing that edge lies partly
// on each display. Both rectangles are equal here: no strip is taken off this display.
const mw::DisplayArea kRight{1, rect(1920, 0, 2560, 1440), rect(1920, 0, 2560, 1440)};

TEST(WindowPlacement, SavedGeometryIsUsedOnlyWhereTheWindowCanBeSeen) {
  // The largest finite float. A size this big is cut to the display, while an infinite one makes
  // the whole saved rectangle be dropped for the centred default.
  const float kHuge = std::numeric_limits<float>::max();
  // Named vectors, because the rows below keep references to them; they must outlive the table.
  const std::vector<mw::DisplayArea> one{kPrimary}, both{kPrimary, kRight}, right_only{kRight}, none{};
  // Centred in the display's full bounds, not in the area above the task bar: (1920 - 850) / 2 =
  // 535 and (1080 - 576) / 2 = 252, where a height of 1040 would give 232.
  const WindowBounds centred = WindowBounds::windowed(rect(535, 252, 850, 576));
  const struct {
    const char* name;
    std::optional<config::WindowBounds> saved;
    std::optional<std::uint32_t> saved_display;
    const std::vector<mw::DisplayArea>& displays;
    // Where the saved rectangle is kept, its origin stays untouched even when negative, and only
    // the size is limited: a width of 500 becomes 800, a height of -5 becomes 200, and the largest
    // height is 1040, which leaves out the task bar.
    WindowBounds expected;
    // The display the window really lies on, whatever id was saved: x from 1800 to 2800 has 120 px
    // on the primary and 880 px on the right one, so a saved 0 becomes 1. It is empty whenever the
    // default placement is used.
    std::optional<std::uint32_t> display;
  } rows[] = {
      {"nothing saved", std::nullopt, std::nullopt, one, centred, std::nullopt},
      {"nothing saved, no display", std::nullopt, std::nullopt, none, WindowBounds::windowed(rect(0, 0, 850, 576)),
       std::nullopt},
      {"on the display", config::WindowBounds::windowed({{100, 100}, {1000, 700}}), 0, one,
       WindowBounds::windowed(rect(100, 100, 1000, 700)), 0},
      {"partly off the display", config::WindowBounds::windowed({{-400, -20}, {1000, 700}}), 0, one,
       WindowBounds::windowed(rect(-400, -20, 1000, 700)), 0},
      {"maximized", config::WindowBounds::maximized({{40, 30}, {1000, 700}}), 0, one,
       WindowBounds::maximized(rect(40, 30, 1000, 700)), 0},
      {"off every display", config::WindowBounds::windowed({{-3000, 2500}, {850, 576}}), 0, both, centred,
       std::nullopt},
      {"in the task bar's strip only", config::WindowBounds::windowed({{100, 1045}, {850, 576}}), 0, one, centred,
       std::nullopt},
      {"far below", config::WindowBounds::windowed({{10, 1e30f}, {850, 576}}), 0, one, centred, std::nullopt},
      {"not a number", config::WindowBounds::windowed({{std::numeric_limits<float>::quiet_NaN(), 10}, {850, 576}}), 0,
       one, centred, std::nullopt},
      {"infinitely wide", config::WindowBounds::windowed({{10, 10}, {std::numeric_limits<float>::infinity(), 576}}), 0,
       one, centred, std::nullopt},
      {"too wide", config::WindowBounds::windowed({{100, 100}, {1e9f, 700}}), 0, one,
       WindowBounds::windowed(rect(100, 100, 1920, 700)), 0},
      {"too tall and too wide", config::WindowBounds::windowed({{0, 0}, {kHuge, kHuge}}), 0, one,
       WindowBounds::windowed(rect(0, 0, 1920, 1040)), 0},
      {"negative height", config::WindowBounds::windowed({{100, 100}, {1000, -5}}), 0, one,
       WindowBounds::windowed(rect(100, 100, 1000, 200)), 0},
      {"below the minimum", config::WindowBounds::windowed({{100, 100}, {500, 100}}), 0, one,
       WindowBounds::windowed(rect(100, 100, 800, 200)), 0},
      {"on the right display", config::WindowBounds::windowed({{2000, 100}, {1000, 700}}), 1, both,
       WindowBounds::windowed(rect(2000, 100, 1000, 700)), 1},
      {"on the right display, id of a gone one", config::WindowBounds::windowed({{2000, 100}, {1000, 700}}), 7, both,
       WindowBounds::windowed(rect(2000, 100, 1000, 700)), 1},
      {"mostly on the right display", config::WindowBounds::windowed({{1800, 100}, {1000, 700}}), 0, both,
       WindowBounds::windowed(rect(1800, 100, 1000, 700)), 1},
      {"on the right display, which is gone", config::WindowBounds::windowed({{2000, 100}, {1000, 700}}), 1, one,
       centred, std::nullopt},
      {"on the primary, which is gone", config::WindowBounds::windowed({{100, 100}, {1000, 700}}), 0, right_only,
       WindowBounds::windowed(rect(1920 + (2560 - 850) / 2.0f, (1440 - 576) / 2.0f, 850, 576)), std::nullopt},
      {"no display at all", config::WindowBounds::windowed({{100, 100}, {1000, 700}}), 0, none,
       WindowBounds::windowed(rect(0, 0, 850, 576)), std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh state for each row, so no geometry carries over from the row before.
    AppConfigState saved;
    saved.hn_window_bounds = row.saved;
    saved.hn_window_display_id = row.saved_display;
    const mw::WindowPlacement placed = mw::place_main_window(saved, row.displays);
    // Exact comparison works because the expected positions and sizes, halves included, are whole
    // numbers that a float holds exactly.
    EXPECT_EQ(placed.window_bounds, row.expected);
    EXPECT_EQ(placed.display_id, row.display);
  }
}

TEST(WindowPlacement, TheSidebarWidthStaysBetweenItsMinimumAndTheWindowsWidth) {
  const struct {
    std::optional<float> saved;
    // Empty when there is no usable width: nothing saved, not a number, or infinite. Finite values
    // are limited instead, however extreme.
    std::optional<float> expected;
  } rows[] = {
      {std::nullopt, std::nullopt},
      {420, 420},
      {-1e9f, mw::kMinSidebarWidth},
      {0, mw::kMinSidebarWidth},
      {1e9f, 1000},
      {std::numeric_limits<float>::quiet_NaN(), std::nullopt},
      {std::numeric_limits<float>::infinity(), std::nullopt},
  };
  for (const auto& row : rows) {
    // The width is read only when present, since dereferencing an empty optional is undefined.
    SCOPED_TRACE(row.saved ? std::to_string(*row.saved) : "none");
    AppConfigState saved;
    // Lies wholly on the primary, so its width of 1000 is kept and becomes the upper limit that
    // the 1e9 row is cut to; the display's 1920 is not the limit.
    saved.hn_window_bounds = config::WindowBounds::windowed({{100, 100}, {1000, 700}});
    saved.hn_sidebar_width = row.saved;
    EXPECT_EQ(mw::place_main_window(saved, {kPrimary}).sidebar_width, row.expected);
  }
}

}  // namespace
