#pragma once
// Rope: the text buffer of editable text. A B-tree of text chunks whose inner nodes keep, for
// every child, the child's byte, character, UTF-16 and line-break counts, so that every edit,
// every offset conversion and every line lookup costs O(log n) plus the scan of one chunk.
//
// Sections: [counts] [rope] [chunks]
//
// Contract
// - Offsets are byte offsets into the UTF-8 text unless named char/utf16/line. Every operation
//   clamps what it is given: offsets past the end mean the end, a range whose end lies before its
//   start is empty. Nothing fails.
// - Characters are read as xstd::decode_utf8 reads them: a byte that does not begin a well-formed
//   sequence is one character of its own (one UTF-16 unit). A character above U+FFFF is two
//   UTF-16 units. Edits may cut a sequence or join bytes into one; the counts always describe
//   the text as it is now, exactly as if it were one contiguous string.
// - Lines end at LF only (a CR before it belongs to the line's text), as the framework's line
//   layout splits them; a text with k line feeds has k + 1 lines.
// - Chunks (`chunks()`) are split only between characters, so the rope is an xstd::ChunkedRope
//   and the text functions of xstd accept it.
// - Copying a rope is O(1): copies share their nodes and an edit copies only the nodes on its
//   path (copy on write). A rope is not synchronised: one thread edits a given rope at a time;
//   copies may be read and edited on other threads.

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rope {

// ---------------------------------------------------------------------------------------------
// [counts]

// Counts of a stretch of text. Sums of stretches that meet at character boundaries add up.
struct TextSummary {
  std::size_t bytes = 0;
  std::size_t chars = 0;
  std::size_t utf16 = 0;
  std::size_t lines = 0;  // line feeds

  TextSummary& operator+=(const TextSummary& other) {
    bytes += other.bytes, chars += other.chars, utf16 += other.utf16, lines += other.lines;
    return *this;
  }
  // Exact whenever `other` is part of this (unsigned arithmetic wraps back).
  TextSummary& operator-=(const TextSummary& other) {
    bytes -= other.bytes, chars -= other.chars, utf16 -= other.utf16, lines -= other.lines;
    return *this;
  }
  friend bool operator==(const TextSummary&, const TextSummary&) = default;
};

// The counts of `text` read on its own.
TextSummary summarize(std::string_view text) noexcept;

namespace detail {
struct Node;

// A counted reference to a node. Nodes are shared between copies of a rope and rewritten in
// place only when unique(); the count's atomics order that hand-over between threads.
class NodePtr {
 public:
  NodePtr() = default;
  explicit NodePtr(Node* node);  // takes a reference
  NodePtr(const NodePtr& other);
  NodePtr(NodePtr&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  NodePtr& operator=(NodePtr other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }
  ~NodePtr();

  Node* get() const { return node_; }
  Node& operator*() const { return *node_; }
  Node* operator->() const { return node_; }
  // No other reference holds the node (an acquire read: other threads' last uses of it happen
  // before whatever the caller does next).
  bool unique() const;

 private:
  Node* node_ = nullptr;
};
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// [chunks]

// Forward iteration over the chunks of a rope (or of a byte range of it), in text order.
// Valid while the rope it came from is neither edited nor destroyed.
class ChunkIterator {
 public:
  using value_type = std::string_view;
  using difference_type = std::ptrdiff_t;
  using reference = std::string_view;
  using iterator_category = std::input_iterator_tag;

  ChunkIterator() = default;
  std::string_view operator*() const { return current_; }
  ChunkIterator& operator++();
  void operator++(int) { ++*this; }
  friend bool operator==(const ChunkIterator& it, std::default_sentinel_t) { return it.done_; }

 private:
  friend class Rope;
  struct Frame {
    const detail::Node* node;
    std::size_t next;  // the next child to visit
  };
  void descend(const detail::Node* node, std::size_t from);
  void settle();  // moves to the next non-empty chunk, or ends

  std::vector<Frame> stack_;
  std::string_view current_;
  std::size_t position_ = 0;  // byte offset of current_'s start in the whole text
  std::size_t start_ = 0, end_ = 0;
  bool done_ = true;
};

class Chunks {
 public:
  ChunkIterator begin() const { return first_; }
  std::default_sentinel_t end() const { return {}; }

 private:
  friend class Rope;
  ChunkIterator first_;
};

// ---------------------------------------------------------------------------------------------
// [rope]

class Rope {
 public:
  Rope();
  explicit Rope(std::string_view text);

  // [Counts] O(1).
  const TextSummary& summary() const { return summary_; }
  std::size_t byte_len() const { return summary_.bytes; }
  std::size_t char_len() const { return summary_.chars; }
  std::size_t utf16_len() const { return summary_.utf16; }
  std::size_t line_count() const { return summary_.lines + 1; }
  bool empty() const { return summary_.bytes == 0; }

  // [Conversions] O(log n). Conventions of xstd's offset functions: an offset inside a
  // character counts that whole character; offsets past the end give the whole length.
  // The counts of the text before `byte`.
  TextSummary summary_before(std::size_t byte) const;
  std::size_t byte_to_char(std::size_t byte) const { return summary_before(byte).chars; }
  std::size_t byte_to_utf16(std::size_t byte) const { return summary_before(byte).utf16; }
  // The line holding `byte` (the number of line feeds before it).
  std::size_t byte_to_line(std::size_t byte) const { return summary_before(byte).lines; }
  // Byte offset where character `index` starts.
  std::size_t char_to_byte(std::size_t index) const;
  // Byte length of the characters whose UTF-16 start lies before `utf16`.
  std::size_t utf16_to_byte(std::size_t utf16) const;
  // Byte offset where line `line` starts (just after its preceding line feed).
  std::size_t line_to_byte(std::size_t line) const;
  std::size_t char_to_utf16(std::size_t index) const { return byte_to_utf16(char_to_byte(index)); }
  std::size_t utf16_to_char(std::size_t utf16) const { return byte_to_char(utf16_to_byte(utf16)); }
  // Byte offset of the end of line `line`, before its line feed.
  std::size_t line_end_byte(std::size_t line) const;
  // True when `byte` is 0, the length, or the start of a character.
  bool is_char_boundary(std::size_t byte) const;

  // [Edits] O(log n + the edit's length).
  void replace(std::size_t start, std::size_t end, std::string_view text);
  void insert(std::size_t at, std::string_view text) { replace(at, at, text); }
  void remove(std::size_t start, std::size_t end) { replace(start, end, {}); }

  // [Reading]
  // A rope of bytes [start, end), sharing this one's nodes: O(log n).
  Rope slice(std::size_t start, std::size_t end) const;
  // Bytes [start, end) as a string.
  std::string text(std::size_t start, std::size_t end) const;
  std::string to_string() const { return text(0, byte_len()); }
  Chunks chunks() const { return chunks_in(0, byte_len()); }
  // The chunks cut to bytes [start, end): cuts may fall inside characters.
  Chunks chunks_in(std::size_t start, std::size_t end) const;

  // [Checks] Height of the tree, and a full check of its invariants (tests): fatal on a fault.
  std::size_t height() const;
  void check_invariants() const;

 private:
  bool replace_within_leaf(std::size_t start, std::size_t end, std::string_view text);
  void replace_region(std::size_t start, std::size_t end, std::string_view region);

  detail::NodePtr root_;
  TextSummary summary_;
};

}  // namespace rope
