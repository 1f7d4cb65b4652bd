#pragma once
// NativeWindow: the operation set of one platform window, called on the main thread only.
// Logical values throughout (device pixels divided by the scale factor). Callback setters keep
// the callback until it is replaced and drop the one stored before; the close callback is called
// at most once. Dropping the object closes the window.
//
// Operations with no meaning on a platform keep the answers of the base class (nothing, false,
// none, zero); the window-tab callbacks are dropped unless a platform overrides their setters.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "davi/geometry.h"
#include "davi/platform/atlas.h"
#include "davi/platform/display.h"
#include "davi/platform/input.h"
#include "davi/platform/input_handler.h"
#include "davi/platform/keyboard.h"
#include "davi/platform/prompt.h"
#include "davi/platform/window_options.h"
#include "davi/scene/scene.h"
#include "scheduler/oneshot.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"
#include "xstd/unique_function.h"

namespace davi::platform {

using geometry::Point;

// Why a frame is asked for: the platform needs the last frame presented again, and/or a full
// redraw whether or not anything changed.
struct RequestFrameOptions {
  bool present_requested = false;
  bool draw_forced = false;
  friend bool operator==(const RequestFrameOptions&, const RequestFrameOptions&) = default;
};

// The graphics adapter a window renders with; diagnostics only.
struct GpuSpecs {
  std::string adapter_name;
  std::string vendor_name;
  std::string driver_version;
  bool is_software_adapter = false;
};

// Pixels of a rendered frame, 4 bytes (RGBA) per pixel, rows top to bottom.
struct RgbaImage {
  geometry::Size<geometry::DevicePixels> size;
  std::vector<std::uint8_t> pixels;
};

using RequestFrameCallback = xstd::UniqueFunction<void(RequestFrameOptions)>;
using InputCallback = xstd::UniqueFunction<InputDispatchResult(InputEvent)>;
using StatusCallback = xstd::UniqueFunction<void(bool)>;
using ResizeCallback = xstd::UniqueFunction<void(Size<Pixels>, float)>;  // size, scale factor
using PlainCallback = xstd::UniqueFunction<void()>;
using ShouldCloseCallback = xstd::UniqueFunction<bool()>;
using HitTestCallback = xstd::UniqueFunction<std::optional<WindowControlKind>()>;

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;

  // [Geometry and state]
  virtual Bounds<Pixels> bounds() const = 0;
  virtual bool is_maximized() const = 0;
  // Fullscreen with the windowed bounds saved on entry; else Windowed or Maximized with the
  // restore bounds.
  virtual WindowBounds window_bounds() const = 0;
  virtual Size<Pixels> content_size() const = 0;
  virtual void resize(Size<Pixels> size) = 0;
  virtual float scale_factor() const = 0;
  virtual WindowAppearance appearance() const = 0;
  // nullptr: the platform cannot tell.
  virtual std::shared_ptr<PlatformDisplay> display() const = 0;
  virtual Point<Pixels> mouse_position() const = 0;
  virtual Modifiers modifiers() const = 0;
  virtual bool caps_lock() const = 0;

  // [Text input]
  virtual void set_input_handler(std::unique_ptr<TextInputHandler> handler) = 0;
  virtual std::unique_ptr<TextInputHandler> take_input_handler() = 0;
  // The system's character palette (emoji and symbols); nothing where there is none.
  virtual void show_character_palette() {}

  // Whether prompt() shows a dialog of the system's; without one the window draws its own.
  virtual bool has_native_prompt() const { return true; }
  // Answers at once; the receiver later carries the index of the chosen answer, or closes
  // without one. Dropping the receiver is allowed: the prompt still shows.
  virtual scheduler::OneshotReceiver<std::size_t> prompt(PromptSeverity severity,
                                                         std::string_view message,
                                                         std::optional<std::string_view> detail,
                                                         std::span<const PromptAnswer> answers) = 0;

  // [Activation and window state]
  virtual void activate() = 0;
  virtual bool is_active() const = 0;
  virtual bool is_hovered() const = 0;
  virtual WindowBackground background_appearance() const = 0;
  virtual void set_title(std::string_view title) = 0;
  virtual void set_background_appearance(WindowBackground background) = 0;
  virtual void minimize() = 0;
  // On a window not yet shown, remembered until it is first activated.
  virtual void maximize() = 0;
  virtual void toggle_fullscreen() = 0;
  virtual bool is_fullscreen() const = 0;

  // [Callbacks]
  virtual void set_request_frame_callback(RequestFrameCallback callback) = 0;
  virtual void set_input_callback(InputCallback callback) = 0;
  virtual void set_active_status_callback(StatusCallback callback) = 0;
  virtual void set_hover_status_callback(StatusCallback callback) = 0;
  virtual void set_resize_callback(ResizeCallback callback) = 0;
  virtual void set_moved_callback(PlainCallback callback) = 0;
  // Asked when the user asks to close the window; without one the window closes.
  virtual void set_should_close_callback(ShouldCloseCallback callback) = 0;
  virtual void set_hit_test_callback(HitTestCallback callback) = 0;
  // Called once, while the window is destroyed.
  virtual void set_close_callback(PlainCallback callback) = 0;
  virtual void set_appearance_changed_callback(PlainCallback callback) = 0;

  // [Drawing]
  // The frame's finished scene, once per frame after painting (or again, to present it anew).
  virtual void draw(const scene::Scene& scene) = 0;
  // After every frame callback.
  virtual void complete_frame() {}
  // The window has something to draw or present: call the frame callback at the next frame
  // time. A platform that calls it on every refresh anyway ignores this; one that paces with a
  // timer runs the timer only while some window asked since its last frame callback.
  virtual void request_frame() {}
  // Stays valid while it is held.
  virtual std::shared_ptr<PlatformAtlas> sprite_atlas() = 0;
  virtual bool allows_subpixel_glyphs() const { return false; }

  // [Window tabs] Platforms without them keep these answers and drop the callbacks.
  virtual std::string window_text_query() const { return {}; }
  virtual std::optional<std::string> tabbing_identifier() const { return std::nullopt; }
  virtual bool should_tab_windows() const { return false; }
  virtual void window_inert_a() {}
  virtual void window_inert_b() {}
  virtual void window_inert_c() {}
  virtual void set_new_tab_group_callback(PlainCallback) {}
  virtual void set_merge_tab_groups_callback(PlainCallback) {}
  virtual void set_select_next_tab_callback(PlainCallback) {}
  virtual void set_select_previous_tab_callback(PlainCallback) {}
  virtual void set_toggle_tab_bar_callback(PlainCallback) {}
  virtual void window_inert_d() {}
  virtual void window_inert_e() {}
  virtual void window_inert_f() {}
  virtual void window_inert_g(std::string_view) {}

  // [Decorations and diagnostics]
  virtual WindowBounds window_bounds_b() const { return window_bounds(); }
  virtual void request_decorations(WindowDecorations) {}
  virtual void window_inert_h() {}
  virtual void window_inert_i() {}
  virtual void title_bar_gesture(WindowControlKind, Point<Pixels>) {}
  virtual WindowDecorations window_decorations() const { return WindowDecorations::Server; }
  // An interactive resize from `edge`, driven by the platform until the button is released.
  virtual void start_window_resize(ResizeEdge) {}
  // An interactive move, driven the same way. Platforms that start moves themselves from a press
  // on the window's Drag area (the Windows caption, X11's _NET_WM_MOVERESIZE) do nothing here.
  virtual void start_window_move() {}
  virtual void window_inert_j() {}
  virtual bool tab_bar_visible() const { return false; }  // window_false_query_a
  // Caption controls the platform offers: fullscreen, maximize, minimize, window menu.
  virtual std::array<bool, 4> window_controls() const { return {true, true, true, true}; }
  virtual void window_inert_k() {}
  virtual std::optional<GpuSpecs> gpu_specs() const { return std::nullopt; }
  // The text caret, so that input-method windows follow it.
  virtual void set_ime_position(Bounds<Pixels>) {}
  virtual bool window_false_query_b() const { return false; }
  virtual xstd::Result<RgbaImage> render_to_image(const scene::Scene& scene);
  virtual bool window_false_query_c() const { return false; }
  virtual std::pair<double, double> window_zero_query_a() const { return {0.0, 0.0}; }
  virtual void window_inert_l() {}
  virtual Bounds<Pixels> window_zero_query_b() const { return {}; }
  virtual void window_inert_m() {}
  virtual void window_inert_n() {}
  virtual bool window_false_query_d() const { return false; }
};

}  // namespace davi::platform
