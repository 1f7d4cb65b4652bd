#pragma once
// TextProvider: the code text as tree-sitter reads it while parsing and as query predicates read
// node text: a rope seen as its chunks (any xstd::Rope; a plain string is one chunk).
//
// [Node text] A range inside one chunk is that chunk's slice, no copy; a range across chunks is
//   the chunks' slices joined into a string the NodeText owns.
// Views the chunks only: the rope must outlive the provider.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xstd/string_utf.h"

namespace syntax::text_provider {

class NodeText {
 public:
  explicit NodeText(std::string_view view) : view_(view) {}
  explicit NodeText(std::string joined) : joined_(std::move(joined)), owns_(true) {}
  std::string_view view() const { return owns_ ? std::string_view(joined_) : view_; }

 private:
  std::string_view view_;
  std::string joined_;
  bool owns_ = false;
};

class TextProvider {
 public:
  template <xstd::Rope R>
  explicit TextProvider(const R& rope) {
    if constexpr (std::convertible_to<const R&, std::string_view>) {
      push(std::string_view(rope));
    } else {
      for (auto&& chunk : rope.chunks()) push(std::string_view(chunk));
    }
  }

  std::uint64_t len() const { return len_; }
  // The chunk holding byte `offset`, from that byte on; empty at or past the end.
  std::string_view chunk_from(std::uint64_t offset) const;
  // Bytes [start, end), clamped to the text.
  NodeText text(std::uint64_t start, std::uint64_t end) const;

 private:
  void push(std::string_view chunk);

  std::vector<std::string_view> chunks_;
  std::vector<std::uint64_t> starts_;  // start offset of each chunk
  std::uint64_t len_ = 0;
};

}  // namespace syntax::text_provider

namespace syntax {
using text_provider::TextProvider;
}  // namespace syntax
