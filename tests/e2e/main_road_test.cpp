// The main road with the real program: its own X server (Xvfb), loopback fakes for Hacker News
// and the AI provider serving recordings, input through xdotool, and a screenshot of the main
// window at each step compared with a committed golden.
//
// Run inside a private D-Bus session with an unlocked keyring (ctest wraps it in with-keyring);
// the OpenAI key is stored there before the program starts, as the settings form would.
// VANTRY_UPDATE_GOLDENS=1 writes the screenshots as goldens instead: look at each before
// committing it.

#include <fcntl.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_config_state/app_config_state.h"
#include "default-http-client/testing/support.h"

namespace {

namespace fs = std::filesystem;
namespace dt = default_http_client::testing;
using namespace std::chrono_literals;
using vantry_hn::app::app_config_state::AppConfigState;
using vantry_hn::app::app_config_state::Bounds;
using vantry_hn::app::app_config_state::WindowBounds;

// A channel may differ by this much (anti-aliasing at fractional positions); at most this share
// of the pixels may differ by more.
constexpr int kChannelTolerance = 24;
constexpr double kPixelShare = 0.002;
// Where the story header's comment-summary button lies in the main window.
constexpr std::pair<int, int> kSummaryButton{411, 174};
// The answer's video block after the restart: its play/pause control, a point on the control's
// edge, and a point of the picture clear of the control.
constexpr std::pair<int, int> kVideoControl{728, 357};
constexpr std::pair<int, int> kVideoControlEdge{713, 357};
constexpr std::pair<int, int> kVideoPicture{650, 320};
// The title bar's settings button.
constexpr std::pair<int, int> kSettingsButton{718, 24};
// The settings window's two selects.
constexpr std::pair<int, int> kThemeSelect{815, 227};
constexpr std::pair<int, int> kAppearanceSelect{817, 89};
// Rows of their open lists.
constexpr std::pair<int, int> kShadowUiRow{822, 304};
constexpr std::pair<int, int> kDarkRow{800, 166};
// The most any one step may take: a bound for a stalled program on a loaded machine (a sanitized
// build beside a whole test suite), never how long a step is expected to take. Steps end on what
// they wait for: a window, a picture, an exit.
constexpr auto kStepLimit = std::chrono::seconds(180);

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
            int stdout_fd = -1) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // `env` replaces what the environment holds under the same names.
  std::vector<std::string> environment = env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto named = [&](const std::string& v) { return v.substr(0, v.find('=') + 1) == entry.substr(0, entry.find('=') + 1); };
    if (std::none_of(env.begin(), env.end(), named)) environment.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// The exit status, or none when it did not end within `limit`.
std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

int run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  const pid_t pid = spawn(argv, env);
  if (pid < 0) return -1;
  return wait_for(pid, kStepLimit).value_or(-1);
}

// The private X server: started on a display number it picks, stopped with the fixture.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                  "-noreset"});
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      wait_for(pid_, 5s);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  friend bool operator==(const Image&, const Image&) = default;
};

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// What the test reads of the X server: the program's windows and their pixels.
class Screen {
 public:
  explicit Screen(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~Screen() { xcb_disconnect(c_); }

  // The mapped top-level windows at least `min_width` wide, in stacking order.
  std::vector<xcb_window_t> windows(int min_width) {
    std::vector<xcb_window_t> out;
    auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    if (tree == nullptr) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      auto* attrs = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
      const bool mapped = attrs != nullptr && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
      free(attrs);
      if (mapped && geometry(children[i]).width >= min_width) out.push_back(children[i]);
    }
    free(tree);
    return out;
  }
  // The topmost such window other than `other`, once there is one.
  std::optional<xcb_window_t> wait_window(int min_width, xcb_window_t other = 0) {
    const auto deadline = std::chrono::steady_clock::now() + kStepLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto found = windows(min_width);
      std::erase(found, other);
      if (!found.empty()) return found.back();
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }
  Geometry geometry(xcb_window_t w) {
    Geometry g;
    auto* reply = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    if (reply == nullptr) return g;
    g.width = reply->width;
    g.height = reply->height;
    free(reply);
    auto* at = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
    if (at != nullptr) {
      g.x = at->dst_x;
      g.y = at->dst_y;
      free(at);
    }
    return g;
  }
  Image capture(xcb_window_t w) {
    const Geometry g = geometry(w);
    Image image{g.width, g.height, {}};
    auto* reply = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, static_cast<std::uint16_t>(g.width),
                          static_cast<std::uint16_t>(g.height), ~0u),
        nullptr);
    if (reply == nullptr) return image;
    const std::uint8_t* data = xcb_get_image_data(reply);
    const int length = xcb_get_image_data_length(reply);
    image.rgba.resize(static_cast<std::size_t>(g.width) * g.height * 4);
    for (int i = 0; i < g.width * g.height && i * 4 + 3 < length; ++i) {  // BGRX, 32 bits a pixel
      image.rgba[i * 4 + 0] = data[i * 4 + 2];
      image.rgba[i * 4 + 1] = data[i * 4 + 1];
      image.rgba[i * 4 + 2] = data[i * 4 + 0];
      image.rgba[i * 4 + 3] = 255;
    }
    free(reply);
    return image;
  }
  // The window's picture once it differs from `before` (when given) and two captures 1.5 s apart
  // agree (animations and loads settled): what a step waits for when it has no golden to wait for.
  // A wait that runs out fails the test: a picture taken anyway could be of the wrong moment.
  Image settled(xcb_window_t w, const std::optional<Image>& before = std::nullopt) {
    const auto limit = kStepLimit;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto blank = [](const Image& i) {
      return std::all_of(i.rgba.begin(), i.rgba.end(), [&](std::uint8_t v) { return v == i.rgba.front() || v == 255; });
    };
    Image last = capture(w);
    while ((before && last == *before) || blank(last)) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "window " << w << (blank(last) ? " stayed blank" : " did not change") << " for "
                      << limit.count() << " s";
        return last;
      }
      std::this_thread::sleep_for(50ms);
      last = capture(w);
    }
    for (;;) {
      std::this_thread::sleep_for(1500ms);
      Image now = capture(w);
      if (now == last) return now;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "window " << w << " kept changing for " << limit.count() << " s";
        return now;
      }
      last = std::move(now);
    }
  }
  // What a window manager does when the user closes a window.
  void request_close(xcb_window_t w) {
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = protocols;
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c_);
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(strlen(name)), name),
                                        nullptr);
    const xcb_atom_t a = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return a;
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
};

bool updating_goldens() {
  const char* update = std::getenv("VANTRY_UPDATE_GOLDENS");
  return update != nullptr && std::string(update) == "1";
}

// A committed golden; how far a picture is from it.
class Golden {
 public:
  explicit Golden(std::string name) : name_(std::move(name)), path_(fs::path(E2E_GOLDEN_DIR) / (name_ + ".png")) {
    int channels = 0;
    pixels_.reset(stbi_load(path_.c_str(), &width_, &height_, &channels, 4));
  }
  const std::string& name() const { return name_; }
  bool loaded() const { return pixels_ != nullptr; }
  // Empty when `image` matches; what differs otherwise.
  std::string differences(const Image& image) const {
    if (!loaded()) return "missing golden " + path_.string();
    if (image.width != width_ || image.height != height_) {
      return "drawn " + std::to_string(image.width) + "x" + std::to_string(image.height) + ", golden " +
             std::to_string(width_) + "x" + std::to_string(height_);
    }
    std::size_t differing = 0;
    int worst = 0;
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
      int pixel = 0;
      for (std::size_t k = 0; k < 3; ++k) {
        pixel = std::max(pixel, std::abs(int{image.rgba[i + k]} - int{pixels_.get()[i + k]}));
      }
      worst = std::max(worst, pixel);
      if (pixel > kChannelTolerance) ++differing;
    }
    const auto allowed = static_cast<std::size_t>(kPixelShare * static_cast<double>(width_) * height_);
    if (differing <= allowed) return {};
    return std::to_string(differing) + " pixels differ by more than " + std::to_string(kChannelTolerance) +
           " (worst " + std::to_string(worst) + ")";
  }
  void write(const Image& image) const {
    stbi_write_png(path_.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4);
  }

 private:
  std::string name_;
  fs::path path_;
  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels_{nullptr, stbi_image_free};
};

// Waits until the window shows the golden `name`: the picture the step checks is also what it
// waits for, however long the program takes to draw it. The step's bound counts from the last
// change of the picture: a loaded machine streams an answer slowly, but it streams. With
// VANTRY_UPDATE_GOLDENS=1 the settled picture (changed from `before`, when given) becomes the
// golden instead. Returns the picture it ended on.
Image expect_golden(Screen& screen, xcb_window_t w, const std::string& name,
                    const std::optional<Image>& before = std::nullopt) {
  const Golden golden(name);
  if (updating_goldens()) {
    Image image = screen.settled(w, before);
    golden.write(image);
    return image;
  }
  // A picture that never settles (an animation over a wrong picture) still ends the wait.
  const auto last_chance = std::chrono::steady_clock::now() + 3 * kStepLimit;
  auto deadline = std::chrono::steady_clock::now() + kStepLimit;
  Image image = screen.capture(w);
  std::string differences = golden.differences(image);
  while (!differences.empty() && golden.loaded() && std::chrono::steady_clock::now() < std::min(deadline, last_chance)) {
    std::this_thread::sleep_for(50ms);
    Image now = screen.capture(w);
    if (now != image) deadline = std::chrono::steady_clock::now() + kStepLimit;
    image = std::move(now);
    differences = golden.differences(image);
  }
  if (!differences.empty()) {
    const std::string actual = testing::TempDir() + "/" + name + ".actual.png";
    stbi_write_png(actual.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4);
    ADD_FAILURE() << name << ": " << differences << " after " << kStepLimit.count() << " s without a change; drawn: "
                  << actual;
  }
  return image;
}

// The recordings' times moved by as long as has passed since the goldens were taken, so that
// "N days ago" reads the same on any day: every `"field": <seconds>` gains the difference.
constexpr std::int64_t kGoldensTakenAt = 1797304000;  // 2026-12-15 03:06:40 UTC
std::string shifted_times(std::string text, const std::string& field) {
  const std::int64_t by = static_cast<std::int64_t>(std::time(nullptr)) - kGoldensTakenAt;
  const std::string key = "\"" + field + "\":";
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    std::size_t begin = at + key.size();
    while (begin < text.size() && text[begin] == ' ') ++begin;
    std::size_t end = begin;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
    if (end == begin) continue;
    const std::int64_t value = std::stoll(text.substr(begin, end - begin)) + by;
    text.replace(begin, end - begin, std::to_string(value));
  }
  return text;
}

// The recorded answer stream, held before its first text piece until `first` opens and after
// its first few pieces (mid-sentence) until `rest` opens.
void serve_summary(dt::Connection& c, dt::Gate& first, dt::Gate& rest) {
  std::vector<std::string> events;
  std::istringstream lines(read_file(fs::path(E2E_FIXTURES_DIR) / "openai-web-search-tool.1.chunks.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) events.push_back("data: " + line + "\n\n");
  }
  c.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
  std::vector<std::size_t> texts;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].find("\"response.output_text.delta\"") != std::string::npos) texts.push_back(i);
  }
  const std::size_t started = texts.empty() ? events.size() : texts.front();
  const std::size_t held = texts.size() > 8 ? texts[8] : events.size();
  for (std::size_t i = 0; i < started; ++i) c.send(events[i]);
  first.wait(60s);
  for (std::size_t i = started; i < held; ++i) c.send(events[i]);
  rest.wait(60s);
  for (std::size_t i = held; i < events.size(); ++i) c.send(events[i]);
}

// A short answer whose text holds a video block of `clip`: the recording's events, its text
// pieces replaced by one and its citations left out.
void serve_video_answer(dt::Connection& c, const std::string& clip) {
  const std::string text = "A clip from the thread:\\n\\n<video src=\\\"" + clip + "\\\"></video>\\n";
  c.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
  std::istringstream lines(read_file(fs::path(E2E_FIXTURES_DIR) / "openai-web-search-tool.1.chunks.txt"));
  bool sent_text = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.find("\"response.output_text.annotation.added\"") != std::string::npos) continue;
    if (line.find("\"response.output_text.delta\"") != std::string::npos) {
      if (std::exchange(sent_text, true)) continue;
      const std::size_t begin = line.find("\"delta\":\"") + 9;
      line.replace(begin, line.find("\",\"logprobs\"") - begin, text);
    }
    c.send("data: " + line + "\n\n");
  }
}

// The pixel at (x, y) as 0xRRGGBB.
std::uint32_t colour_at(const Image& image, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
  if (i + 2 >= image.rgba.size()) return 0;
  return std::uint32_t{image.rgba[i]} << 16 | std::uint32_t{image.rgba[i + 1]} << 8 | image.rgba[i + 2];
}

class MainRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("vantry-e2e-" + std::to_string(getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_ / "data");
    ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
    screen_.emplace(xvfb_.display());
  }
  void TearDown() override {
    if (app_ > 0) {
      kill(app_, SIGKILL);
      wait_for(app_, 5s);
    }
    summary_first_.open();
    summary_rest_.open();
    if (!HasFailure()) fs::remove_all(home_);
  }

  std::string url() const { return server_.url(""); }
  fs::path config_file() const { return home_ / "data" / "Vantry-hn" / "app_config.json"; }

  void store_key(const std::string& key) {
    static const SecretSchema schema = {"org.vantry.Credentials",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    const std::string target = "zur:aru=" + url() + "#Vantry-hn";
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "e2e key", key.c_str(),
                                                       nullptr, &error, "application", "vantry-hn", "target",
                                                       target.c_str(), "username", "Bearer", nullptr);
    ASSERT_TRUE(stored) << (error != nullptr ? error->message : "no Secret Service");
  }

  void start_program() {
    log_ = open((home_ / "stdout.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    app_ = spawn({VANTRY_HN_BINARY},
                 {"DISPLAY=" + xvfb_.display(), "HOME=" + home_.string(), "XDG_DATA_HOME=" + (home_ / "data").string(),
                  "VANTRY_HN_SEARCH_URL=" + url(), "VANTRY_HN_FRONT_PAGE_URL=" + url() + "/",
                  "VANTRY_HN_ITEMS_URL=" + url(), "VANTRY_OPENAI_URL=" + url(), "VANTRY_RELEASE_URL=" + url(),
                  "VANTRY_LOG=debug"},
                 log_);
    close(log_);
    ASSERT_GT(app_, 0);
    auto window = screen_->wait_window(800);
    ASSERT_TRUE(window.has_value()) << "no main window";
    window_ = *window;
    last_.reset();
  }
  // Waits for the program to end by itself.
  void expect_exit() {
    const auto status = wait_for(app_, kStepLimit);
    ASSERT_TRUE(status.has_value()) << "the program did not quit";
    EXPECT_EQ(*status, 0);
    app_ = -1;
  }

  // One xdotool command; the picture of `w` then settles (under load a frame can take a while).
  void xdotool(std::vector<std::string> args, std::optional<xcb_window_t> w) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(run(args, {"DISPLAY=" + xvfb_.display()}), 0);
    if (w) screen_->settled(*w);
  }
  void pointer_at(int x, int y) { pointer_at(window_, x, y); }
  void pointer_at(xcb_window_t w, int x, int y) {
    const Geometry g = screen_->geometry(w);
    xdotool({"mousemove", std::to_string(g.x + x), std::to_string(g.y + y)}, w);
  }
  // A click that changes the window's picture: the next step waits for that change.
  void click_in(xcb_window_t w, int x, int y) {
    pointer_at(w, x, y);
    const Image before = screen_->capture(w);
    xdotool({"click", "1"}, std::nullopt);
    screen_->settled(w, before);
  }
  // The window's picture once `shows` holds for it; none when it did not within a step's bound.
  template <typename Shows>
  std::optional<Image> until_picture(Shows shows) {
    const auto deadline = std::chrono::steady_clock::now() + kStepLimit;
    for (Image i = screen_->capture(window_);; i = screen_->capture(window_)) {
      if (shows(i)) return i;
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }
  // Where the pointer rests between steps: the title bar, so that no hover or tooltip stays in
  // the pictures.
  void pointer_away() { pointer_at(180, 24); }
  void click(int x, int y) {
    click_in(window_, x, y);
    pointer_away();
  }
  // While the button is down each move resizes what it drags, and the step waits for the picture
  // to show it: that tells that the program has seen the press and the move, so that on a loaded
  // machine the release cannot overtake them. The first, small move may change nothing (a drag
  // can start with it), so its wait gives up quietly; the last one must show.
  void drag(int from_x, int to_x, int y) {
    pointer_at(from_x, y);
    xdotool({"mousedown", "1"}, std::nullopt);
    const Geometry g = screen_->geometry(window_);
    const Image pressed = screen_->capture(window_);
    xdotool({"mousemove", std::to_string(g.x + from_x - 10), std::to_string(g.y + y)}, std::nullopt);
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         screen_->capture(window_) == pressed && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(50ms);
    }
    const Image before = screen_->settled(window_);
    xdotool({"mousemove", std::to_string(g.x + to_x), std::to_string(g.y + y)}, std::nullopt);
    screen_->settled(window_, before);
    xdotool({"mouseup", "1"}, window_);
    pointer_away();
  }
  // Returns once the server has the window at its new place: the pointer steps that follow
  // compute their screen positions from it.
  void move_window(int x, int y) {
    ASSERT_EQ(run({"xdotool", "windowmove", std::to_string(window_), std::to_string(x), std::to_string(y)},
                  {"DISPLAY=" + xvfb_.display()}),
              0);
    const auto deadline = std::chrono::steady_clock::now() + kStepLimit;
    for (Geometry g = screen_->geometry(window_); g.x != x || g.y != y; g = screen_->geometry(window_)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the window did not move";
      std::this_thread::sleep_for(50ms);
    }
  }
  // The main window comes to show the golden `name`.
  void shot(const std::string& name) {
    SCOPED_TRACE(name);
    last_ = expect_golden(*screen_, window_, name, last_);
  }

  void route(dt::Connection& c) {
    while (auto request = c.read_request()) {
      const std::string path = request->target.substr(0, request->target.find('?'));
      const fs::path dir(E2E_FIXTURES_DIR);
      if (path == "/news") {
        c.send(dt::response(200, shifted_times(read_file(dir / "news.page1.json"), "time"),
                            "Content-Type: application/json\r\n"));
      } else if (path.rfind("/api/v1/items/", 0) == 0) {
        c.send(dt::response(200, shifted_times(read_file(dir / "item.story-tree.json"), "created_at_i"),
                            "Content-Type: application/json\r\n"));
      } else if (path == "/v1/responses") {
        if (answers_.fetch_add(1) == 0) {
          serve_summary(c, summary_first_, summary_rest_);
        } else {
          serve_video_answer(c, url() + "/clip.mp4");
        }
        return;
      } else if (path == "/clip.mp4") {
        c.send(dt::response(200, read_file(dir / "colours_h264.mp4"), "Content-Type: video/mp4\r\n"));
      } else {
        c.send(dt::response(404, "<html>Not Found</html>", "Content-Type: text/html\r\n"));
      }
    }
  }

  fs::path home_;
  Xvfb xvfb_;
  std::optional<Screen> screen_;
  dt::Gate summary_first_;
  dt::Gate summary_rest_;
  std::atomic<int> answers_{0};
  dt::TestServer server_{[this](dt::Connection& c) { route(c); }};
  pid_t app_ = -1;
  int log_ = -1;
  xcb_window_t window_ = 0;
  std::optional<Image> last_;
};

TEST_F(MainRoad, ReadsAStoryAndItsSummaryThenRestoresItsWindow) {
  store_key("sk-e2e-0123456789");
  start_program();
  const Geometry first = screen_->geometry(window_);
  EXPECT_EQ(first.width, 850);
  EXPECT_EQ(first.height, 576);
  EXPECT_EQ(first.x, (1280 - 850) / 2);
  EXPECT_EQ(first.y, (800 - 576) / 2);
  shot("01_news_list");

  click(60, 66);  // the first story of the list
  shot("02_story_and_comments");

  click(kSummaryButton.first, kSummaryButton.second);  // summarize the comments
  // The request's bubble shows at once, the first pieces of the answer once they arrive, the whole
  // answer when the stream has ended.
  last_ = screen_->settled(window_, last_);
  summary_first_.open();
  shot("03_summary_streaming");
  summary_rest_.open();
  // Over a hundred pieces, each drawn and shown in turn: a while in a sanitized build.
  shot("04_summary_done");

  // Settings: its own window, where the theme variant and the appearance change. It opens over
  // the main window, whose picture is then no longer there to settle.
  pointer_at(kSettingsButton.first, kSettingsButton.second);
  xdotool({"click", "1"}, std::nullopt);
  const std::optional<xcb_window_t> settings = screen_->wait_window(800, window_);
  ASSERT_TRUE(settings.has_value()) << "no settings window";
  expect_golden(*screen_, *settings, "05_settings");
  click_in(*settings, kThemeSelect.first, kThemeSelect.second);
  expect_golden(*screen_, *settings, "05a_theme_select_open");
  click_in(*settings, kShadowUiRow.first, kShadowUiRow.second);
  click_in(*settings, kAppearanceSelect.first, kAppearanceSelect.second);
  click_in(*settings, kDarkRow.first, kDarkRow.second);
  pointer_at(*settings, 450, 500);
  expect_golden(*screen_, *settings, "05b_settings_shadow_ui_dark");
  screen_->request_close(*settings);
  last_.reset();
  shot("05c_main_window_shadow_ui_dark");
  EXPECT_EQ(AppConfigState::load_from(config_file()).theme_variant, theme::ThemeVariant::ShadowUI)
      << "the variant is saved at once";

  // A new place and a wider sidebar, both kept for the next start.
  move_window(100, 60);
  drag(300, 350, 300);
  shot("06_sidebar_dragged");
  screen_->request_close(window_);
  expect_exit();
  const AppConfigState saved = AppConfigState::load_from(config_file());
  EXPECT_EQ(saved.hn_window_bounds, WindowBounds::windowed(Bounds{{100, 60}, {850, 576}}));
  EXPECT_EQ(saved.hn_sidebar_width, 350);

  start_program();
  const Geometry again = screen_->geometry(window_);
  EXPECT_EQ(again.x, 100);
  EXPECT_EQ(again.y, 60);
  EXPECT_EQ(again.width, 850);
  EXPECT_EQ(again.height, 576);
  shot("07_restored");

  // An answer with a video block (the sidebar is 50 px wider now): its first picture under the play
  // control. A click plays it, through the clip's colours (a second each, for five minutes: the
  // pause comes before the end however slowly the machine draws); a second click, on the control
  // a movement brings back, pauses it, and the picture then holds.
  click(60, 66);
  click(kSummaryButton.first + 50, kSummaryButton.second);
  shot("08_video_answer");
  pointer_at(kVideoControl.first, kVideoControl.second);
  xdotool({"click", "1"}, std::nullopt);
  const auto playing = until_picture([](const Image& i) {
    const std::uint32_t c = colour_at(i, kVideoPicture.first, kVideoPicture.second);
    return (c >> 16) < 96 || (c >> 8 & 0xff) > 160;  // no longer the first second's red
  });
  ASSERT_TRUE(playing) << "the video did not play";
  // Over a playing clip the control shows for two seconds after the pointer last moved, and a
  // click lands on what the last frame drew. So the click goes with a move (which restarts that
  // countdown), and only when the control was seen within a second of the move before it: a
  // loaded machine can take longer than the countdown between a picture and the next command.
  const Geometry g = screen_->geometry(window_);
  bool clicked = false;
  for (int nudge = 1; !clicked && nudge <= 10; ++nudge) {
    const std::string x = std::to_string(g.x + kVideoControl.first + nudge % 2);
    const std::string y = std::to_string(g.y + kVideoControl.second);
    const auto moved = std::chrono::steady_clock::now();
    xdotool({"mousemove", x, y}, std::nullopt);
    const auto control_shown = until_picture([](const Image& i) {
      return colour_at(i, kVideoControlEdge.first, kVideoControlEdge.second) !=
             colour_at(i, kVideoPicture.first, kVideoPicture.second);
    });
    ASSERT_TRUE(control_shown) << "no control over the playing video";
    if (std::chrono::steady_clock::now() - moved > 1s) continue;
    xdotool({"mousemove", std::to_string(g.x + kVideoControl.first + (nudge + 1) % 2), y, "click", "1"},
            std::nullopt);
    clicked = true;
  }
  ASSERT_TRUE(clicked) << "the control never showed within a second of a move";
  (void)screen_->settled(window_);  // a playing clip changes colour every second
  pointer_away();
  screen_->request_close(window_);
  expect_exit();
  // At DEBUG the log holds the summary's request and answer: a key in any of them would show.
  const std::string out = read_file(home_ / "stdout.log");
  EXPECT_NE(out.find(" DEBUG "), std::string::npos) << "nothing was logged";
  EXPECT_NE(out.find("http_response.status=200"), std::string::npos) << out.substr(0, 2000);
  EXPECT_EQ(out.find("sk-e2e-0123456789"), std::string::npos) << "the key reached the log";
  EXPECT_EQ(out.find("ended=true"), std::string::npos) << "the video was not paused before its end";
}

}  // namespace
