// Files dragged from another program (the XDND protocol) arriving as file-drop events.
#include <xcb/xcb.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "x11_fixture.h"

namespace x11_test {
namespace {

using davi::platform::FileDropEvent;
using davi::platform::Pixels;

// A drag source on its own connection; a thread answers the target's requests for the data.
class DragSource {
 public:
  // The thread starts last because answer() uses the connection and the atoms set up above it.
  DragSource(const std::string& display, std::string uri_list) : uri_list_(std::move(uri_list)) {
    c_ = xcb_connect(display.c_str(), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    selection_ = atom("XdndSelection");
    uri_list_atom_ = atom("text/uri-list");
    // Owning the selection makes the server send the target's requests for the dragged data to
    // this window, where answer() picks them up.
    xcb_set_selection_owner(c_, window_, selection_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    thread_ = std::thread([this] { answer(); });
  }
  // The thread blocks waiting for an event, so it has to be woken and joined before the connection
  // it reads from is closed.
  ~DragSource() {
    // Wakes the thread with a message to itself.
    send(window_, atom("DragSourceStop"), {});
    thread_.join();
    xcb_disconnect(c_);
  }
  xcb_atom_t atom(const char* name) const { return intern(c_, name); }
  // XDND messages name the source window first.
  void send(xcb_window_t to, xcb_atom_t type, std::array<std::uint32_t, 4> data) {
    send_message(c_, to, to, type, {window_, data[0], data[1], data[2], data[3]});
  }
  // Written by the answering thread and polled by the test. The flags are stored before their
  // counter goes up, so a test that has seen the count also sees the flags that came with it.
  std::atomic<int> statuses{0};
  std::atomic<std::uint32_t> last_status_flags{0};
  std::atomic<int> finished{0};
  std::atomic<std::uint32_t> finished_accepted{0};

 private:
  // Runs until the stop message arrives, or until the wait returns null because the connection
  // broke.
  void answer() {
    const xcb_atom_t stop = atom("DragSourceStop");
    const xcb_atom_t status = atom("XdndStatus");
    const xcb_atom_t finished_atom = atom("XdndFinished");
    while (xcb_generic_event_t* event = xcb_wait_for_event(c_)) {
      // The top bit marks events another client sent, as the target's messages are; without the
      // mask they would match no type.
      const std::uint8_t type = event->response_type & 0x7f;
      if (type == XCB_CLIENT_MESSAGE) {
        const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (message->type == stop) {
          // This return skips the free at the end of the loop, so the event is released here.
          std::free(event);
          return;
        }
        if (message->type == status) {
          last_status_flags = message->data.data32[1];
          ++statuses;
        } else if (message->type == finished_atom) {
          finished_accepted = message->data.data32[1];
          ++finished;
        }
      } else if (type == XCB_SELECTION_REQUEST) {
        const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        notify.time = request->time;
        // No property means the conversion is refused. That stands unless the target asked for the
        // URI list, whose data is stored on the requestor's window first, so that it is there when
        // the notification arrives.
        notify.property = XCB_NONE;
        if (request->target == uri_list_atom_) {
          xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                              uri_list_atom_, 8, static_cast<std::uint32_t>(uri_list_.size()),
                              uri_list_.data());
          notify.property = request->property;
        }
        xcb_send_event(c_, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        // Requests are buffered in the client, so they must be pushed out before the thread blocks
        // again.
        xcb_flush(c_);
      }
      std::free(event);
    }
  }

  xcb_connection_t* c_;
  xcb_window_t window_;
  xcb_atom_t selection_;
  xcb_atom_t uri_list_atom_;
  std::string uri_list_;
  std::thread thread_;
};

// Picks the file-drop events out of all recorded input, in order of arrival. The tests call it
// anew in each wait, since events keep coming in.
std::vector<FileDropEvent> drops(const Recorded& recorded) {
  std::vector<FileDropEvent> found;
  for (const auto& event : recorded.events) {
    if (const auto* drop = std::get_if<FileDropEvent>(&event)) found.push_back(*drop);
  }
  return found;
}

using DropTest = X11Test;

// The window sits at (40, 30), and positions travel in root coordinates but are reported relative
// to the window: (140, 130) arrives as (100, 100), (60, 50) as (20, 20). Of the four lines in the
// list two become paths: the comment and the https line are dropped, and %20 is decoded to a
// space.
TEST_F(DropTest, DraggedFilesEnterMoveAndDropWithTheirPaths) {
  Recorded recorded;
  auto window = open(recorded, 40, 30, 300, 200);
  ASSERT_TRUE(window);
  const std::uint32_t target = platform_->x_window_of(*window);
  DragSource source(
      display_,
      "file:///tmp/a.txt\r\n# a comment\r\nfile:///tmp/b%20c.txt\r\nhttps://not.a/file\r\n");
  const auto root_point = [](std::uint32_t x, std::uint32_t y) { return (x << 16) | y; };

  // The top byte carries the protocol version, 5, and the lowest bit is clear, so the offered
  // types are the three that follow in the message itself.
  source.send(target, source.atom("XdndEnter"),
              {5u << 24, source.atom("text/plain"), source.atom("text/uri-list"), 0});
  source.send(target, source.atom("XdndPosition"),
              {0, root_point(140, 130), XCB_CURRENT_TIME, source.atom("XdndActionCopy")});
  // The first position leads to Entered and not Pending, because the paths come with it.
  ASSERT_TRUE(wait_for([&] { return drops(recorded).size() == 1 && source.statuses == 1; }));
  const davi::platform::ExternalPaths paths({"/tmp/a.txt", "/tmp/b c.txt"});
  EXPECT_EQ(drops(recorded)[0],
            (FileDropEvent{FileDropEvent::Entered{{Pixels(100), Pixels(100)}, paths}}));
  EXPECT_EQ(source.last_status_flags & 1u, 1u) << "accepted";

  source.send(target, source.atom("XdndPosition"),
              {0, root_point(60, 50), XCB_CURRENT_TIME, source.atom("XdndActionCopy")});
  ASSERT_TRUE(wait_for([&] { return drops(recorded).size() == 2; }));
  EXPECT_EQ(drops(recorded)[1], (FileDropEvent{FileDropEvent::Pending{{Pixels(20), Pixels(20)}}}));

  // The drop message carries a time but no position, so Submit reports the last one, (20, 20).
  source.send(target, source.atom("XdndDrop"), {0, XCB_CURRENT_TIME, 0, 0});
  ASSERT_TRUE(wait_for([&] { return drops(recorded).size() == 3 && source.finished == 1; }));
  EXPECT_EQ(drops(recorded)[2], (FileDropEvent{FileDropEvent::Submit{{Pixels(20), Pixels(20)}}}));
  EXPECT_EQ(source.finished_accepted, 1u);
}

// With no URI list among the offered types there is no Entered event: the first position already
// arrives as Pending, and the status has its accept bit clear. The window is at the origin, so
// root and window coordinates agree.
TEST_F(DropTest, ADragWithoutFilesOnlyMovesAndLeaves) {
  Recorded recorded;
  auto window = open(recorded, 0, 0, 300, 200);
  ASSERT_TRUE(window);
  const std::uint32_t target = platform_->x_window_of(*window);
  DragSource source(display_, "");
  source.send(target, source.atom("XdndEnter"), {5u << 24, source.atom("text/plain"), 0, 0});
  source.send(target, source.atom("XdndPosition"),
              {0, (10u << 16) | 15u, XCB_CURRENT_TIME, source.atom("XdndActionCopy")});
  ASSERT_TRUE(wait_for([&] { return drops(recorded).size() == 1 && source.statuses == 1; }));
  EXPECT_EQ(drops(recorded)[0], (FileDropEvent{FileDropEvent::Pending{{Pixels(10), Pixels(15)}}}));
  EXPECT_EQ(source.last_status_flags & 1u, 0u) << "refused";
  source.send(target, source.atom("XdndLeave"), {0, 0, 0, 0});
  ASSERT_TRUE(wait_for([&] { return drops(recorded).size() == 2; }));
  EXPECT_EQ(drops(recorded)[1], (FileDropEvent{FileDropEvent::Exited{}}));
}

}  // namespace
}  // namespace x11_test
