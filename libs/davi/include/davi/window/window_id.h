#pragma once
// WindowId and WindowHandle: how updates, effects, callbacks and the platform name a window.
//
// WindowId is a generational slot key (slot index, generation); generation 0 never names a
// window, so an absent id is one with generation 0. WindowHandle adds the TypeId of the
// window's root view, given by the request that opened it.

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

#include "davi/app/type_id.h"

namespace davi::window {

struct WindowId {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;

  bool is_some() const { return generation != 0; }
  friend bool operator==(const WindowId&, const WindowId&) = default;
  friend auto operator<=>(const WindowId&, const WindowId&) = default;
};

// "WindowId(3v1)".
std::string to_string(WindowId id);

struct WindowHandle {
  WindowId id;
  app::TypeId root_view_type;

  friend bool operator==(const WindowHandle&, const WindowHandle&) = default;
};

}  // namespace davi::window

template <>
struct std::hash<davi::window::WindowId> {
  std::size_t operator()(const davi::window::WindowId& id) const noexcept {
    return (static_cast<std::size_t>(id.index) << 32) ^ id.generation;
  }
};
