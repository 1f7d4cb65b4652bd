#pragma once
// What may be handed to the system opener. Text from content (links in comments, AI output,
// rich text, image sources) may open only http and https URLs with an authority and mailto URLs
// with an address; anything else (file: URLs, paths, UNC paths, javascript:, custom schemes)
// would let a remote author start a program. Local files open only as a ChosenFile.

#include <filesystem>
#include <string_view>
#include <utility>

namespace xfile {

// True for "http://…", "https://…" (something after the slashes) and "mailto:…" (an address),
// schemes in any case, with no control character, space or DEL anywhere.
bool is_openable_link(std::string_view text);

// A local file the user picked themselves (a file dialog, a drop): made only by the code that
// handles such a choice, never from text that came with content.
class ChosenFile {
 public:
  explicit ChosenFile(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace xfile
