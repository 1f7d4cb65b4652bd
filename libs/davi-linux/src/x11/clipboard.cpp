/*
 * Passes the CLIPBOARD selection between this program and other X clients, in both directions.
 * Outgoing, take_clipboard claims the selection for the utility window, and
 * ClipboardServer::answer then serves each request from the item it is given. Contents too large
 * for one property become an entry in transfers_, which property_changed advances part by part and
 * drop_stalled abandons once its deadline passes; both remove entries through finish. Incoming,
 * read_clipboard asks the current owner what it offers and converts the first usable format, with
 * files tried before text and text before PNG images.
 */
#include <algorithm>
#include <cctype>
#include <cstring>

#include "x11/services.h"
#include "x11/x11_log.h"
#include "xlog/log.h"

namespace davi_linux::x11 {

namespace {

using detail::kLog;

std::string uri_list(const davi::platform::ExternalPaths& paths) {
  std::string list;
  for (const auto& path : paths.paths()) {
    list += "file://";
    // The bytes must be unsigned: isalnum is undefined for negative values, and a negative c would
    // index kHex out of range. Multi-byte UTF-8 is escaped byte by byte, so "é" (C3 A9) becomes
    // "%C3%A9".
    for (const unsigned char c : path.string()) {
      // Everything but unreserved characters and '/' is percent-encoded.
      if (std::isalnum(c) != 0 || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
        list += static_cast<char>(c);
      } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        list += '%';
        list += kHex[c >> 4];
        list += kHex[c & 15];
      }
    }
    list += "\r\n";
  }
  return list;
}

}  // namespace

// Reverses uri_list, but accepts more: lines may end in LF or CRLF, the last line needs no ending,
// and a host name may precede the path. Lines that are not file URIs, such as "#" comments, are
// skipped, so the result can be empty.
davi::platform::ExternalPaths parse_uri_list(std::string_view list) {
  davi::platform::ExternalPaths paths;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find('\n', at);
    if (end == std::string_view::npos) end = list.size();
    std::string_view line = list.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with("file://")) continue;
    line.remove_prefix(7);
    // With the scheme removed, "host/tmp/a" has its slash at 4 and "/tmp/a" at 0; both leave
    // "/tmp/a". A line without a slash has no path and is skipped.
    const std::size_t slash = line.find('/');
    if (slash == std::string_view::npos) continue;
    line.remove_prefix(slash);  // a host name before the path is dropped
    std::string path;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // A '%' is decoded only when two hex digits follow within the line; otherwise it is kept as
      // it stands, so "100%" survives. The digit checks also keep stoi from throwing.
      if (line[i] == '%' && i + 2 < line.size() &&
          std::isxdigit(static_cast<unsigned char>(line[i + 1])) != 0 &&
          std::isxdigit(static_cast<unsigned char>(line[i + 2])) != 0) {
        path += static_cast<char>(std::stoi(std::string(line.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        path += line[i];
      }
    }
    paths.push(path);
  }
  return paths;
}

// Claims ownership without sending contents; other clients ask for those later, and answer
// supplies them. The utility window is the owner, which is how read_clipboard recognises our own
// clipboard.
void take_clipboard(const Connection& connection) {
  xcb_set_selection_owner(connection.xcb(), connection.utility_window(),
                          connection.atoms().clipboard, XCB_CURRENT_TIME);
  xcb_flush(connection.xcb());
}

// Handles one request for the selection. The contents or the target list are written to the
// requestor's property first and the notify event is sent last, because the requestor reads the
// property as soon as the event arrives.
void ClipboardServer::answer(Connection& connection,
                             const std::optional<davi::platform::ClipboardItem>& item,
                             const xcb_selection_request_event_t& request) {
  xcb_connection_t* c = connection.xcb();
  const Atoms& atoms = connection.atoms();
  // Old clients name no property: they mean the target itself.
  const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
  std::optional<std::string> bytes;  // 8-bit contents of the target
  bool answered = false;
  // Without an item, or for another selection, nothing below is filled in and the request ends as
  // a refusal.
  if (item && request.selection == atoms.clipboard) {
    const std::optional<std::string> text = item->first_text();
    const davi::platform::ExternalPaths* paths = nullptr;
    const davi::platform::Image* png = nullptr;
    // The first entry of each kind wins. The raw pointers stay valid because item outlives this
    // call.
    for (const auto& entry : item->entries) {
      if (const auto* p = std::get_if<davi::platform::ExternalPaths>(&entry);
          p != nullptr && paths == nullptr)
        paths = p;
      if (const auto* image = std::get_if<std::shared_ptr<const davi::platform::Image>>(&entry);
          image != nullptr && *image && (*image)->format == davi::platform::ImageFormat::Png &&
          png == nullptr)
        png = image->get();
    }
    const bool is_text_target =
        request.target == atoms.utf8_string || request.target == atoms.text_plain_utf8 ||
        request.target == atoms.text_plain || request.target == atoms.string;
    if (request.target == atoms.targets) {
      std::vector<xcb_atom_t> targets = {atoms.targets};
      if (text)
        targets.insert(targets.end(),
                       {atoms.utf8_string, atoms.text_plain_utf8, atoms.text_plain, atoms.string});
      if (paths != nullptr) targets.push_back(atoms.text_uri_list);
      if (png != nullptr) targets.push_back(atoms.image_png);
      // Format 32 makes the length a count of atoms, not bytes.
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                          static_cast<std::uint32_t>(targets.size()), targets.data());
      answered = true;
    } else if (is_text_target && text) {
      bytes = std::move(text);
    } else if (request.target == atoms.text_uri_list && paths != nullptr) {
      bytes = uri_list(*paths);
    } else if (request.target == atoms.image_png && png != nullptr) {
      bytes.emplace(png->bytes.begin(), png->bytes.end());
    }
  }
  if (bytes && bytes->size() > kMaxSelectionBytes) {
    kLog.warn("clipboard contents larger than {} MiB are refused", kMaxSelectionBytes >> 20);
  } else if (bytes && bytes->size() > connection.max_property_part()) {
    // Too large for one request: announce the size, then send a part each time the requestor
    // has deleted the last one.
    std::erase_if(transfers_, [&](const Transfer& t) {
      return t.requestor == request.requestor && t.property == property;
    });
    // Deletions on another client's window are reported to us only after we select for them. This
    // must precede the INCR write, or a quick requestor could delete the property before we
    // listen.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &events);
    const auto size = static_cast<std::uint32_t>(bytes->size());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, atoms.incr, 32, 1,
                        &size);
    // Nothing is sent yet, hence the offset of 0. The shared string keeps the contents independent
    // of the clipboard item, which may change while the transfer runs.
    transfers_.push_back({request.requestor, property, request.target,
                          std::make_shared<const std::string>(std::move(*bytes)), 0,
                          std::chrono::steady_clock::now() + connection.transfer_stall});
    answered = true;
  } else if (bytes) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                        static_cast<std::uint32_t>(bytes->size()), bytes->data());
    answered = true;
  }
  // Sent on refusal too, with no property, so that the requestor does not wait for a timeout.
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = answered ? property : XCB_NONE;
  xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notify));
  xcb_flush(c);
}

// Returns true when the event belongs to a running transfer, even if it needs no action, and false
// when the caller should look at it for other purposes.
bool ClipboardServer::property_changed(Connection& connection,
                                       const xcb_property_notify_event_t& event) {
  const auto found = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
    return t.requestor == event.window && t.property == event.atom;
  });
  if (found == transfers_.end()) return false;
  // Our own writes notify too; only the requestor's deletion asks for the next part.
  if (event.state != XCB_PROPERTY_DELETE) return true;
  xcb_connection_t* c = connection.xcb();
  Transfer& t = *found;
  // With 2,500,000 bytes and parts of 1,048,576, successive deletions send 1,048,576, 1,048,576,
  // 402,848 and then 0 bytes. The subtraction cannot wrap, since sent grows by no more than what
  // was left.
  const std::size_t part = std::min(connection.max_property_part(), t.bytes->size() - t.sent);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8,
                      static_cast<std::uint32_t>(part), t.bytes->data() + t.sent);
  // finish erases the entry, so t and found must not be used after it.
  if (part == 0) {
    // The empty part ends the transfer.
    finish(connection, found);
  } else {
    t.sent += part;
    t.deadline = std::chrono::steady_clock::now() + connection.transfer_stall;
  }
  xcb_flush(c);
  return true;
}

// Drops transfers whose deadline has been reached and returns the earliest deadline among the
// rest, or nothing when none remain, so the caller knows when to look again.
std::optional<std::chrono::steady_clock::time_point> ClipboardServer::drop_stalled(
    Connection& connection, std::chrono::steady_clock::time_point now) {
  std::optional<std::chrono::steady_clock::time_point> next;
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    if (it->deadline <= now) {
      kLog.warn("a program stopped taking our clipboard contents ({} of {} bytes sent); dropped",
                it->sent, it->bytes->size());
      it = finish(connection, it);
      continue;
    }
    next = next ? std::min(*next, it->deadline) : it->deadline;
    ++it;
  }
  return next;
}

// Erases one transfer and returns the iterator after it, which lets drop_stalled continue its
// loop. The window's event selection is kept while another transfer to the same requestor still
// depends on it.
std::vector<ClipboardServer::Transfer>::iterator ClipboardServer::finish(
    Connection& connection, std::vector<Transfer>::iterator transfer) {
  const xcb_window_t requestor = transfer->requestor;
  auto next = transfers_.erase(transfer);
  const bool still_used = std::any_of(transfers_.begin(), transfers_.end(),
                                      [&](const Transfer& t) { return t.requestor == requestor; });
  // Its property changes are of no more interest (unless it is one of our own windows).
  if (!still_used && connection.window(requestor) == nullptr &&
      requestor != connection.utility_window()) {
    const std::uint32_t events = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(connection.xcb(), requestor, XCB_CW_EVENT_MASK, &events);
  }
  return next;
}

// Blocks while the owner answers. The result is empty when nobody owns the clipboard or no
// supported format could be read.
std::optional<davi::platform::ClipboardItem> read_clipboard(
    Connection& connection, const std::optional<davi::platform::ClipboardItem>& own) {
  xcb_connection_t* c = connection.xcb();
  const Atoms& atoms = connection.atoms();
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atoms.clipboard), nullptr);
  const xcb_window_t owner_window = owner != nullptr ? owner->owner : XCB_NONE;
  std::free(owner);
  if (owner_window == XCB_NONE) return std::nullopt;
  // Asking ourselves would time out: convert_selection sets our own request event aside in
  // pending_events while it waits for the answer.
  if (owner_window == connection.utility_window()) return own;

  const std::optional<std::string> targets =
      connection.convert_selection(atoms.clipboard, atoms.targets, XCB_CURRENT_TIME);
  // The target list is raw bytes holding 32-bit atoms; memcpy reads them without relying on the
  // string's alignment. A trailing fragment under 4 bytes is ignored.
  const auto offers = [&](xcb_atom_t atom) {
    if (!targets) return atom == atoms.utf8_string;  // owners that list nothing still give text
    for (std::size_t at = 0; at + 4 <= targets->size(); at += 4) {
      xcb_atom_t offered = 0;
      std::memcpy(&offered, targets->data() + at, 4);
      if (offered == atom) return true;
    }
    return false;
  };
  // A failed conversion or a list without local files falls through to the text formats instead of
  // ending the read.
  if (offers(atoms.text_uri_list)) {
    if (auto list =
            connection.convert_selection(atoms.clipboard, atoms.text_uri_list, XCB_CURRENT_TIME)) {
      davi::platform::ExternalPaths paths = parse_uri_list(*list);
      if (!paths.empty()) {
        davi::platform::ClipboardItem item;
        item.entries.emplace_back(std::move(paths));
        return item;
      }
    }
  }
  // The UTF-8 targets come before STRING, which is the last resort. A target that is offered but
  // fails to convert moves on to the next.
  for (const xcb_atom_t target : {atoms.utf8_string, atoms.text_plain_utf8, atoms.string}) {
    if (!offers(target)) continue;
    if (auto text = connection.convert_selection(atoms.clipboard, target, XCB_CURRENT_TIME))
      return davi::platform::ClipboardItem::text(std::move(*text));
  }
  if (offers(atoms.image_png)) {
    if (auto bytes =
            connection.convert_selection(atoms.clipboard, atoms.image_png, XCB_CURRENT_TIME)) {
      auto image = std::make_shared<davi::platform::Image>();
      image->format = davi::platform::ImageFormat::Png;
      image->bytes.assign(bytes->begin(), bytes->end());
      // The id is derived from the contents, so reading the same bytes again in this process gives
      // the same id.
      image->id = std::hash<std::string>{}(*bytes);
      davi::platform::ClipboardItem item;
      item.entries.emplace_back(std::shared_ptr<const davi::platform::Image>(std::move(image)));
      return item;
    }
  }
  return std::nullopt;
}

}  // namespace davi_linux::x11
