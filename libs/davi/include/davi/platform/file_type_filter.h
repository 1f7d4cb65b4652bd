#pragma once
// The file-type filter of a file dialog: a comma-separated text of extensions ("png", ".JPG")
// and MIME types ("image/jpeg"), read one valid entry at a time.

#include <optional>
#include <string_view>

#include "xstd/shared_string.h"

namespace davi::platform {

struct FileTypeFilter {
  xstd::SharedString text;  // counted; ASCII lower case; an extension has no dot
  bool is_mime = false;
  friend bool operator==(const FileTypeFilter&, const FileTypeFilter&) = default;
};

// Walks the segments of a filter text cut at every comma. A segment is trimmed of Unicode white
// space; "type/subtype" with both parts non-empty is a MIME entry (white space around the "/"
// kept); otherwise leading dots are dropped and what remains must be ASCII letters and digits.
// Segments that are neither are skipped.
class FileTypeFilterReader {
 public:
  explicit FileTypeFilterReader(std::string_view text) : rest_(text), done_(false) {}
  // The next valid entry, or none when the segments are exhausted.
  std::optional<FileTypeFilter> next();

 private:
  std::string_view rest_;
  bool done_;
};

}  // namespace davi::platform
