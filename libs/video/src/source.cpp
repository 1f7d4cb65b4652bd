// Source normalisation: schemes, drive and UNC paths, POSIX paths, RFC 8089 file URLs.
#include "video/source.h"

#include <cctype>

#include "video/video_backend.h"
#include "xfile/open_policy.h"

namespace video {

const char* to_string(PlaybackState state) {
  switch (state) {
    case PlaybackState::Stopped: return "Stopped";
    case PlaybackState::Playing: return "Playing";
    case PlaybackState::Paused: return "Paused";
  }
  return "Stopped";
}

}  // namespace video

namespace video::source {

namespace {

bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// RFC 3986 unreserved characters stay; everything else of a path component is escaped.
void append_component(std::string& out, std::string_view component) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : component) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_alnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

// Components split at any of `separators`; empty ones (doubled separators) are dropped.
void append_components(std::string& out, std::string_view path, std::string_view separators) {
  bool first = true;
  while (!path.empty()) {
    const std::size_t end = path.find_first_of(separators);
    const std::string_view part = path.substr(0, end);
    if (!part.empty()) {
      if (!first) out += '/';
      append_component(out, part);
      first = false;
    }
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
}

xstd::Result<std::string> windows_file_url(std::string_view path) {
  const bool drive = path.size() >= 3 && is_alpha(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  const bool unc = path.size() > 2 && (path.starts_with("\\\\") || path.starts_with("//"));
  if (drive) {
    std::string url = "file:///";
    url += path[0];
    url += ":/";
    append_components(url, path.substr(3), "\\/");
    return url;
  }
  if (unc) {
    std::string url = "file://";
    append_components(url, path.substr(2), "\\/");
    return url;
  }
  return xstd::make_error("invalid file path: " + std::string(path));
}

xstd::Result<std::string> posix_file_url(std::string_view path) {
  if (!path.starts_with('/')) return xstd::make_error("invalid file path: " + std::string(path));
  std::string url = "file:///";
  append_components(url, path, "/");
  return url;
}

}  // namespace

PathStyle native_path_style() {
#ifdef _WIN32
  return PathStyle::Windows;
#else
  return PathStyle::Posix;
#endif
}

xstd::Result<std::string> normalize_source(std::string_view raw, PathStyle style) {
  const std::string_view source = trim(raw);
  if (source.starts_with("http://") || source.starts_with("https://")) {
    // A mend of input that was handed on unchecked: a web source reaches the network layer as
    // written, and FFmpeg puts its host and path into the request as they stand. A CR or LF
    // would end a line of the request early, letting whoever wrote the address add headers or a
    // whole second request; a space splits the request line, so the server may read another
    // address than the one the player was given; nothing after the `//` names no server. Such
    // a source is refused by the link opener's rule: the player fetches only what a link may open.
    if (!xfile::is_openable_link(source)) return xstd::make_error("invalid media URL: " + std::string(source));
    return std::string(source);
  }
  if (source.starts_with("file:")) return std::string(source);
  const std::size_t colon = source.find(':');
  if (colon != std::string_view::npos && colon >= 2) {
    bool scheme = true;
    for (char c : source.substr(0, colon)) scheme = scheme && is_alnum(c);
    if (scheme) {
      return xstd::make_error("unsupported media scheme: " + std::string(source.substr(0, colon)) + " (" +
                              std::string(source) + ")");
    }
  }
  return style == PathStyle::Windows ? windows_file_url(source) : posix_file_url(source);
}

}  // namespace video::source
