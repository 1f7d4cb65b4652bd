#include <cctype>
#include <cstring>

#include "x11/services.h"

namespace davi_linux::x11 {

namespace {

std::string uri_list(const davi::platform::ExternalPaths& paths) {
  std::string list;
  for (const auto& path : paths.paths()) {
    list += "file://";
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
    const std::size_t slash = line.find('/');
    if (slash == std::string_view::npos) continue;
    line.remove_prefix(slash);  // a host name before the path is dropped
    std::string path;
    for (std::size_t i = 0; i < line.size(); ++i) {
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

void take_clipboard(const Connection& connection) {
  xcb_set_selection_owner(connection.xcb(), connection.utility_window(),
                          connection.atoms().clipboard, XCB_CURRENT_TIME);
  xcb_flush(connection.xcb());
}

void answer_selection_request(const Connection& connection,
                              const std::optional<davi::platform::ClipboardItem>& item,
                              const xcb_selection_request_event_t& request) {
  xcb_connection_t* c = connection.xcb();
  const Atoms& atoms = connection.atoms();
  // Old clients name no property: they mean the target itself.
  const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
  bool answered = false;
  if (item && request.selection == atoms.clipboard) {
    const std::optional<std::string> text = item->first_text();
    const davi::platform::ExternalPaths* paths = nullptr;
    const davi::platform::Image* png = nullptr;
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
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                          static_cast<std::uint32_t>(targets.size()), targets.data());
      answered = true;
    } else if (is_text_target && text) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                          static_cast<std::uint32_t>(text->size()), text->data());
      answered = true;
    } else if (request.target == atoms.text_uri_list && paths != nullptr) {
      const std::string list = uri_list(*paths);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                          static_cast<std::uint32_t>(list.size()), list.data());
      answered = true;
    } else if (request.target == atoms.image_png && png != nullptr) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                          static_cast<std::uint32_t>(png->bytes.size()), png->bytes.data());
      answered = true;
    }
  }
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

std::optional<davi::platform::ClipboardItem> read_clipboard(
    Connection& connection, const std::optional<davi::platform::ClipboardItem>& own) {
  xcb_connection_t* c = connection.xcb();
  const Atoms& atoms = connection.atoms();
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atoms.clipboard), nullptr);
  const xcb_window_t owner_window = owner != nullptr ? owner->owner : XCB_NONE;
  std::free(owner);
  if (owner_window == XCB_NONE) return std::nullopt;
  if (owner_window == connection.utility_window()) return own;

  const std::optional<std::string> targets =
      connection.convert_selection(atoms.clipboard, atoms.targets, XCB_CURRENT_TIME);
  const auto offers = [&](xcb_atom_t atom) {
    if (!targets) return atom == atoms.utf8_string;  // owners that list nothing still give text
    for (std::size_t at = 0; at + 4 <= targets->size(); at += 4) {
      xcb_atom_t offered = 0;
      std::memcpy(&offered, targets->data() + at, 4);
      if (offered == atom) return true;
    }
    return false;
  };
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
      image->id = std::hash<std::string>{}(*bytes);
      davi::platform::ClipboardItem item;
      item.entries.emplace_back(std::shared_ptr<const davi::platform::Image>(std::move(image)));
      return item;
    }
  }
  return std::nullopt;
}

}  // namespace davi_linux::x11
