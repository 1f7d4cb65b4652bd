#pragma once
// Input events a native window hands to its input callback. Each kind is its own record (the
// framework passes the inner record to listeners by type); `InputEvent` is their tagged union.
// Positions are logical pixels relative to the window's client area.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "davi/geometry.h"
#include "davi/platform/keyboard.h"

namespace davi::platform {

using geometry::Pixels;
using geometry::Point;

enum class NavigationDirection : std::uint8_t { Back = 0, Forward = 1 };

// One byte on the wire: 0 back, 1 forward, 2 left, 3 right, 4 middle (5: an absent optional).
struct MouseButton {
  enum class Kind : std::uint8_t { Navigate = 0, Left = 2, Right = 3, Middle = 4 };
  Kind kind = Kind::Left;
  NavigationDirection direction = NavigationDirection::Back;  // Navigate only

  static constexpr MouseButton left() noexcept { return {Kind::Left, {}}; }
  static constexpr MouseButton right() noexcept { return {Kind::Right, {}}; }
  static constexpr MouseButton middle() noexcept { return {Kind::Middle, {}}; }
  static constexpr MouseButton navigate(NavigationDirection d) noexcept { return {Kind::Navigate, d}; }

  constexpr std::uint8_t code() const noexcept {
    return kind == Kind::Navigate ? static_cast<std::uint8_t>(direction)
                                  : static_cast<std::uint8_t>(kind);
  }
  friend constexpr bool operator==(MouseButton a, MouseButton b) noexcept {
    return a.code() == b.code();
  }
};

// Positive y: the content moves down (wheel turned away from the user).
struct ScrollDelta {
  enum class Kind : std::uint8_t { Pixels, Lines };
  Kind kind = Kind::Pixels;
  float x = 0;
  float y = 0;

  static constexpr ScrollDelta pixels(float x, float y) noexcept { return {Kind::Pixels, x, y}; }
  static constexpr ScrollDelta lines(float x, float y) noexcept { return {Kind::Lines, x, y}; }
  friend bool operator==(const ScrollDelta&, const ScrollDelta&) = default;
};

enum class TouchPhase : std::uint8_t { Started = 0, Moved = 1, Ended = 2 };

// An ordered list of file-system paths.
class ExternalPaths {
 public:
  ExternalPaths() = default;
  explicit ExternalPaths(std::vector<std::filesystem::path> paths) : paths_(std::move(paths)) {}
  void push(std::filesystem::path path) { paths_.push_back(std::move(path)); }
  const std::vector<std::filesystem::path>& paths() const noexcept { return paths_; }
  bool empty() const noexcept { return paths_.empty(); }
  friend bool operator==(const ExternalPaths&, const ExternalPaths&) = default;

 private:
  std::vector<std::filesystem::path> paths_;
};

struct KeyDownEvent {
  Keystroke keystroke;
  bool is_repeat = false;     // the key was already down (auto-repeat)
  bool prefers_text = false;  // a dead key or a modifier changed what the key types
  friend bool operator==(const KeyDownEvent&, const KeyDownEvent&) = default;
};

struct KeyUpEvent {
  Keystroke keystroke;
  friend bool operator==(const KeyUpEvent&, const KeyUpEvent&) = default;
};

struct ModifiersChangedEvent {
  Modifiers modifiers;
  bool capslock = false;
  friend bool operator==(const ModifiersChangedEvent&, const ModifiersChangedEvent&) = default;
};

struct MouseDownEvent {
  Point<Pixels> position;
  std::size_t click_count = 1;
  MouseButton button;
  Modifiers modifiers;
  bool first_mouse = false;  // the click that activated the window
  friend bool operator==(const MouseDownEvent&, const MouseDownEvent&) = default;
};

struct MouseUpEvent {
  Point<Pixels> position;
  std::size_t click_count = 1;
  MouseButton button;
  Modifiers modifiers;
  friend bool operator==(const MouseUpEvent&, const MouseUpEvent&) = default;
};

struct MouseMoveEvent {
  Point<Pixels> position;
  std::optional<MouseButton> held_button;
  Modifiers modifiers;
  friend bool operator==(const MouseMoveEvent&, const MouseMoveEvent&) = default;
};

struct MouseExitEvent {
  Point<Pixels> position;
  std::optional<MouseButton> held_button;
  Modifiers modifiers;
  friend bool operator==(const MouseExitEvent&, const MouseExitEvent&) = default;
};

struct ScrollWheelEvent {
  Point<Pixels> position;
  ScrollDelta delta;
  Modifiers modifiers;
  TouchPhase touch_phase = TouchPhase::Moved;
  friend bool operator==(const ScrollWheelEvent&, const ScrollWheelEvent&) = default;
};

struct PinchEvent {
  Point<Pixels> position;
  float scale_delta = 0;  // new scale / previous scale - 1; 0 at the start
  TouchPhase touch_phase = TouchPhase::Moved;
  Modifiers modifiers;
  friend bool operator==(const PinchEvent&, const PinchEvent&) = default;
};

// A drag of files from another program over the window.
struct FileDropEvent {
  struct Entered {
    Point<Pixels> position;
    ExternalPaths paths;
    friend bool operator==(const Entered&, const Entered&) = default;
  };
  struct Pending {
    Point<Pixels> position;
    friend bool operator==(const Pending&, const Pending&) = default;
  };
  struct Submit {
    Point<Pixels> position;
    friend bool operator==(const Submit&, const Submit&) = default;
  };
  struct Exited {
    friend bool operator==(const Exited&, const Exited&) = default;
  };
  std::variant<Entered, Pending, Submit, Exited> kind;
  friend bool operator==(const FileDropEvent&, const FileDropEvent&) = default;
};

using InputEvent = std::variant<KeyDownEvent, KeyUpEvent, ModifiersChangedEvent, MouseDownEvent,
                                MouseUpEvent, MouseMoveEvent, MouseExitEvent, ScrollWheelEvent,
                                PinchEvent, FileDropEvent>;

// A window's answer to one event; the platform decides from it whether the event was handled.
struct InputDispatchResult {
  bool propagate = true;  // false: a listener or handler consumed the event
  bool default_prevented = false;
  friend bool operator==(const InputDispatchResult&, const InputDispatchResult&) = default;
};

}  // namespace davi::platform
