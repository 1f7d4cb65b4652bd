// The seam's few behaviours of its own: default window placement on a display, deep menu
// copies, debug forms, and the base answers of operations a platform may leave alone.

#include <string>

#include "davi/platform/clipboard.h"
#include "davi/platform/display.h"
#include "davi/platform/keyboard.h"
#include "davi/platform/menu.h"
#include "davi/platform/native_window.h"
#include "davi/platform/platform.h"
#include "davi/platform/prompt.h"
#include "davi/platform/window_options.h"
#include "davi/text_form.h"
#include "xstd/fatal.h"

namespace davi::platform {

// [Displays]

Bounds<Pixels> default_window_bounds(const Bounds<Pixels>& display) noexcept {
  // The window is at most 1024x768 and shrinks to fit a smaller display.
  const Pixels width = geometry::total_min(display.size.width, Pixels(1024));
  const Pixels height = geometry::total_min(display.size.height, Pixels(768));
  // Centres the window relative to the display's own origin. On a 1920x1080 display at (0, 0), x
  // is 960 - 512 = 448 and y is 540 - 384 = 156.
  const Pixels x = display.origin.x + display.size.width / 2 - width / 2;
  const Pixels y = display.origin.y + display.size.height / 2 - height / 2;
  return {{x, y}, {width, height}};
}

// [Menus]

namespace {
// The action is held by a single owner, so an ActionItem cannot be copied member by member. The
// clone gives the copy an action of its own, or null if there was none.
MenuItem::ActionItem clone_action_item(const MenuItem::ActionItem& item) {
  return {item.name, item.action ? item.action->boxed_clone() : nullptr, item.os_action, item.checked,
          item.disabled};
}
}  // namespace

MenuItem::MenuItem(Menu submenu) : value(std::make_unique<Menu>(std::move(submenu))) {}
// Destroying the unique_ptr<Menu> inside value needs the complete Menu type, which is available
// here.
MenuItem::~MenuItem() = default;

// Starts as a separator so that value holds something valid before the assignment replaces it.
MenuItem::MenuItem(const MenuItem& other) : value(Separator{}) { *this = other; }

MenuItem& MenuItem::operator=(const MenuItem& other) {
  if (this == &other) return *this;
  struct Copy {
    decltype(MenuItem::value) operator()(const Separator& s) const { return s; }
    decltype(MenuItem::value) operator()(const std::unique_ptr<Menu>& m) const {
      // Copying the Menu copies its items too, so nested submenus are duplicated all the way down
      // and share no Menu with the source.
      return m ? std::make_unique<Menu>(*m) : nullptr;
    }
    decltype(MenuItem::value) operator()(const SystemMenu& s) const { return s; }
    decltype(MenuItem::value) operator()(const ActionItem& a) const { return clone_action_item(a); }
  };
  // The copy is complete before the old value is destroyed, so assigning an item from inside this
  // item's own submenu works.
  value = std::visit(Copy{}, other.value);
  return *this;
}

// [Prompts, clipboard]

const char* prompt_title(PromptSeverity severity) noexcept {
  switch (severity) {
    case PromptSeverity::Info: return "Info";
    case PromptSeverity::Warning: return "Warning";
    // Leaves the switch for the shared return below, which also answers a value outside the enum.
    case PromptSeverity::Critical: break;
  }
  return "Critical";
}

// Looks at the front entry alone: an item with an image first and text second gives nullopt.
std::optional<std::string> ClipboardItem::first_text() const {
  if (entries.empty()) return std::nullopt;
  if (const auto* text = std::get_if<ClipboardString>(&entries.front())) return text->text;
  return std::nullopt;
}

bool operator==(const ClipboardItem& a, const ClipboardItem& b) {
  if (a.entries.size() != b.entries.size()) return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const auto* image_a = std::get_if<std::shared_ptr<const Image>>(&a.entries[i]);
    const auto* image_b = std::get_if<std::shared_ptr<const Image>>(&b.entries[i]);
    if (image_a != nullptr && image_b != nullptr) {
      // The same pointer on both sides, or null on both, counts as equal without comparing image
      // contents.
      if (*image_a == *image_b) continue;
      // One null image differs from a real one. Two distinct objects with equal contents still
      // match, which a plain pointer comparison would miss.
      if (!*image_a || !*image_b || **image_a != **image_b) return false;
      continue;
    }
    // Reached unless both entries are images, so a text entry against an image is settled by the
    // variant's own comparison.
    if (a.entries[i] != b.entries[i]) return false;
  }
  return true;
}

// [Debug forms]

void debug_fmt(std::string& out, const Modifiers& m) {
  DebugStruct(out, "Modifiers")
      .field("control", m.control)
      .field("alt", m.alt)
      .field("shift", m.shift)
      .field("platform", m.platform)
      .field("function", m.function)
      .finish();
}

// An absent key_char prints as None and a present one as Some("a"), so an empty string can be told
// from no string.
void debug_fmt(std::string& out, const Keystroke& k) {
  DebugStruct(out, "Keystroke")
      .field("modifiers", k.modifiers)
      .field("key", std::string_view(k.key))
      .field_text("key_char", k.key_char ? "Some(" + debug_string(std::string_view(*k.key_char)) + ")"
                                         : std::string("None"))
      .finish();
}

void debug_fmt(std::string& out, const WindowBounds& b) {
  switch (b.kind) {
    case WindowBounds::Kind::Windowed: out += "Windowed("; break;
    case WindowBounds::Kind::Maximized: out += "Maximized("; break;
    case WindowBounds::Kind::Fullscreen: out += "Fullscreen("; break;
  }
  debug_fmt(out, b.bounds);
  out += ')';
}

void debug_fmt(std::string& out, WindowKind kind) {
  static constexpr const char* kNames[] = {"Normal", "PopUp", "Floating", "Dialog"};
  // The mask keeps the index inside the four names, so an out-of-range value wraps: 4 prints as
  // "Normal". A fifth kind needs a new mask as well as a new name.
  out += kNames[static_cast<std::size_t>(kind) & 3];
}

void debug_fmt(std::string& out, WindowBackground background) {
  static constexpr const char* kNames[] = {"Opaque", "Transparent", "Blurred", "MicaBackdrop",
                                           "MicaAltBackdrop"};
  const auto index = static_cast<std::size_t>(background);
  // Five names do not fill a power of two, so the index is range-checked here rather than masked.
  out += index < std::size(kNames) ? kNames[index] : "Opaque";
}

void debug_fmt(std::string& out, WindowDecorations decorations) {
  out += decorations == WindowDecorations::Client ? "Client" : "Server";
}

void debug_fmt(std::string& out, ImageFormat format) {
  static constexpr const char* kNames[] = {"Png", "Jpeg", "Webp", "Gif", "Svg", "Bmp", "Tiff", "Ico"};
  // The mask matches the eight names and has to grow with them.
  out += kNames[static_cast<std::size_t>(format) & 7];
}

// [Base answers]

xstd::Result<RgbaImage> NativeWindow::render_to_image(const scene::Scene&) {
  return xstd::make_error("render_to_image not implemented for this platform");
}

void Platform::unsupported_a() { xstd::fatal("not implemented"); }
void Platform::unsupported_b() { xstd::fatal("not implemented"); }

scheduler::OneshotReceiver<xstd::Result<std::vector<std::string>>> Platform::screen_capture_sources() {
  // The error is sent before the receiver is handed out, so a caller finds the answer waiting and
  // does not depend on a later send.
  auto [sender, receiver] = scheduler::oneshot_channel<xstd::Result<std::vector<std::string>>>();
  (void)std::move(sender).send(
      xstd::make_error("zare was compiled without the screen-capture feature"));
  // A structured binding is not moved implicitly on return, so the move is spelled out.
  return std::move(receiver);
}

scheduler::Task<xstd::Result<void>> Platform::register_url_scheme(std::string_view) {
  // The task is already finished when returned, so the error reaches the caller the same way as a
  // real platform's result would.
  return scheduler::Task<xstd::Result<void>>::ready(
      xstd::make_error("register_url_scheme unimplemented"));
}

xstd::Result<void> Platform::unsupported_c() { return xstd::make_error("not yet implemented"); }

}  // namespace davi::platform
