// Chunk lookup by binary search over the chunks' start offsets.
#include "syntax/text_provider.h"

#include <algorithm>

namespace syntax::text_provider {

// Presents pushed chunks as one text addressed by byte offsets. Empty chunks are skipped, which
// keeps starts_ strictly increasing and makes chunk_from non-empty for offsets below len_; the
// joining loop in text needs that to advance.
void TextProvider::push(std::string_view chunk) {
  if (chunk.empty()) return;
  starts_.push_back(len_);
  chunks_.push_back(chunk);
  len_ += chunk.size();
}

std::string_view TextProvider::chunk_from(std::uint64_t offset) const {
  if (offset >= len_) return {};
  // Finds the first start past the offset, then steps back: with starts 0, 5, 9, offset 5 gives
  // chunk 1.
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const std::size_t i = static_cast<std::size_t>(it - starts_.begin()) - 1;
  return chunks_[i].substr(offset - starts_[i]);
}

NodeText TextProvider::text(std::uint64_t start, std::uint64_t end) const {
  end = std::min(end, len_);
  if (start >= end) return NodeText(std::string_view());
  std::string_view first = chunk_from(start);
  // A range inside one chunk needs no joining.
  if (first.size() >= end - start) return NodeText(first.substr(0, end - start));
  std::string joined;
  joined.reserve(end - start);
  for (std::uint64_t at = start; at < end;) {
    const std::string_view chunk = chunk_from(at);
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - at));
    joined.append(chunk.substr(0, take));
    at += take;
  }
  return NodeText(std::move(joined));
}

}  // namespace syntax::text_provider
