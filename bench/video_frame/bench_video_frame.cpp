// bench_video_frame: what one new picture of a playing video costs the main thread in a still
// window. The window is the main window's size, 850 x 576: a story of 30 comments on the left
// and, on the right, the conversation pane holding a 3,000-word answer (words of its laid-out
// text, printed) with a video block near its top (the application's kit, the Linux text system).
// The player's backend is a stand-in that hands out a new NV12 picture when told, at the size the
// player asks for, as the Linux decoder does. A picture of a 30 a second clip spans two ticks of
// a 60 Hz display; at each tick the window's frame callback runs as the display's timer runs it:
// the player's animation frame or the surface's feed, the window's draw when it must (render,
// layout, prepaint, paint, scene) and its presentation, which rasterises the frame over the one
// before through their damage on the calling thread, as an X11 window does.
//
//   new picture:               both ticks' frame callbacks (draw + scene + rasterise);
//   new picture, window draws: the same with the player's view notified at each tick, so the
//                              window draws at every tick (what every picture cost before
//                              pictures were fed into the last frame);
//   new picture, X11:          the same two through an X11 window that presents each frame on
//                              DISPLAY or a private Xvfb (converting and putting its pixels);
//   new picture, no pixels:    the frame callbacks without rasterising.
//
// The summary prints the means per picture, wall and main-thread CPU; goal: at most 3 ms for a
// new picture (10 % of a core at 30 pictures a second). Run pinned: `taskset -c N
// bench_video_frame`. VANTRY_BENCH_PNG=DIR writes the measured frame and the pane scrolled to
// the answer's end.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/app_state/app_state.h"
#include "app/startup/startup.h"
#include "davi-linux/render/cpu_renderer.h"
#include "davi-linux/x11/x11_platform.h"
#include "davi-linux/testing/offscreen_platform.h"
#include "davi-linux/text/freetype_text_system.h"
#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/test/test_platform.h"
#include "headless/components/video_player/video_player.h"
#include "models/ai/conversation.h"
#include "models/hn/story.h"
#include "rich-text/convert.h"
#include "support/bench_main.h"
#include "support/xvfb.h"
#include "theme/theme_global.h"
#include "vantry-ui/xinit.h"
#include "video/testing/quiet_backend.h"
#include "views/conversation/conversation_section.h"
#include "windows/hn_window/story_section.h"
#include "windows/hn_window/xstate/hn_window_state.h"

namespace {

namespace story = vantry_hn::models::hn::story;
namespace conversation = vantry_hn::models::ai::conversation;
using davi::app::App;
using davi::geometry::px;
using davi::window::Window;
using davi_linux::render::SurfacePlane;

constexpr int kWidth = 850, kHeight = 576;
// A 30 pictures a second clip on a 60 Hz display.
constexpr int kFramesPerPicture = 2;

// A backend that is always playing and shows the picture it was last told to, made at the size
// the player asked for: two pictures of different content, taken in turns.
class PictureBackend final : public video::testing::QuietBackend {
 public:
  bool is_looping() const override { return true; }
  bool is_muted() const override { return true; }
  std::optional<std::pair<double, double>> video_size() override { return std::pair{1920.0, 1080.0}; }
  std::optional<double> duration() override { return 60; }
  std::optional<video::VideoFrame> on_video_stream_tick() override {
    std::lock_guard lock(mutex_);
    if (pictures_[0].luma == nullptr || made_for_ != size_) make();
    return pictures_[shown_ % 2];
  }
  void set_display_size(std::uint32_t width, std::uint32_t height) override {
    std::lock_guard lock(mutex_);
    if (width > 0 && height > 0) size_ = {width, height};
  }
  // The next picture is due.
  void advance() {
    std::lock_guard lock(mutex_);
    ++shown_;
  }
  video::TextureView shown_luma() {
    std::lock_guard lock(mutex_);
    return pictures_[shown_ % 2].luma;
  }

 private:
  void make() {
    const auto [w, h] = size_;
    for (int k = 0; k < 2; ++k) {
      auto luma = std::make_shared<SurfacePlane>();
      luma->width = static_cast<std::int32_t>(w), luma->height = static_cast<std::int32_t>(h), luma->channels = 1;
      luma->bytes.resize(static_cast<std::size_t>(w) * h);
      for (std::size_t i = 0; i < luma->bytes.size(); ++i) luma->bytes[i] = static_cast<std::uint8_t>(i * (k + 3) + i / w);
      auto chroma = std::make_shared<SurfacePlane>();
      chroma->width = static_cast<std::int32_t>((w + 1) / 2), chroma->height = static_cast<std::int32_t>((h + 1) / 2);
      chroma->channels = 2;
      chroma->bytes.assign(static_cast<std::size_t>(chroma->width) * chroma->height * 2, static_cast<std::uint8_t>(96 + 64 * k));
      pictures_[k] = video::VideoFrame{std::move(luma), std::move(chroma), w, h, true};
    }
    made_for_ = size_;
  }

  std::mutex mutex_;
  std::pair<std::uint32_t, std::uint32_t> size_{1920, 1080};
  std::pair<std::uint32_t, std::uint32_t> made_for_{};
  video::VideoFrame pictures_[2];
  std::uint64_t shown_ = 0;
};

// A thread of `comments` top-level comments in the items-API answer's shape.
std::string thread(int comments) {
  std::string out =
      R"({"id":1,"created_at_i":1700000000,"type":"story","author":"founder","title":"Show HN: A player in a reader",)"
      R"("url":"https://example.com/story","points":512,"story_id":1,"children":[)";
  for (int i = 0; i < comments; ++i) {
    if (i > 0) out += ',';
    out += R"({"id":)" + std::to_string(1000 + i) + R"(,"created_at_i":1700000000,"type":"comment","author":"user)" +
           std::to_string(i) +
           R"(","text":"The decoder is not where the time goes; the <i>window</i> is.<p>See the profile.",)"
           R"("story_id":1,"children":[]})";
  }
  return out + "]}";
}

// About 3,000 words of Markdown: headings, paragraphs with inline markup and lists, the video
// after the first paragraph, so that it shows in the pane.
std::string answer() {
  std::string doc =
      "Here is the clip the thread talks about, and what the commenters make of it.\n\n"
      "<video src=\"https://v.test/clip.mp4\"></video>\n\n";
  int words = 15;
  for (int section = 1; words < 3000; ++section) {
    doc += "## Point " + std::to_string(section) + "\n\n";
    words += 2;
    for (int p = 0; p < 3; ++p) {
      doc += "Commenters compare **latency numbers** and *warm caches*, quote `p99` figures for run " +
             std::to_string(section * 3 + p) +
             " and argue that the workload is not representative of what people see on their own "
             "machines, while others link the benchmark that started the discussion and ask how "
             "the numbers were gathered in the first place.\n\n";
      words += 49;
    }
    doc += "- a first remark about allocation\n- a second remark about threads and locks\n\n";
    words += 12;
  }
  return doc;
}

// The words of the answer's shown text: the Text runs of the document the rich text lays out.
int answer_words() {
  const std::string doc = answer();
  int words = 0;
  for (const rich_text::RichTextMarkupItem& item : rich_text::markdown(doc)) {
    const auto* text = std::get_if<rich_text::Text>(&item);
    if (text == nullptr) continue;
    bool in_word = false;
    for (std::size_t i = text->rich_text_range.start.utf8_ix; i < text->rich_text_range.end.utf8_ix; ++i) {
      const bool letter = doc[i] != ' ' && doc[i] != '\n';
      words += letter && !in_word;
      in_word = letter;
    }
  }
  return words;
}

davi::platform::Bytes font_file(const std::string& path) {
  std::ifstream in(std::string(VANTRY_FONTS_DIR) + "/" + path, std::ios::binary);
  return davi::platform::Bytes(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

struct Page {
  davi::app::Entity<std::optional<story::Story>> story;
  davi::app::Entity<conversation::Conversation> conversation;
  davi::app::Entity<vantry_hn::windows::hn_window::xstate::HNWindowState> window_state;
  davi::app::Entity<vantry_hn::app::app_state::app_state::AppState> app_state;
  davi::element::AnyElement render(Window&, davi::app::Context<Page>& cx) {
    using davi::components::div;
    davi::components::Div root = div().size_full().flex().flex_row().font_family(xstd::SharedString::from_static("IBM Plex Sans"));
    root.style().refine(vantry_ui::components::window::window_root_style(theme::global_theme(cx.app())));
    const auto half = [] {
      return div().relative().h_full().flex_grow(1).flex_shrink(1).flex_basis(davi::geometry::Length(davi::geometry::relative(0.0F)));
    };
    return davi::element::into_any_element(
        std::move(root)
            .child(half().child(
                vantry_hn::windows::hn_window::story_section::StorySection(story, conversation, window_state, app_state)
                    .absolute()))
            .child(half().child(vantry_hn::views::conversation::ConversationSection(conversation).size_full())));
  }
};

class PictureFrames {
 public:
  // With `present_on`, each frame is drawn and presented by a window of that platform (X11).
  explicit PictureFrames(std::shared_ptr<davi::platform::Platform> present_on = nullptr) {
    auto text = davi_linux::text::FreeTypeTextSystem::create().value();
    std::vector<davi::platform::Bytes> fonts;
    for (const char* f : {"ibm-plex-sans/IBMPlexSans-Regular.ttf", "ibm-plex-sans/IBMPlexSans-SemiBold.ttf",
                          "ibm-plex-sans/IBMPlexSans-Bold.ttf", "ibm-plex-sans/IBMPlexSans-Italic.ttf",
                          "lilex/Lilex-Regular.ttf"})
      fonts.push_back(font_file(f));
    (void)text->add_fonts(std::move(fonts));
    platform_ = std::make_shared<davi::platform::offscreen_testing::OffscreenPlatform>(davi::test::TestPlatform::create(), text);
    platform_->present_on = std::move(present_on);
    app_.emplace(davi::app::Application::create(platform_));
    handle_ = app_->update([&](App& app) {
      theme::install_theme(app, {});
      vantry_ui::xinit(app);
      vantry_hn::app::startup::install_image_services(app, nullptr);
      app.set_global(headless::components::video_player::VideoBackendOpener{
          [backend = backend_](std::string_view, headless::components::video_player::GpuDevice)
              -> xstd::Result<headless::components::video_player::VideoBackendHandle> {
            return headless::components::video_player::VideoBackendHandle(backend);
          }});
      Page page;
      auto messages = app.new_entity_value(conversation::MessageList{});
      page.conversation = app.new_entity_value(conversation::Conversation{std::move(messages), 0});
      const std::uint64_t id = conversation::add_exchange(app, page.conversation, xstd::SharedString::from_static("Summarize"));
      conversation::append_text(app, *conversation::find_message(app, page.conversation, id), answer());
      page.window_state = app.new_entity_value(vantry_hn::windows::hn_window::xstate::HNWindowState::create(app, {}));
      vantry_hn::app::app_state::app_state::AppState state;
      state.conversation = page.conversation;
      page.app_state = app.new_entity_value(std::move(state));
      page.story = app.new_entity_value(std::optional<story::Story>(
          story::story_from_algolia(story::parse_algolia_story(thread(30)).value())));
      view_ = app.new_entity_value(std::move(page));
      davi::platform::WindowParams params;
      params.bounds = {{px(0), px(0)}, {px(kWidth), px(kHeight)}};
      return app
          .open_native_window(davi::app::type_id<Page>(), params,
                              [&](Window& w, App&) { w.set_root_view(davi::element::view_of(*view_)); })
          .value();
    });
    window_ = platform_->last_window;
    (void)window_->draw_frames();
    // Settled: the blocks measured, then replayed; the player's size told to the backend.
    for (int i = 0; i < 6; ++i) picture();
  }

  // A new picture and the frame that shows it. With `window_draws` the player's view is
  // notified too, so the window draws for the picture as it did for every picture before the
  // surface fed its pictures straight into the last frame.
  // The display's timer ticks kFramesPerPicture times for each picture; a window that draws for
  // pictures draws at every tick, as the player's animation frames asked it to.
  void picture(bool window_draws = false) {
    backend_->advance();
    for (int i = 0; i < kFramesPerPicture; ++i) {
      if (window_draws) {
        app_->update([&](App& app) {
          const auto& feeds = app.window(handle_.id)->rendered_frame().surface_feeds;
          if (!feeds.empty()) app.notify(feeds[0].view);
        });
      }
      window_->simulate_request_frame();
    }
  }
  std::size_t frames_drawn() {
    return app_->update([&](App& app) { return app.window(handle_.id)->frames_drawn(); });
  }
  // Whether the last frame drew the backend's current picture.
  bool shows_current_picture() {
    return app_->update([&](App& app) {
      const auto& surfaces = app.window(handle_.id)->rendered_frame().scene.surfaces();
      return surfaces.size() == 1 && surfaces[0].y_texture == backend_->shown_luma();
    });
  }
  void rasterise(bool on) {
    if (on && !window_->canvas) (void)window_->draw_frames();
    if (!on) window_->canvas.reset();
  }
  // Writes the window's pixels to `path`; with `to_end`, after scrolling the conversation pane
  // to the answer's end (and back after), which shows that the whole answer was laid out.
  void write_png(const std::string& path, bool to_end) {
    const auto scroll = [&](float dy) {
      app_->update([&](App& app) {
        (void)app.update_window(handle_, [&](Window& w, App& app) {
          davi::platform::ScrollWheelEvent wheel;
          wheel.position = {px(kWidth * 3 / 4), px(kHeight / 2)};
          wheel.delta = davi::platform::ScrollDelta::pixels(0, dy);
          (void)w.dispatch_event(davi::platform::InputEvent(wheel), app);
        });
      });
      window_->simulate_request_frame();
    };
    if (to_end) scroll(-1e6F);
    picture(true);
    if (window_->canvas) (void)window_->canvas->target().write_png(path);
    if (to_end) scroll(1e6F);
  }
  std::size_t scene_records() {
    return app_->update([&](App& app) { return app.window(handle_.id)->rendered_frame().scene.paint_operations().size(); });
  }

 private:
  std::shared_ptr<PictureBackend> backend_ = std::make_shared<PictureBackend>();
  std::shared_ptr<davi::platform::offscreen_testing::OffscreenPlatform> platform_;
  std::optional<davi::app::Application> app_;
  std::optional<davi::app::Entity<Page>> view_;
  davi::window::WindowHandle handle_;
  davi::platform::offscreen_testing::OffscreenWindow* window_ = nullptr;
};

PictureFrames& frames() {
  static auto* f = new PictureFrames();  // lives for the whole program: benchmarks share it
  return *f;
}

std::optional<pid_t> xvfb;  // started by x11_frames, ended after the summary

// The same window presenting through an X11 window on DISPLAY, or on a private Xvfb started
// for it; none without either.
PictureFrames* x11_frames() {
  static PictureFrames* f = []() -> PictureFrames* {
    if (std::getenv("DISPLAY") == nullptr && !(xvfb = bench_support::start_xvfb("1024x768x24"))) return nullptr;
    auto x11 = davi_linux::x11::X11Platform::create();
    if (!x11.is_ok()) return nullptr;
    return new PictureFrames(std::move(x11).value());
  }();
  return f;
}

void BM_NewPicture(benchmark::State& state) {
  PictureFrames& f = frames();
  f.rasterise(true);
  for (auto _ : state) f.picture();
}
BENCHMARK(BM_NewPicture)->Unit(benchmark::kMillisecond);

void BM_NewPictureWindowDraws(benchmark::State& state) {
  PictureFrames& f = frames();
  f.rasterise(true);
  for (auto _ : state) f.picture(true);
}
BENCHMARK(BM_NewPictureWindowDraws)->Unit(benchmark::kMillisecond);

void BM_NewPictureX11(benchmark::State& state) {
  PictureFrames* f = x11_frames();
  if (f == nullptr) return state.SkipWithError("no X display");
  for (auto _ : state) f->picture();
}
BENCHMARK(BM_NewPictureX11)->Unit(benchmark::kMillisecond);

void BM_NewPictureX11WindowDraws(benchmark::State& state) {
  PictureFrames* f = x11_frames();
  if (f == nullptr) return state.SkipWithError("no X display");
  for (auto _ : state) f->picture(true);
}
BENCHMARK(BM_NewPictureX11WindowDraws)->Unit(benchmark::kMillisecond);

void BM_NewPictureNoPixels(benchmark::State& state) {
  PictureFrames& f = frames();
  f.rasterise(false);
  for (auto _ : state) f.picture();
  f.rasterise(true);
}
BENCHMARK(BM_NewPictureNoPixels)->Unit(benchmark::kMillisecond);

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The mean wall and main-thread CPU milliseconds of `kPictures` pictures.
constexpr int kPictures = 120;
std::pair<double, double> per_picture(PictureFrames& f, bool window_draws) {
  const double cpu = thread_cpu_ms();
  const double wall = bench_support::mean_ms(kPictures, [&] { f.picture(window_draws); });
  return {wall, (thread_cpu_ms() - cpu) / kPictures};
}

void summary() {
  PictureFrames& f = frames();
  f.rasterise(true);
  f.picture();
  if (!f.shows_current_picture()) std::printf("bench_video_frame: the frame does not show the new picture\n");
  double cpu = thread_cpu_ms();
  const double whole = bench_support::mean_ms(kPictures, [&] { f.picture(); });
  const double whole_cpu = (thread_cpu_ms() - cpu) / kPictures;
  const std::size_t drawn = f.frames_drawn();
  const double drawing = bench_support::mean_ms(kPictures, [&] { f.picture(true); });
  if (f.frames_drawn() - drawn != kPictures * kFramesPerPicture)
    std::printf("bench_video_frame: the window did not draw at every tick\n");
  f.rasterise(false);
  cpu = thread_cpu_ms();
  const double draw = bench_support::mean_ms(kPictures, [&] { f.picture(); });
  const double draw_cpu = (thread_cpu_ms() - cpu) / kPictures;
  f.rasterise(true);
  std::printf("answer: %d words; scene: %zu paint operations\n", answer_words(), f.scene_records());
  std::printf("new picture drawing the window (as before), draw + rasterise: %.3f ms\n", drawing);
  std::printf("new picture, draw only: %.3f ms (%.3f ms CPU)\n", draw, draw_cpu);
  std::printf("new picture, draw + rasterise: %.3f ms (%.3f ms CPU; goal: at most 3 ms)\n", whole, whole_cpu);
  if (PictureFrames* x11 = x11_frames()) {
    const auto [drawing_x11, drawing_x11_cpu] = per_picture(*x11, true);
    const auto [fed_x11, fed_x11_cpu] = per_picture(*x11, false);
    std::printf("X11 window, new picture drawing the window (as before): %.3f ms (%.3f ms CPU)\n", drawing_x11,
                drawing_x11_cpu);
    std::printf("X11 window, new picture: %.3f ms (%.3f ms CPU; goal: at most 3 ms)\n", fed_x11, fed_x11_cpu);
  } else {
    std::printf("X11 window: no X display\n");
  }
  // VANTRY_BENCH_PNG=DIR: the measured frame, and the pane scrolled to the answer's end.
  if (const char* dir = std::getenv("VANTRY_BENCH_PNG")) {
    f.write_png(std::string(dir) + "/video_frame.png", false);
    f.write_png(std::string(dir) + "/video_frame_end.png", true);
  }
  std::fflush(stdout);
  if (xvfb) kill(*xvfb, SIGTERM);
}

}  // namespace

int main(int argc, char** argv) { return bench_support::run_then_summarize(argc, argv, summary); }
