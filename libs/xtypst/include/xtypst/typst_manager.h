#pragma once
// TypstManager: the application global that holds the typesetter's fonts. Fonts are listed in a
// font book (family and face, in slot order) and loaded into their slots on first request, once,
// from bytes embedded in the program or from a file. The math font is the first face of the
// book that carries an OpenType MATH table; \text is set in the text family when it is present,
// else in the math font.
//
// It also keeps the typeset pages of recent formulas, keyed by source, size and colour, so a
// formula redrawn every frame is typeset once (a page is immutable; sharing it changes nothing
// visible).
//
// Thread-safety: every member may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "xstd/result.h"
#include "xtypst/frame.h"
#include "xtypst/math_font.h"

namespace xtypst::typst_manager {

struct FontSource {
  std::string family;
  std::variant<std::shared_ptr<const std::vector<std::uint8_t>>, std::filesystem::path> data;
  unsigned face_index = 0;
};

struct FontInfo {
  std::string family;
  unsigned face_index = 0;
};

class TypstManager {
 public:
  // At most this many typeset formulas are kept (least recently used dropped first).
  static constexpr std::size_t kCacheEntries = 512;

  TypstManager(std::vector<FontSource> fonts, std::string text_family);
  TypstManager(TypstManager&&) noexcept;
  TypstManager& operator=(TypstManager&&) noexcept;
  ~TypstManager();

  const std::vector<FontInfo>& font_book() const { return book_; }
  // The font of slot `index`, loaded on first request; null when out of range or unloadable.
  std::shared_ptr<const MathFont> font(std::size_t index) const;
  std::shared_ptr<const MathFont> math_font() const;
  std::shared_ptr<const MathFont> text_font() const;

  using Entry = std::variant<std::shared_ptr<const PagedDocument>, std::string>;  // page or error
  std::optional<Entry> cached(const std::string& key) const;
  void remember(const std::string& key, Entry entry) const;

 private:
  struct Slot;
  struct Cache;
  std::vector<FontInfo> book_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::string text_family_;
  std::unique_ptr<Cache> cache_;
};

}  // namespace xtypst::typst_manager
