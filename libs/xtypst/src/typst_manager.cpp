/*
 * Owns the fonts and a bounded cache of results, and hands both out to concurrent callers through
 * const methods. A font is read and parsed on its first use, once, by way of its slot; math_font
 * and text_font choose among slots using font. The cache keeps entries in order of last use:
 * cached moves a hit to the front, remember adds there and drops from the back.
 */
#include "xtypst/typst_manager.h"

#include <fstream>
#include <iterator>

#include "xlog/log.h"

namespace xtypst::typst_manager {
namespace {
inline constexpr xlog::Target kLog{"xtypst::typst_manager"};
// A font file larger than this is not read (math fonts are under 1 MB).
constexpr std::uintmax_t kMaxFontFileBytes = 64ull * 1024 * 1024;
}  // namespace

// Held by pointer because a once_flag can't be moved, while the manager itself can. font stays
// null if loading failed.
struct TypstManager::Slot {
  FontSource source;
  std::once_flag once;
  std::shared_ptr<const MathFont> font;
};

struct TypstManager::Cache {
  std::mutex mutex;
  std::list<std::pair<std::string, Entry>> order;  // most recent first
  std::unordered_map<std::string, std::list<std::pair<std::string, Entry>>::iterator> index;
};

TypstManager::TypstManager(std::vector<FontSource> fonts, std::string text_family)
    : text_family_(std::move(text_family)), cache_(std::make_unique<Cache>()) {
  for (FontSource& f : fonts) {
    // book_ and slots_ share their indexes. The family is copied here, before the move below takes
    // it from f.
    book_.push_back({f.family, f.face_index});
    auto slot = std::make_unique<Slot>();
    slot->source = std::move(f);
    slots_.push_back(std::move(slot));
  }
}

TypstManager::TypstManager(TypstManager&&) noexcept = default;
TypstManager& TypstManager::operator=(TypstManager&&) noexcept = default;
TypstManager::~TypstManager() = default;

std::shared_ptr<const MathFont> TypstManager::font(std::size_t index) const {
  if (index >= slots_.size()) return nullptr;
  Slot& slot = *slots_[index];
  // Threads asking for the same font wait for one load. A plain return from the lambda counts as
  // done, so a font that failed is not tried again.
  std::call_once(slot.once, [&slot] {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    if (const auto* b = std::get_if<0>(&slot.source.data)) {
      bytes = *b;
    } else {
      const auto& path = std::get<1>(slot.source.data);
      std::error_code ec;
      const auto size = std::filesystem::file_size(path, ec);
      if (ec || size > kMaxFontFileBytes) {
        kLog.error("font {} cannot be read", path.string());
        return;
      }
      std::ifstream in(path, std::ios::binary);
      auto data = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                               std::istreambuf_iterator<char>());
      bytes = std::move(data);
    }
    auto font = MathFont::load(std::move(bytes), slot.source.face_index);
    if (!font) {
      kLog.error("font {}: {}", slot.source.family, font.error().to_string());
      return;
    }
    slot.font = std::move(font.value());
  });
  return slot.font;
}

std::shared_ptr<const MathFont> TypstManager::math_font() const {
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (auto f = font(i); f && f->has_math_table()) return f;
  return nullptr;
}

std::shared_ptr<const MathFont> TypstManager::text_font() const {
  // Families are compared in book_, so fonts of other families aren't loaded unless the fallback
  // needs them.
  for (std::size_t i = 0; i < book_.size(); ++i)
    if (book_[i].family == text_family_)
      if (auto f = font(i)) return f;
  return math_font();
}

std::optional<TypstManager::Entry> TypstManager::cached(const std::string& key) const {
  std::lock_guard lock(cache_->mutex);
  auto it = cache_->index.find(key);
  if (it == cache_->index.end()) return std::nullopt;
  // splice relinks the node without copying it, so the iterator in index stays valid. Even a
  // lookup changes the order, hence the lock.
  cache_->order.splice(cache_->order.begin(), cache_->order, it->second);
  return it->second->second;
}

void TypstManager::remember(const std::string& key, Entry entry) const {
  std::lock_guard lock(cache_->mutex);
  if (auto it = cache_->index.find(key); it != cache_->index.end()) {
    it->second->second = std::move(entry);
    cache_->order.splice(cache_->order.begin(), cache_->order, it->second);
    return;
  }
  cache_->order.emplace_front(key, std::move(entry));
  cache_->index.emplace(key, cache_->order.begin());
  while (cache_->order.size() > kCacheEntries) {
    // The index entry goes first, as its key is read from the node that pop_back destroys.
    cache_->index.erase(cache_->order.back().first);
    cache_->order.pop_back();
  }
}

}  // namespace xtypst::typst_manager
