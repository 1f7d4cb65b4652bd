// The rich text drawn through the Linux platform's text system (FreeType, HarfBuzz) and its CPU
// rasteriser, compared with the committed PNG (tolerance 2 per channel, as the rasteriser's own
// goldens). VANTRY_UPDATE_RICH_TEXT_GOLDENS=1 writes the image instead; look at it before
// committing it.

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "davi-linux/render/cpu_atlas.h"
#include "davi-linux/render/cpu_renderer.h"
#include "davi-linux/text/freetype_text_system.h"
#include "davi/platform/native_window.h"
#include "davi/platform/platform.h"
#include "tests/components/rich_text/kit.h"

// In the platform's namespace, so that the forwarding declarations read as the interface's own.
namespace davi::platform::offscreen_testing {

using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::geometry::Point;
using davi::geometry::Size;

// A window with a size, a CPU atlas and the last scene handed to it.
class OffscreenWindow final : public NativeWindow {
 public:
  explicit OffscreenWindow(Size<Pixels> size) : size_(size) {}
  std::shared_ptr<davi_linux::render::CpuAtlas> atlas = std::make_shared<davi_linux::render::CpuAtlas>();

  Bounds<Pixels> bounds() const override { return {{}, content_size()}; }
  bool is_maximized() const override { return false; }
  WindowBounds window_bounds() const override { return WindowBounds::windowed(bounds()); }
  Size<Pixels> content_size() const override { return size_; }
  void resize(Size<Pixels>) override {}
  float scale_factor() const override { return 1.0f; }
  WindowAppearance appearance() const override { return WindowAppearance::Light; }
  std::shared_ptr<PlatformDisplay> display() const override { return nullptr; }
  Point<Pixels> mouse_position() const override { return {}; }
  Modifiers modifiers() const override { return {}; }
  bool caps_lock() const override { return false; }
  void set_input_handler(std::unique_ptr<TextInputHandler>) override {}
  std::unique_ptr<TextInputHandler> take_input_handler() override { return nullptr; }
  scheduler::OneshotReceiver<std::size_t> prompt(PromptSeverity, std::string_view, std::optional<std::string_view>,
                                                 std::span<const PromptAnswer>) override {
    return scheduler::oneshot_channel<std::size_t>().second;
  }
  void activate() override {}
  bool is_active() const override { return true; }
  bool is_hovered() const override { return false; }
  WindowBackground background_appearance() const override { return {}; }
  void set_title(std::string_view) override {}
  void set_background_appearance(WindowBackground) override {}
  void minimize() override {}
  void maximize() override {}
  void toggle_fullscreen() override {}
  bool is_fullscreen() const override { return false; }
  void set_request_frame_callback(RequestFrameCallback) override {}
  void set_input_callback(InputCallback) override {}
  void set_active_status_callback(StatusCallback) override {}
  void set_hover_status_callback(StatusCallback) override {}
  void set_resize_callback(ResizeCallback) override {}
  void set_moved_callback(PlainCallback) override {}
  void set_should_close_callback(ShouldCloseCallback) override {}
  void set_hit_test_callback(HitTestCallback) override {}
  void set_close_callback(PlainCallback) override {}
  void set_appearance_changed_callback(PlainCallback) override {}
  void draw(const davi::scene::Scene&) override {}
  std::shared_ptr<PlatformAtlas> sprite_atlas() override { return atlas; }

 private:
  Size<Pixels> size_;
};

// The test platform with the Linux text system and offscreen windows in place of its own.
class OffscreenPlatform final : public Platform {
 public:
  OffscreenPlatform(std::shared_ptr<davi::test::TestPlatform> inner, std::shared_ptr<PlatformTextSystem> text)
      : inner_(std::move(inner)), text_(std::move(text)) {}

  std::shared_ptr<PlatformTextSystem> text_system() override { return text_; }
  // Windows open at the size asked for, with nothing around them.
  xstd::Result<std::unique_ptr<NativeWindow>> open_window(davi::window::WindowHandle, WindowParams params) override {
    auto window = std::make_unique<OffscreenWindow>(params.bounds.size);
    last_atlas = window->atlas;
    return std::unique_ptr<NativeWindow>(std::move(window));
  }
  std::shared_ptr<PlatformDispatcher> dispatcher() override { return inner_->dispatcher(); }
  BackgroundExecutor background_executor() override { return inner_->background_executor(); }
  ForegroundExecutor foreground_executor() override { return inner_->foreground_executor(); }
  void run(xstd::UniqueFunction<void()> on_finish_launching) override { inner_->run(std::move(on_finish_launching)); }
  void quit() override { inner_->quit(); }
  void restart(std::optional<std::filesystem::path> binary) override { inner_->restart(std::move(binary)); }
  void activate_application(bool ignoring_other_apps) override { inner_->activate_application(ignoring_other_apps); }
  std::vector<std::shared_ptr<PlatformDisplay>> displays() override { return inner_->displays(); }
  std::shared_ptr<PlatformDisplay> primary_display() override { return inner_->primary_display(); }
  std::optional<window::WindowHandle> active_window() override { return inner_->active_window(); }
  WindowAppearance window_appearance() override { return inner_->window_appearance(); }
  void open_url(std::string_view url) override { inner_->open_url(url); }
  void on_open_urls(xstd::UniqueFunction<void(std::vector<std::string>)> callback) override { inner_->on_open_urls(std::move(callback)); }
  scheduler::OneshotReceiver<PickedPaths> prompt_for_paths(PathOptions options) override { return inner_->prompt_for_paths(std::move(options)); }
  scheduler::OneshotReceiver<PickedSavePath> pick_save_path( std::filesystem::path directory, std::optional<std::string> suggested_name) override { return inner_->pick_save_path(directory, std::move(suggested_name)); }
  void reveal_path(const std::filesystem::path& path) override { inner_->reveal_path(path); }
  void open_with_system(const std::filesystem::path& path) override { inner_->open_with_system(path); }
  void set_quit_handler(xstd::UniqueFunction<void()> handler) override { inner_->set_quit_handler(std::move(handler)); }
  void set_menus(std::vector<Menu> menus, const keymap::Keymap& keymap) override { inner_->set_menus(std::move(menus), keymap); }
  std::optional<std::vector<Menu>> get_menus() override { return inner_->get_menus(); }
  void set_dock_menu(std::vector<MenuItem> items) override { inner_->set_dock_menu(std::move(items)); }
  void dock_menu_action(std::size_t index) override { inner_->dock_menu_action(index); }
  scheduler::Task<std::vector<RecentEntry>> update_jump_list(std::vector<MenuItem> dock_items, std::vector<RecentEntry> recent) override { return inner_->update_jump_list(std::move(dock_items), std::move(recent)); }
  void set_menu_action_handler(ActionHandler handler) override { inner_->set_menu_action_handler(std::move(handler)); }
  void set_keystroke_reset_handler(xstd::UniqueFunction<void()> handler) override { inner_->set_keystroke_reset_handler(std::move(handler)); }
  void set_menu_validation_handler(ActionValidator handler) override { inner_->set_menu_validation_handler(std::move(handler)); }
  xstd::Result<std::filesystem::path> app_path() override { return inner_->app_path(); }
  void set_cursor_style(CursorStyle style) override { inner_->set_cursor_style(style); }
  bool should_auto_hide_scrollbars() override { return inner_->should_auto_hide_scrollbars(); }
  std::optional<ClipboardItem> read_from_clipboard() override { return inner_->read_from_clipboard(); }
  void write_to_clipboard(ClipboardItem item) override { inner_->write_to_clipboard(std::move(item)); }
  scheduler::Task<xstd::Result<void>> write_credentials(std::string_view url, std::string_view username, std::span<const std::uint8_t> password) override { return inner_->write_credentials(url, username, password); }
  scheduler::Task<xstd::Result<std::optional<Credentials>>> read_credentials(std::string_view url) override { return inner_->read_credentials(url); }
  scheduler::Task<xstd::Result<void>> delete_credentials(std::string_view url) override { return inner_->delete_credentials(url); }
  std::unique_ptr<PlatformKeyboardLayout> keyboard_layout() override { return inner_->keyboard_layout(); }
  std::shared_ptr<PlatformKeyboardMapper> keyboard_mapper() override { return inner_->keyboard_mapper(); }
  void set_keyboard_layout_handler(xstd::UniqueFunction<void()> handler) override { inner_->set_keyboard_layout_handler(std::move(handler)); }

  std::shared_ptr<davi_linux::render::CpuAtlas> last_atlas;

 private:
  std::shared_ptr<davi::test::TestPlatform> inner_;
  std::shared_ptr<PlatformTextSystem> text_;
};

}  // namespace davi::platform::offscreen_testing

namespace headless::testing {
namespace {

using davi::platform::Bytes;
using davi::platform::WindowParams;
using davi::platform::offscreen_testing::OffscreenPlatform;

constexpr int kTolerance = 2;

Bytes font(const std::string& path) {
  const std::string bytes = read_file(std::string(VANTRY_FONTS_DIR) + "/" + path);
  return Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

TEST(RichTextGolden, EveryBlockKindRasterisedMatchesTheCommittedImage) {
  constexpr int kWidth = 480, kHeight = 760;
  auto created = davi_linux::text::FreeTypeTextSystem::create();
  ASSERT_TRUE(created.is_ok());
  std::shared_ptr<davi_linux::text::FreeTypeTextSystem> text = *created;
  std::vector<Bytes> fonts;
  for (const char* f : {"ibm-plex-sans/IBMPlexSans-Regular.ttf", "ibm-plex-sans/IBMPlexSans-Bold.ttf",
                        "ibm-plex-sans/IBMPlexSans-Italic.ttf", "lilex/Lilex-Regular.ttf"})
    fonts.push_back(font(f));
  ASSERT_TRUE(text->add_fonts(std::move(fonts)).is_ok());
  auto platform = std::make_shared<OffscreenPlatform>(davi::test::TestPlatform::create(), text);
  davi::app::Application app = davi::app::Application::create(platform);

  const std::string markdown = read_file(std::string(HEADLESS_TESTS_DIR) + "/components/rich_text/fixtures/every_block.md");
  davi::app::Entity<Scripted> root;
  const davi::window::WindowHandle handle = app.update([&](davi::app::App& app) {
    root = app.new_entity_value(Scripted{[markdown](davi::window::Window&, davi::app::App&) {
      rt::RichTextProps<KitBox> props = kit_props(markdown);
      props.style = StyleRefinement{};
      props.style->text.font_family = xstd::SharedString::from_static("IBM Plex Sans");
      props.style->text.font_size = davi::geometry::AbsoluteLength(px(15));
      props.style->background = davi::style::Background(davi::color::hsla(0, 0, 1, 1));
      props.style->size.height = davi::geometry::Length(davi::geometry::DefiniteLength::from_fraction(1));
      KitBox page = column();
      page.style().size.width = davi::geometry::Length(davi::geometry::DefiniteLength::from_fraction(1));
      page.style().size.height = davi::geometry::Length(davi::geometry::DefiniteLength::from_fraction(1));
      page.push_child(davi::element::into_any_element(rt::RichText<KitBox>(
          davi::window::ElementId::name(xstd::SharedString::from_static("doc")), std::move(props))));
      return std::move(page).into_any_element();
    }});
    WindowParams params;
    params.bounds = {{px(0), px(0)}, {px(kWidth), px(kHeight)}};
    return app
        .open_native_window(davi::app::type_id<Scripted>(), params,
                            [&](davi::window::Window& w, davi::app::App&) { w.set_root_view(davi::element::view_of(root)); })
        .value();
  });
  app.update([&](davi::app::App& app) { app.window(handle.id)->refresh(); });

  davi_linux::render::CpuRenderer renderer(platform->last_atlas);
  ASSERT_TRUE(renderer.resize(kWidth, kHeight).is_ok());
  app.update([&](davi::app::App& app) {
    ASSERT_TRUE(renderer.draw(app.window(handle.id)->rendered_frame().scene, false).is_ok());
  });

  const std::string path = std::string(HEADLESS_TESTS_DIR) + "/components/rich_text/fixtures/every_block.png";
  if (std::getenv("VANTRY_UPDATE_RICH_TEXT_GOLDENS") != nullptr) {
    ASSERT_TRUE(renderer.target().write_png(path).is_ok());
    GTEST_SKIP() << "wrote " << path;
  }
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> golden(stbi_load(path.c_str(), &width, &height, &channels, 4),
                                                  stbi_image_free);
  ASSERT_TRUE(golden) << "missing golden " << path;
  ASSERT_EQ(width, kWidth);
  ASSERT_EQ(height, kHeight);
  const auto& pixels = renderer.target().pixels();
  std::size_t differing = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i)
    if (std::abs(int(pixels[i]) - int(golden.get()[i])) > kTolerance) ++differing;
  if (differing > 0) {
    const std::string actual = std::string(::testing::TempDir()) + "every_block.actual.png";
    (void)renderer.target().write_png(actual);
    ADD_FAILURE() << differing << " channels differ by more than " << kTolerance << "; drawn image: " << actual;
  }
}

}  // namespace
}  // namespace headless::testing
