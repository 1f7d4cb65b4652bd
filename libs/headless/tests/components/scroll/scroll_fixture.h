#pragma once
// Test support for the scrolling components: the framework's test window, pointer helpers and
// a look at the thumbs a frame painted.

#include <string>
#include <vector>

// The framework's own test window and blocks.
#include "davi/test/blocks.h"
#include "davi/components/div.h"

namespace headless::testing {

using davi::element::testing::ViewWindow;
using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::geometry::Point;
using davi::geometry::px;

// The quads of the last drawn frame whose text holds `needle`, in paint order.
inline std::vector<std::string> quads_with(ViewWindow& w, const std::string& needle) {
  std::vector<std::string> found;
  const std::string dump = w.dump();
  std::size_t at = 0;
  while (at < dump.size()) {
    const std::size_t end = dump.find('\n', at);
    const std::string line = dump.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.find(needle) != std::string::npos) found.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return found;
}

inline void press(ViewWindow& w, Point<Pixels> at) {
  w.native().simulate_mouse_move(at);
  w.native().simulate_mouse_down(at);
  w.redraw();
}
inline void drag_to(ViewWindow& w, Point<Pixels> at) {
  w.native().simulate_mouse_move(at, davi::platform::MouseButton::left());
  w.redraw();
}
inline void release(ViewWindow& w, Point<Pixels> at) {
  w.native().simulate_mouse_up(at);
  w.redraw();
}

}  // namespace headless::testing
