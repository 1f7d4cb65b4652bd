// Windows on the test display: geometry, state requests to the window manager, closing, and
// frames read back from the server.
#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "davi-linux/render/cpu_renderer.h"
#include "x11/x11_window.h"
#include "x11_fixture.h"

namespace x11_test {
namespace {

using davi::platform::Pixels;

// A second client on the test display, playing the window manager where a test needs one.
struct Client {
  xcb_connection_t* c;
  xcb_screen_t* screen;
  explicit Client(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  }
  ~Client() { xcb_disconnect(c); }
  xcb_atom_t atom(const char* name) const { return intern(c, name); }
  // Redirects the root's children to us, as a window manager does.
  void manage() {
    const std::uint32_t mask =
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Checked, so that the server has it before the test goes on.
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_change_window_attributes_checked(c, screen->root, XCB_CW_EVENT_MASK, &mask));
    EXPECT_EQ(error, nullptr) << "another client manages the windows";
    std::free(error);
  }
  // The next client message of `type` sent to the root window.
  std::optional<xcb_client_message_event_t> next_message(X11Test& test, xcb_atom_t type) {
    std::optional<xcb_client_message_event_t> found;
    test_wait(test, [&] {
      while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
            reinterpret_cast<xcb_client_message_event_t*>(event)->type == type)
          found = *reinterpret_cast<xcb_client_message_event_t*>(event);
        std::free(event);
      }
      return found.has_value();
    });
    return found;
  }
  static void test_wait(X11Test& test, const std::function<bool()>& done);
};

class WindowTest : public X11Test {
 public:
  using X11Test::wait_for;

  // How many of the 160 x 120 window's pixels, read back from the server, differ from `scene`
  // drawn whole by a renderer of our own; the reference's pixels go to `drawn`.
  int differing_from_whole_draw(davi::platform::NativeWindow& window,
                                const davi::scene::Scene& scene, std::vector<std::uint8_t>& drawn) {
    davi_linux::render::CpuRenderer reference(
        std::static_pointer_cast<davi_linux::render::CpuAtlas>(window.sprite_atlas()));
    EXPECT_TRUE(reference.resize(160, 120).is_ok());
    EXPECT_TRUE(reference.draw(scene, false).is_ok());
    drawn = reference.target().pixels();
    Client client(display_);
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        client.c,
        xcb_get_image(client.c, XCB_IMAGE_FORMAT_Z_PIXMAP, platform_->x_window_of(window), 0, 0,
                      160, 120, ~0u),
        nullptr);
    if (image == nullptr || xcb_get_image_data_length(image) != 160 * 120 * 4) {
      std::free(image);
      ADD_FAILURE() << "no image of the window";
      return -1;
    }
    const std::uint8_t* server = xcb_get_image_data(image);
    int differing = 0;
    for (std::size_t i = 0; i < drawn.size(); i += 4) {
      // The server keeps blue, green, red, unused.
      differing +=
          server[i] != drawn[i + 2] || server[i + 1] != drawn[i + 1] || server[i + 2] != drawn[i];
    }
    std::free(image);
    return differing;
  }
};

void Client::test_wait(X11Test& test, const std::function<bool()>& done) {
  static_cast<WindowTest&>(test).wait_for(done);
}

TEST_F(WindowTest, OpensWhereAskedThenFollowsMovesAndResizes) {
  Recorded recorded;
  auto window = open(recorded, 100, 80, 320, 200);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->bounds(), (davi::platform::Bounds<Pixels>{{Pixels(100), Pixels(80)},
                                                              {Pixels(320), Pixels(200)}}));
  EXPECT_EQ(recorded.active, std::vector<bool>{true});
  EXPECT_TRUE(platform_->active_window().has_value());

  window->resize({Pixels(400), Pixels(300)});
  ASSERT_TRUE(wait_for([&] { return !recorded.resizes.empty(); }));
  EXPECT_EQ(recorded.resizes.back().first,
            (davi::platform::Size<Pixels>{Pixels(400), Pixels(300)}));
  EXPECT_EQ(recorded.resizes.back().second, 1.0f);
  EXPECT_EQ(window->content_size(), (davi::platform::Size<Pixels>{Pixels(400), Pixels(300)}));

  // Another client moves it, as a window manager would.
  ASSERT_EQ(run({"xdotool", "windowmove", window_id(*window), "50", "60"}), 0);
  ASSERT_TRUE(
      wait_for([&] { return recorded.moves > 0 && window->bounds().origin.x == Pixels(50); }));
  EXPECT_EQ(window->bounds().origin.y, Pixels(60));
  EXPECT_EQ(window->window_bounds().kind, davi::platform::WindowBounds::Kind::Windowed);
}

TEST_F(WindowTest, AsksBeforeClosingAndClosesOnlyWhenAllowed) {
  Recorded recorded;
  auto window = open(recorded, 10, 10, 200, 100);
  ASSERT_TRUE(window);
  const std::uint32_t id = platform_->x_window_of(*window);
  Client client(display_);
  const auto ask_to_close = [&] {
    send_message(client.c, id, id, client.atom("WM_PROTOCOLS"),
                 {client.atom("WM_DELETE_WINDOW"), 0, 0, 0, 0});
  };
  recorded.allow_close = false;
  ask_to_close();
  ASSERT_TRUE(wait_for([&] { return recorded.close_requests == 1; }));
  EXPECT_EQ(recorded.closes, 0);

  recorded.allow_close = true;
  ask_to_close();
  ASSERT_TRUE(wait_for([&] { return recorded.closes == 1; }));
  xcb_generic_error_t* error = nullptr;
  std::free(
      xcb_get_window_attributes_reply(client.c, xcb_get_window_attributes(client.c, id), &error));
  EXPECT_NE(error, nullptr) << "the X window is gone";
  std::free(error);
  window.reset();
  EXPECT_EQ(recorded.closes, 1);
}

TEST_F(WindowTest, MinimizeMaximizeAndTitleBarDragsAreRequestsToTheWindowManager) {
  Recorded recorded;
  auto window = open(recorded, 10, 10, 200, 100);
  ASSERT_TRUE(window);
  const std::uint32_t id = platform_->x_window_of(*window);
  Client wm(display_);
  wm.manage();

  window->minimize();
  auto change = wm.next_message(*this, wm.atom("WM_CHANGE_STATE"));
  ASSERT_TRUE(change);
  EXPECT_EQ(change->window, id);
  EXPECT_EQ(change->data.data32[0], 3u) << "iconic";

  window->maximize();
  auto state = wm.next_message(*this, wm.atom("_NET_WM_STATE"));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->data.data32[0], 1u) << "add";
  EXPECT_EQ(state->data.data32[1], wm.atom("_NET_WM_STATE_MAXIMIZED_VERT"));
  EXPECT_EQ(state->data.data32[2], wm.atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
  // The manager's answer is the window's property, which the window follows.
  const std::array<xcb_atom_t, 2> maximized = {wm.atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                                               wm.atom("_NET_WM_STATE_MAXIMIZED_HORZ")};
  xcb_change_property(wm.c, XCB_PROP_MODE_REPLACE, id, wm.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                      2, maximized.data());
  xcb_flush(wm.c);
  ASSERT_TRUE(wait_for([&] { return window->is_maximized(); }));
  EXPECT_EQ(window->window_bounds().kind, davi::platform::WindowBounds::Kind::Maximized);

  window->title_bar_gesture(davi::platform::WindowControlKind::Drag, {Pixels(20), Pixels(5)});
  auto move = wm.next_message(*this, wm.atom("_NET_WM_MOVERESIZE"));
  ASSERT_TRUE(move);
  EXPECT_EQ(move->data.data32[0], 30u) << "root x of the pointer";
  EXPECT_EQ(move->data.data32[1], 15u);
  EXPECT_EQ(move->data.data32[2], 8u) << "move";
}

// A scene of quads, borders and a glyph-like sprite; `dy` moves all of it down (a scroll),
// `middle_alpha` is the alpha of the middle quad (at 40, 32, 70 x 50).
davi::scene::Scene test_scene(davi::platform::PlatformAtlas& atlas, float dy = 0,
                              float middle_alpha = 0.7f) {
  using davi::geometry::ScaledPixels;
  const auto rect = [](float x, float y, float w, float h) {
    return davi::geometry::Bounds<ScaledPixels>::from_xywh(ScaledPixels(x), ScaledPixels(y),
                                                           ScaledPixels(w), ScaledPixels(h));
  };
  davi::scene::ContentMask<ScaledPixels> all;
  all.bounds = all.sdf_bounds = rect(0, 0, 160, 120);
  davi::scene::Scene scene;
  const std::array<std::array<float, 4>, 3> colours = {
      {{0.9f, 0.2f, 0.1f, 1}, {0.1f, 0.6f, 0.9f, middle_alpha}, {0.2f, 0.8f, 0.3f, 0.5f}}};
  for (int i = 0; i < 3; ++i) {
    davi::scene::Quad quad;
    quad.bounds = rect(10.0f + 30.0f * static_cast<float>(i),
                       12.0f + 20.0f * static_cast<float>(i) + dy, 70, 50);
    quad.content_mask = all;
    quad.fill =
        davi::scene::Fill::solid({colours[i][0], colours[i][1], colours[i][2], colours[i][3]});
    quad.corner_radii =
        davi::geometry::Corners<ScaledPixels>::all(ScaledPixels(6.0f * static_cast<float>(i)));
    quad.border_widths =
        davi::geometry::Edges<ScaledPixels>::all(ScaledPixels(static_cast<float>(i)));
    quad.border_color = {0, 0, 0, 1};
    scene.insert_primitive(quad);
  }
  davi::scene::AtlasKey key;
  auto tile = atlas.get_or_insert_with(key, [] {
    std::vector<std::uint8_t> coverage(16 * 16);
    for (std::size_t i = 0; i < coverage.size(); ++i)
      coverage[i] = static_cast<std::uint8_t>(i * 7);
    return xstd::Result<std::optional<davi::platform::AtlasUpload>>(davi::platform::AtlasUpload{
        {davi::geometry::DevicePixels(16), davi::geometry::DevicePixels(16)}, std::move(coverage)});
  });
  EXPECT_TRUE(tile.is_ok() && tile.value().has_value());
  davi::scene::MonochromeSprite sprite;
  sprite.bounds = rect(120, 90 + dy, 16, 16);
  sprite.content_mask = all;
  sprite.color = {0.1f, 0.1f, 0.4f, 1};
  sprite.tile = *tile.value();
  scene.insert_primitive(sprite);
  scene.finish();
  return scene;
}

// A frame drawn over an earlier one (only what changed is drawn again, scrolled pixels moved)
// reads back as the same frame drawn whole.
TEST_F(WindowTest, AFrameReadBackFromTheServerIsTheRenderersOwnImage) {
  for (const bool shared_memory : {true, false}) {
    for (const std::optional<float> earlier :
         {std::optional<float>(), std::optional<float>(7.0f), std::optional<float>(-13.0f),
          std::optional<float>(0.0f)}) {
      SCOPED_TRACE(shared_memory ? "MIT-SHM" : "PutImage");
      SCOPED_TRACE(earlier ? "over the scene moved " + std::to_string(*earlier) : "first frame");
      make_platform(shared_memory);
      Recorded recorded;
      auto window = open(recorded, 0, 0, 160, 120);
      ASSERT_TRUE(window);
      if (earlier) window->draw(test_scene(*window->sprite_atlas(), *earlier));
      const davi::scene::Scene scene = test_scene(*window->sprite_atlas());
      window->draw(scene);

      std::vector<std::uint8_t> ours;
      EXPECT_EQ(differing_from_whole_draw(*window, scene, ours), 0);
      // Not a blank frame: the scene drew something.
      EXPECT_NE(ours[(20 * 160 + 20) * 4], 255);
    }
  }
}

// Each present sends the server only the pixels its draw changed (a video's new picture, a hover),
// not the whole window, and the window still reads back as the frame drawn whole.
TEST_F(WindowTest, APresentSendsOnlyThePixelsThatChanged) {
  using davi_linux::render::PixelRect;
  const PixelRect whole{0, 0, 160, 120};
  const PixelRect middle{40, 32, 110, 82};
  struct Case {
    const char* name;
    std::optional<float> earlier;  // the middle quad's alpha in the frame before; none: first frame
    std::optional<PixelRect> sent;  // what the present may send (all of it); none: nothing
  };
  const Case cases[] = {
      {"first frame", std::nullopt, whole},
      {"the same frame again", 0.7f, std::nullopt},
      {"the middle quad changed", 0.3f, middle},
  };
  for (const bool shared_memory : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(shared_memory ? "MIT-SHM" : "PutImage");
      SCOPED_TRACE(c.name);
      make_platform(shared_memory);
      Recorded recorded;
      auto window = open(recorded, 0, 0, 160, 120);
      ASSERT_TRUE(window);
      if (c.earlier) window->draw(test_scene(*window->sprite_atlas(), 0, *c.earlier));
      const davi::scene::Scene scene = test_scene(*window->sprite_atlas());
      window->draw(scene);

      const auto& sent = static_cast<davi_linux::x11::X11Window&>(*window).presented();
      std::int64_t area = 0;
      for (const PixelRect& r : sent) {
        area += static_cast<std::int64_t>(r.x1 - r.x0) * (r.y1 - r.y0);
        EXPECT_TRUE(c.sent && r.x0 >= c.sent->x0 - 1 && r.y0 >= c.sent->y0 - 1 &&
                    r.x1 <= c.sent->x1 + 1 && r.y1 <= c.sent->y1 + 1)
            << "sent " << r.x0 << "," << r.y0 << " to " << r.x1 << "," << r.y1;
      }
      if (c.sent) {
        EXPECT_GE(area,
                  static_cast<std::int64_t>(c.sent->x1 - c.sent->x0) * (c.sent->y1 - c.sent->y0));
      }

      std::vector<std::uint8_t> ours;
      EXPECT_EQ(differing_from_whole_draw(*window, scene, ours), 0);
    }
  }
}

TEST_F(WindowTest, FramesComeOnlyWhileAskedForAndThenAtTheRefreshCadence) {
  Recorded recorded;
  auto window = open(recorded, 0, 0, 120, 80);
  ASSERT_TRUE(window);
  // Drawn and presented, with nothing asked: no frame comes while the loop runs a while.
  window->draw(test_scene(*window->sprite_atlas()));
  wait_for([] { return false; }, std::chrono::milliseconds(50));
  const int settled = recorded.frames;
  wait_for([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(recorded.frames, settled);
  // One request, one frame; then none again.
  window->request_frame();
  ASSERT_TRUE(wait_for([&] { return recorded.frames == settled + 1; }));
  wait_for([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(recorded.frames, settled + 1);
  // A window that keeps asking from its frame callback gets frames one refresh apart.
  std::vector<std::chrono::steady_clock::time_point> ticks;
  window->set_request_frame_callback([&](davi::platform::RequestFrameOptions) {
    ticks.push_back(std::chrono::steady_clock::now());
    if (ticks.size() < 6) window->request_frame();
  });
  window->request_frame();
  ASSERT_TRUE(wait_for([&] { return ticks.size() == 6; }));
  // Four refresh intervals, whatever the display's rate (the platform trusts 20 to 500 Hz): not
  // one tick per loop turn.
  EXPECT_GE(ticks.back() - ticks[1], std::chrono::milliseconds(4 * 2));
  wait_for([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(ticks.size(), 6u);
}

TEST_F(WindowTest, DisplaysDescribeTheScreen) {
  const auto displays = platform_->displays();
  ASSERT_FALSE(displays.empty());
  const auto primary = platform_->primary_display();
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->id(), 0u);
  EXPECT_EQ(primary->bounds().size, (davi::platform::Size<Pixels>{Pixels(1280), Pixels(800)}));
  const auto uuid = primary->uuid();
  ASSERT_TRUE(uuid.is_ok());
  EXPECT_EQ(uuid.value()[6] >> 4, 5) << "name-based version 5";
  EXPECT_EQ(uuid.value(), displays.front()->uuid().value()) << "stable across enumerations";
  EXPECT_EQ(
      primary->default_bounds(),
      (davi::platform::Bounds<Pixels>{{Pixels(128), Pixels(16)}, {Pixels(1024), Pixels(768)}}));
}

}  // namespace
}  // namespace x11_test
