// A streamed AI summary of about 100 KB (headings, paragraphs with inline markup, lists, tables
// and 20 code blocks) shown as rich text in an 800 x 600 window of the test platform, text shaped by the Linux text system.
//   cold:   a new window, the document parsed and its first frame (nothing cached);
//   warm:   the next frame of the unchanged document;
//   append: one more token at the end, the document parsed again and the frame that follows
//           (the streaming case).
// The summary printed after the benchmarks gives all three and the ratio append/cold (goal: at
// most 0.2: the completed blocks are not shaped again).

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <vector>
#include <cstdio>
#include <memory>
#include <string>

#include "davi-linux/render/cpu_atlas.h"
#include "davi-linux/text/freetype_text_system.h"
#include "davi/app/app.h"
#include "davi/platform/native_window.h"
#include "davi/platform/platform.h"
#include "davi/components/div.h"
#include "davi/element/element.h"
#include "davi/test/test_platform.h"
#include "headless/components/rich_text/rich_text.h"
#include "rich-text/convert.h"

// In the platform's namespace, so that the forwarding declarations read as the interface's own.
namespace davi::platform::offscreen_bench {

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

}  // namespace davi::platform::offscreen_bench

namespace {

using namespace davi;
using app::App;
using element::AnyElement;
using geometry::px;
using window::Window;
namespace rt = headless::components::rich_text;

std::string summary_document() {
  std::string doc;
  int section = 0, code = 0;
  while (doc.size() < 100 * 1024) {
    ++section;
    doc += "## Section " + std::to_string(section) + ": what the thread says\n\n";
    doc += "The discussion around point " + std::to_string(section) +
           " is *mostly* constructive: commenters compare **latency numbers**, quote `p99` figures and link "
           "[the benchmark](https://example.com/bench/" + std::to_string(section) +
           ") that started it. Several replies disagree about methodology, warm caches and how the "
           "numbers were gathered, and a few point out that the workload is not representative.\n\n";
    doc += "- First point made in section " + std::to_string(section) + " with some detail\n"
           "- Second point, with a nested list:\n"
           "  - nested remark about allocation\n"
           "  - nested remark about threads\n"
           "- Third point closing the list\n\n";
    if (section % 3 == 0) {
      doc += "| Metric | Before | After |\n|:--|--:|--:|\n";
      for (int r = 0; r < 4; ++r)
        doc += "| row " + std::to_string(r) + " | " + std::to_string(100 + r * 7) + " ms | " +
               std::to_string(60 + r * 3) + " ms |\n";
      doc += "\n";
    }
    if (code < 20 && section % 2 == 0) {
      ++code;
      doc += "```rust\nfn handle(request: Request) -> Response {\n    let body = request.body();\n"
             "    let parsed = parse(body)?;\n    respond(parsed, " + std::to_string(code) + ")\n}\n```\n\n";
    }
  }
  return doc;
}

components::Div box(float gap = 0) {
  components::Div d = components::div();
  d.style().display = style::Display::Flex;
  d.style().flex_direction = style::FlexDirection::Column;
  d.style().gap.height = geometry::DefiniteLength(px(gap));
  return d;
}

rt::RichTextProps<components::Div> props() {
  rt::RichTextProps<components::Div> p;
  p.selectable = true;
  p.root = [](auto&...) {
    components::Div d = box(8);
    d.style().text.font_family = xstd::SharedString::from_static("IBM Plex Sans");
    return d;
  };
  p.heading = [](std::uint8_t, auto&...) {
    components::Div d = box();
    d.style().text.font_weight = style::FontWeight{700};
    return d;
  };
  p.paragraph = [](auto&...) { return box(); };
  p.list = [](const ::rich_text::ListTag&, auto&...) { return box(2); };
  p.list_item = [](auto&...) { return box(); };
  p.table = [](const ::rich_text::TableTag&, auto&...) { return box(); };
  p.table_row = [](const ::rich_text::TableRowTag&, const std::optional<::rich_text::TableTag>&, auto&...) {
    components::Div d = box();
    d.style().flex_direction = style::FlexDirection::Row;
    return d;
  };
  p.table_head = [](auto&...) {
    components::Div d = box();
    d.style().flex_direction = style::FlexDirection::Row;
    return d;
  };
  p.table_cell = [](const ::rich_text::TableCellTag&, const std::optional<::rich_text::TableTag>&, auto&...) {
    components::Div d = box();
    d.style().flex_grow = 1.0f;
    return d;
  };
  p.code_block = [](const xstd::SharedString& code, const ::rich_text::CodeBlockTag& tag, auto&...) {
    components::Div d = box();
    d.push_child(rt::plain_code_text(code, tag, xstd::SharedString::from_static("Lilex")));
    return d;
  };
  p.code_span = [](std::string_view, auto&...) {
    style::TextStyleRefinement r;
    r.font_family = xstd::SharedString::from_static("Lilex");
    return r;
  };
  p.emphasis = [](auto&...) { return rt::emphasis_style(); };
  p.strong = [](auto&...) { return rt::strong_style(); };
  p.link = [](auto&...) {
    style::TextStyleRefinement r;
    r.color = color::hsla(0.6f, 0.8f, 0.4f, 1);
    return r;
  };
  return p;
}

struct Page {
  app::Entity<rt::RichTextRenderer> renderer;
  AnyElement render(Window&, app::Context<Page>&) {
    components::Div page = components::div();
    page.style().size.width = geometry::Length(geometry::DefiniteLength::from_fraction(1));
    page.push_child(element::into_any_element(
        rt::RichText<components::Div>(window::ElementId::name(xstd::SharedString::from_static("summary")), props())
            .renderer(renderer)));
    return AnyElement::make(std::move(page));
  }
};

::rich_text::RichTextMarkup parsed(const std::string& text) {
  ::rich_text::RichTextMarkup m;
  m.rich_text_markups = ::rich_text::markdown(text);
  m.text = xstd::SharedString::copy_of(text);
  return m;
}

platform::Bytes font_file(const std::string& path) {
  std::ifstream in(std::string(VANTRY_FONTS_DIR) + "/" + path, std::ios::binary);
  return platform::Bytes(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

// The test platform with the Linux text system (FreeType, HarfBuzz): shaping costs what it
// costs in the application.
std::shared_ptr<platform::Platform> make_platform() {
  std::shared_ptr<davi_linux::text::FreeTypeTextSystem> text = davi_linux::text::FreeTypeTextSystem::create().value();
  std::vector<platform::Bytes> fonts;
  for (const char* f : {"ibm-plex-sans/IBMPlexSans-Regular.ttf", "ibm-plex-sans/IBMPlexSans-Bold.ttf",
                        "ibm-plex-sans/IBMPlexSans-Italic.ttf", "lilex/Lilex-Regular.ttf"})
    fonts.push_back(font_file(f));
  (void)text->add_fonts(std::move(fonts));
  return std::make_shared<platform::offscreen_bench::OffscreenPlatform>(test::TestPlatform::create(), text);
}

struct Fixture {
  std::shared_ptr<platform::Platform> platform = make_platform();
  app::Application application = app::Application::create(platform);
  std::string text = summary_document();
  app::Entity<Page> page;
  std::optional<window::WindowHandle> handle;

  void close() {
    if (!handle) return;
    application.update([&](App& app) { app.window(handle->id)->remove_window(); });
    application.update([&](App&) { page = {}; });
    handle.reset();
  }
  // A new window: its line layout cache starts empty.
  void cold() {
    close();
    handle = application.update([&](App& app) {
      Page value{app.new_entity_value(rt::RichTextRenderer{})};
      value.renderer.update(app, [&](rt::RichTextRenderer& r, auto&) { r.set_markup(parsed(text)); });
      page = app.new_entity_value(std::move(value));
      platform::WindowParams params;
      params.bounds = {{px(0), px(0)}, {px(800), px(600)}};
      return app
          .open_native_window(app::type_id<Page>(), params,
                              [&](Window& w, App&) { w.set_root_view(element::view_of(page)); })
          .value();
    });
    // Opening drew the first frame, unless the window was not dirty yet.
    if (frames() == 0) {
      application.update([&](App& app) {
        app.window(handle->id)->refresh();
      });
    }
  }
  std::size_t frames() {
    return application.update([&](App& app) { return app.window(handle->id)->frames_drawn(); });
  }
  // The view redrawn as after any notify: blocks whose source is unchanged replay.
  void warm() {
    application.update([&](App& app) { app.notify(page.id()); });
  }
  void append() {
    text += " token";
    application.update([&](App& app) {
      const auto renderer = page.read(app).renderer;
      renderer.update(app, [&](rt::RichTextRenderer& r, auto& cx) {
        r.set_markup(parsed(text));
        cx.notify();
      });
    });
    // The notify made the window dirty: the update's flush drew the frame.
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture();  // lives for the whole program: benchmarks share it
  return *f;
}

void BM_ColdFrame100KbSummary(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) f.cold();
}
BENCHMARK(BM_ColdFrame100KbSummary)->Unit(benchmark::kMillisecond);

void BM_WarmFrame100KbSummary(benchmark::State& state) {
  Fixture& f = fixture();
  f.cold();
  for (auto _ : state) f.warm();
}
BENCHMARK(BM_WarmFrame100KbSummary)->Unit(benchmark::kMillisecond);

void BM_AppendOneTokenFrame100KbSummary(benchmark::State& state) {
  Fixture& f = fixture();
  f.cold();
  for (auto _ : state) f.append();
}
BENCHMARK(BM_AppendOneTokenFrame100KbSummary)->Unit(benchmark::kMillisecond);

template <typename F>
double mean_ms(int runs, F&& frame) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) frame();
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return took.count() / runs;
}

void summary() {
  Fixture& f = fixture();
  std::printf("document: %zu bytes\n", f.text.size());
  const double cold = mean_ms(5, [&] { f.cold(); });
  if (f.frames() != 1) std::printf("cold drew %zu frames\n", f.frames());
  f.warm();
  const double warm = mean_ms(20, [&] { f.warm(); });
  const std::size_t before = f.frames();
  const double append = mean_ms(20, [&] { f.append(); });
  if (f.frames() != before + 20) std::printf("append drew %zu frames for 20 tokens\n", f.frames() - before);
  const double parse = mean_ms(5, [&] { benchmark::DoNotOptimize(parsed(f.text)); });
  std::printf("parse alone: %.3f ms\n", parse);
  std::printf("cold frame: %.3f ms\nwarm frame: %.3f ms\nappend frame: %.3f ms\n"
              "ratio append/cold: %.3f (goal <= 0.2)\n",
              cold, warm, append, append / cold);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  summary();
  return 0;
}
