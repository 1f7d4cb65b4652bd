// bench_story: from the bytes of an items-API answer to the Story entity ready for display
// (decode, comment text conversion, conversion into the kept form, the entity). Stories of 30
// and 3,000 comments are generated in the answer's shape; the program prints both times and
// their ratio, which stays near the comment ratio (100) while the cost is linear.
//
// It also draws the story section in an 850 x 576 window (the test platform with the Linux text
// system; frames are built, laid out, prepainted and painted, rasterised only where said):
//   first frame:  a new window showing the story (replies hidden, as a story opens);
//   scroll frame: one wheel step of 48 px and the frame it draws, 10 steps down and 10 up (the
//                 30-comment story shows its 10 top-level comments, about 1,700 px: both stories
//                 scroll through the same rows);
//   long scroll:  the 3,000-comment story only, 100 steps of 120 px from the top, every frame
//                 reaching rows not measured before;
//   wheel step with rasterising: a wheel step of the 3,000-comment story and its frame drawn by
//                 the CPU rasteriser in four bands, whole or by moving the rows still in view.
// First and scroll frames are printed for 30 and 3,000 comments with their ratios. Goals: the
// first frame of the 3,000-comment story at most 50 ms; its scroll frames at most 1.5 times
// those of 30 comments (the list builds only the rows in view).

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state/app_state.h"
#include "app/startup/startup.h"
#include "davi-linux/render/cpu_renderer.h"
#include "davi-linux/testing/offscreen_platform.h"
#include "davi-linux/text/freetype_text_system.h"
#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/test/test_platform.h"
#include "models/hn/story.h"
#include "theme/theme_global.h"
#include "vantry-ui/xinit.h"
#include "windows/hn_window/story_section.h"
#include "windows/hn_window/xrenderer/story_section_state.h"
#include "windows/hn_window/xstate/hn_window_state.h"

namespace {

namespace story = vantry_hn::models::hn::story;

// A thread the way Hacker News shapes them: a third of the comments at the top level, the rest
// replies a few levels deep; texts are HTML with paragraphs, entities, links and code.
std::string generate(int comments) {
  struct Node {
    int id;
    std::vector<int> children;
  };
  std::vector<Node> nodes;
  std::vector<int> top;
  for (int i = 0; i < comments; ++i) {
    nodes.push_back({1000 + i, {}});
    if (i % 3 == 0 || i < 3) {
      top.push_back(i);
    } else {
      nodes[static_cast<std::size_t>(i - 1 - (i % 2))].children.push_back(i);
    }
  }
  std::string out;
  auto write = [&](auto& self, int index) -> void {
    const Node& n = nodes[static_cast<std::size_t>(index)];
    fmt::format_to(std::back_inserter(out),
                   R"({{"id":{},"created_at":"2024-01-01T00:00:00.000Z","created_at_i":{},)"
                   R"("type":"comment","author":"user{}","title":null,"url":null,)"
                   R"("text":"<p>I don&#x27;t think that&#x27;s right &mdash; see )"
                   R"(<a href=\"https:&#x2F;&#x2F;example.com&#x2F;{}\" rel=\"nofollow\">https:&#x2F;)"
                   R"(&#x2F;example.com&#x2F;{}</a>.<p>The <i>real</i> cost is in )"
                   R"(<code>parse()</code> &amp; friends: &lt;T&gt; everywhere, {} times over.",)"
                   R"("points":null,"parent_id":1,"story_id":1,"children":[)",
                   n.id, 1700000000 + n.id, n.id % 97, n.id, n.id, n.id);
    for (std::size_t c = 0; c < n.children.size(); ++c) {
      if (c > 0) out += ',';
      self(self, n.children[c]);
    }
    out += "],\"options\":[]}";
  };
  out += R"({"id":1,"created_at":"2024-01-01T00:00:00.000Z","created_at_i":1700000000,)"
         R"("type":"story","author":"founder","title":"Show HN: A generated thread",)"
         R"("url":"https://example.com/story","text":null,"points":512,"parent_id":null,)"
         R"("story_id":1,"children":[)";
  for (std::size_t t = 0; t < top.size(); ++t) {
    if (t > 0) out += ',';
    write(write, top[t]);
  }
  out += "],\"options\":[]}";
  return out;
}

struct Host {
  std::shared_ptr<davi::test::TestPlatform> platform = davi::test::TestPlatform::create();
  davi::app::Application app = davi::app::Application::create(platform);
};

// Bytes in, the story entity out.
std::int64_t open(Host& host, const std::string& bytes) {
  story::Story converted = story::story_from_algolia(story::parse_algolia_story(bytes).value());
  return host.app.update([&](davi::app::App& app) {
    auto entity = app.new_entity_value(std::optional<story::Story>(std::move(converted)));
    return entity.read(app)->comment_count;
  });
}

void BM_OpenStory(benchmark::State& state) {
  const std::string bytes = generate(static_cast<int>(state.range(0)));
  Host host;
  for (auto _ : state) benchmark::DoNotOptimize(open(host, bytes));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_OpenStory)->Arg(30)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The median of `runs` opens, in milliseconds.
double median_ms(Host& host, const std::string& bytes, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(open(host, bytes));
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}


// [Frames]

using davi::app::App;
using davi::geometry::px;
using davi::window::Window;

davi::platform::Bytes font_file(const std::string& path) {
  std::ifstream in(std::string(VANTRY_FONTS_DIR) + "/" + path, std::ios::binary);
  return davi::platform::Bytes(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

// The test platform with the Linux text system (FreeType, HarfBuzz), so shaping costs what it
// costs in the application.
std::shared_ptr<davi::platform::Platform> linux_text_platform() {
  auto text = davi_linux::text::FreeTypeTextSystem::create().value();
  std::vector<davi::platform::Bytes> fonts;
  for (const char* f : {"ibm-plex-sans/IBMPlexSans-Regular.ttf", "ibm-plex-sans/IBMPlexSans-SemiBold.ttf"})
    fonts.push_back(font_file(f));
  (void)text->add_fonts(std::move(fonts));
  return std::make_shared<davi::platform::offscreen_testing::OffscreenPlatform>(davi::test::TestPlatform::create(),
                                                                               text);
}

struct SectionPage {
  davi::app::Entity<std::optional<story::Story>> story;
  davi::app::Entity<vantry_hn::models::ai::conversation::Conversation> conversation;
  davi::app::Entity<vantry_hn::windows::hn_window::xstate::HNWindowState> window_state;
  davi::app::Entity<vantry_hn::app::app_state::app_state::AppState> app_state;
  davi::element::AnyElement render(Window&, davi::app::Context<SectionPage>& cx) {
    davi::components::Div root = davi::components::div().size_full();
    root.style().refine(vantry_ui::components::window::window_root_style(theme::global_theme(cx.app())));
    return davi::element::into_any_element(std::move(root).child(
        vantry_hn::windows::hn_window::story_section::StorySection(story, conversation, window_state, app_state)
            .absolute()));
  }
};

class StoryFrames {
 public:
  explicit StoryFrames(const std::string& bytes) {
    app_.update([&](App& app) {
      theme::install_theme(app, {});
      vantry_ui::xinit(app);
      vantry_hn::app::startup::install_image_services(app, nullptr);
      auto messages = app.new_entity_value(vantry_hn::models::ai::conversation::MessageList{});
      page_.conversation =
          app.new_entity_value(vantry_hn::models::ai::conversation::Conversation{std::move(messages), 0});
      page_.window_state =
          app.new_entity_value(vantry_hn::windows::hn_window::xstate::HNWindowState::create(app, {}));
      vantry_hn::app::app_state::app_state::AppState state;
      state.conversation = page_.conversation;
      page_.app_state = app.new_entity_value(std::move(state));
      page_.story = app.new_entity_value(
          std::optional<story::Story>(story::story_from_algolia(story::parse_algolia_story(bytes).value())));
    });
  }
  ~StoryFrames() { close(); }

  // A new window (empty line caches, new section state) and its first frame.
  void first_frame() {
    close();
    handle_ = app_.update([&](App& app) {
      view_ = app.new_entity_value(SectionPage(page_));
      davi::platform::WindowParams params;
      params.bounds = {{px(0), px(0)}, {px(850), px(576)}};
      return app
          .open_native_window(davi::app::type_id<SectionPage>(), params,
                              [&](Window& w, App&) { w.set_root_view(davi::element::view_of(*view_)); })
          .value();
    });
    if (frames() == 0) app_.update([&](App& app) { app.window(handle_->id)->refresh(); });
  }
  // One wheel step over the list; the scrolled list notifies its view and the flush draws.
  void scroll(float dy) {
    app_.update([&](App& app) {
      davi::platform::ScrollWheelEvent wheel;
      wheel.position = {px(425), px(288)};
      wheel.delta = davi::platform::ScrollDelta::pixels(0, dy);
      (void)app.window(handle_->id)->dispatch_event(davi::platform::InputEvent(wheel), app);
    });
  }
  std::size_t frames() {
    return app_.update([&](App& app) { return app.window(handle_->id)->frames_drawn(); });
  }
  // Rasterises the window's last frame in four bands as an X11 window draws it: whole, or over
  // the frame before through their damage (a scroll moving the pixels that stay in view).
  void rasterise(bool through_damage) {
    app_.update([&](App& app) {
      const davi::scene::Scene& scene = app.window(handle_->id)->rendered_frame().scene;
      if (!renderer_ || renderer_->atlas() != atlas()) {
        renderer_.emplace(atlas());
        renderer_->set_thread_count(4);
        (void)renderer_->resize(850, 576);
        last_scene_.reset();
      }
      if (through_damage && last_scene_) {
        (void)renderer_->draw(scene, false, davi_linux::render::frame_damage(*last_scene_, scene, 850, 576));
      } else {
        (void)renderer_->draw(scene, false);
      }
      last_scene_ = scene;
    });
  }
  // Runs the callbacks waiting for the next frame, as the native frame callback would, and the
  // frame they ask for; false when none waited.
  bool next_frame() {
    return app_.update([&](App& app) {
      Window* w = app.window(handle_->id);
      auto callbacks = w->take_next_frame_callbacks();
      for (auto& callback : callbacks) callback(*w, app);
      return !callbacks.empty();
    });
  }
  bool shows(const std::string& text) {
    return app_.update([&](App& app) { return app.window(handle_->id)->rendered_frame().rendered_texts.contains(text); });
  }

 private:
  void close() {
    if (!handle_) return;
    app_.update([&](App& app) { app.window(handle_->id)->remove_window(); });
    app_.update([&](App&) { view_.reset(); });
    handle_.reset();
  }

  std::shared_ptr<davi_linux::render::CpuAtlas> atlas() const {
    return static_cast<davi::platform::offscreen_testing::OffscreenPlatform&>(*platform_).last_atlas;
  }

  std::shared_ptr<davi::platform::Platform> platform_ = linux_text_platform();
  std::optional<davi_linux::render::CpuRenderer> renderer_;
  std::optional<davi::scene::Scene> last_scene_;
  davi::app::Application app_ = davi::app::Application::create(platform_);
  SectionPage page_;
  std::optional<davi::app::Entity<SectionPage>> view_;
  std::optional<davi::window::WindowHandle> handle_;
};

// The visible rows of a story as each render rebuilds them (replies hidden, as a story opens).
void BM_StoryRows(benchmark::State& state) {
  const story::Story s = story::story_from_algolia(story::parse_algolia_story(generate(static_cast<int>(state.range(0)))).value());
  vantry_hn::windows::hn_window::xrenderer::StorySectionRenderer renderer;
  renderer.take_up_story(s.id);
  for (auto _ : state) benchmark::DoNotOptimize(vantry_hn::windows::hn_window::xrenderer::build_rows(s, renderer));
}
BENCHMARK(BM_StoryRows)->Arg(30)->Arg(3000)->Unit(benchmark::kMicrosecond);

constexpr float kWheelStep = 48;
constexpr int kStepsEachWay = 10;
constexpr float kLongStep = 120;
constexpr int kLongSteps = 100;

// Down and back up within the rows both stories have.
void scroll_cycle(StoryFrames& frames) {
  for (int i = 0; i < kStepsEachWay; ++i) frames.scroll(-kWheelStep);
  for (int i = 0; i < kStepsEachWay; ++i) frames.scroll(kWheelStep);
}

void BM_StoryFirstFrame(benchmark::State& state) {
  StoryFrames frames(generate(static_cast<int>(state.range(0))));
  for (auto _ : state) frames.first_frame();
}
BENCHMARK(BM_StoryFirstFrame)->Arg(30)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_StoryScrollFrame(benchmark::State& state) {
  StoryFrames frames(generate(static_cast<int>(state.range(0))));
  frames.first_frame();
  for (auto _ : state) scroll_cycle(frames);
  state.SetItemsProcessed(state.iterations() * 2 * kStepsEachWay);
}
BENCHMARK(BM_StoryScrollFrame)->Arg(30)->Arg(3000)->Unit(benchmark::kMillisecond);

template <typename F>
double median_of(int runs, F&& run) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Medians of runs taken in turns, small story then large, so that a busy machine slows both alike.
template <typename Small, typename Large>
std::pair<double, double> medians_in_turns(int runs, Small&& small, Large&& large) {
  std::vector<double> a, b;
  const auto time = [](auto& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  for (int i = 0; i < runs; ++i) {
    a.push_back(time(small));
    b.push_back(time(large));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return {a[a.size() / 2], b[b.size() / 2]};
}

void print_frames() {
  StoryFrames small(generate(30));
  StoryFrames large(generate(3000));
  const auto [first_small, first_large] =
      medians_in_turns(15, [&] { small.first_frame(); }, [&] { large.first_frame(); });
  for (StoryFrames* frames : {&small, &large}) {
    if (!frames->shows("Show HN: A generated thread") || !frames->shows("user30")) {
      std::printf("bench_story: the first frame does not show the story and its first comments\n");
    }
  }
  const std::size_t before = large.frames();
  auto [scroll_small, scroll_large] =
      medians_in_turns(31, [&] { scroll_cycle(small); }, [&] { scroll_cycle(large); });
  if (large.frames() - before != 31u * 2 * kStepsEachWay)
    std::printf("scrolling drew %zu frames for %d wheel steps\n", large.frames() - before, 31 * 2 * kStepsEachWay);
  scroll_small /= 2 * kStepsEachWay;
  scroll_large /= 2 * kStepsEachWay;
  const double long_scroll = median_of(5, [&] {
                               large.first_frame();
                               for (int i = 0; i < kLongSteps; ++i) large.scroll(-kLongStep);
                             }) / kLongSteps;
  std::printf("first frame, 30 comments: %.3f ms\n", first_small);
  std::printf("first frame, 3000 comments: %.3f ms (goal: at most 50 ms)\n", first_large);
  std::printf("ratio first frame 3000/30: %.2f\n", first_large / first_small);
  std::printf("scroll frame, 30 comments: %.3f ms\n", scroll_small);
  std::printf("scroll frame, 3000 comments: %.3f ms\n", scroll_large);
  std::printf("ratio scroll frame 3000/30: %.2f (goal: at most 1.5)\n", scroll_large / scroll_small);
  std::printf("long scroll, 3000 comments: %.3f ms per frame (the first frame included)\n", long_scroll);
  // A wheel step with its rasterising, as the window shows it: the frame drawn whole in four
  // bands, or the rows still in view moved and the rest drawn.
  large.first_frame();
  large.rasterise(false);
  const auto wheel_steps = [&](bool through_damage) {
    return median_of(31, [&] {
      large.scroll(-kWheelStep);
      large.rasterise(through_damage);
      large.scroll(kWheelStep);
      large.rasterise(through_damage);
    }) / 2;
  };
  // CPU of every thread (the bands' included) per step, over the same runs.
  const auto process_cpu_ms = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  double cpu_start = process_cpu_ms();
  const double whole = wheel_steps(false);
  const double whole_cpu = (process_cpu_ms() - cpu_start) / (31 * 2);
  cpu_start = process_cpu_ms();
  const double moved = wheel_steps(true);
  const double moved_cpu = (process_cpu_ms() - cpu_start) / (31 * 2);
  std::printf("wheel step with rasterising, 3000 comments: %.3f ms redrawn whole, %.3f ms moving the "
              "rows in view (moved/whole %.2fx)\n",
              whole, moved, moved / whole);
  std::printf("  CPU of all threads per step: %.3f ms redrawn whole, %.3f ms moving (moved/whole %.2fx)\n",
              whole_cpu, moved_cpu, moved_cpu / whole_cpu);
}

// One comment of about 2 MB (paragraphs of words): its first frame, then the frames that bring
// in the rest of it, the longest of them and the time until the whole text is shown.
void print_huge_comment() {
  std::string text;
  for (int i = 0; text.size() < (std::size_t{2} << 20); ++i) {
    text += "Paragraph " + std::to_string(i) + ":";
    for (int w = 0; w < 90; ++w) text += " word" + std::to_string((i * 7 + w) % 1000);
    text += "<p>";
  }
  const std::string bytes = R"({"id":1,"title":"Huge","author":"op","created_at_i":0,"children":[)"
                            R"({"id":2,"story_id":1,"author":"big","created_at_i":0,"text":")" +
                            text + R"(","children":[]}]})";
  StoryFrames frames(bytes);
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  const auto start = Clock::now();
  frames.first_frame();
  const double first = ms(Clock::now() - start);
  double longest = 0;
  int count = 0;
  for (;;) {
    const auto t = Clock::now();
    if (!frames.next_frame()) break;
    longest = std::max(longest, ms(Clock::now() - t));
    ++count;
  }
  const double whole = ms(Clock::now() - start);
  std::printf("comment of %zu bytes: first frame %.3f ms; whole after %d more frames, %.3f ms (longest "
              "frame %.3f ms)\n",
              text.size(), first, count, whole, longest);
}

}  // namespace

int main(int argc, char** argv) {
  {
    Host host;
    const std::string small = generate(30);
    const std::string large = generate(3000);
    if (open(host, large) != 3000) {
      std::fprintf(stderr, "bench_story: the generated story does not hold 3000 comments\n");
      return 1;
    }
    const double small_ms = median_ms(host, small, 201);
    const double large_ms = median_ms(host, large, 21);
    std::printf("story of 30 comments (%zu bytes): %.3f ms\n", small.size(), small_ms);
    std::printf("story of 3000 comments (%zu bytes): %.3f ms (goal: at most 100 ms)\n", large.size(), large_ms);
    std::printf("ratio 3000/30: %.1f (linear: 100)\n", large_ms / small_ms);
  }
  print_frames();
  print_huge_comment();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
