#pragma once
// The buffered JSON tree: one document read in full, strictly (RFC 8259), before any typed
// decoding looks at it.
//
//   auto tree = TRY(xjson::parse(text));
//   xjson::NodeRef root = tree.root();
//
// Layout: a tape of 16-byte nodes in document order. A container node is followed by its
// contents and knows where they end, so skipping a member costs nothing; an object's contents
// alternate key (a String node) and value. Duplicate members stay visible: deciding what a
// repeated name means is the typed decoder's job.
//
// Reader rules: exactly one value, followed by white space only (space, tab, CR, LF; no byte
// order mark); at most `ReadOptions::max_depth` levels of arrays and objects (127 unless the
// caller says otherwise; one more fails with "recursion limit exceeded" at the bracket that
// opens it); strings must be UTF-8 with paired surrogate escapes. Numbers keep the kind their
// text gives: an integer without fraction or exponent is Unsigned (0 to 2^64-1) or Signed
// (-2^63 to -1); anything else, "-0" and integers beyond those ranges included, is Float. A
// float beyond the double range fails. Failures carry the reader's message and position, e.g.
// "trailing characters at line 1 column 5" (columns count bytes; see parse.cpp).
//
// Limits: the input must be shorter than 4 GiB (node indexes are 32-bit).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "xstd/result.h"

namespace xjson {

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

// The most levels of arrays and objects read by default; the 128th fails.
inline constexpr int kMaxDepth = 127;

struct ReadOptions {
  // The most levels of arrays and objects read; a document one level deeper fails. The reader
  // recurses once per level, so this also bounds its stack use.
  int max_depth = kMaxDepth;
};

struct Node {
  Kind kind;
  bool boolean;        // Bool
  std::uint32_t size;  // String: bytes; Array: elements; Object: members; Float: text offset
  union {
    std::uint64_t u;    // Unsigned
    std::int64_t i;     // Signed (always negative)
    double f;           // Float
    const char* text;   // String: decoded UTF-8, in the tree's own buffer
    std::uint32_t end;  // Array, Object: index one past the last node of the contents
  };
};
static_assert(sizeof(Node) == 16);

class Tree;

// A node of a tree, by index. Cheap to copy; valid while the tree lives.
class NodeRef {
 public:
  NodeRef(const Tree* tree, std::uint32_t index) : tree_(tree), index_(index) {}

  const Tree& tree() const { return *tree_; }
  std::uint32_t index() const { return index_; }
  inline const Node& node() const;
  Kind kind() const { return node().kind; }
  bool is_null() const { return kind() == Kind::Null; }
  std::uint32_t size() const { return node().size; }
  std::string_view string() const { return {node().text, node().size}; }
  // The node after this one's whole subtree.
  inline NodeRef next() const;
  // First element of an array, or first key of an object (its value is first_child().next()).
  NodeRef first_child() const { return {tree_, index_ + 1}; }

 private:
  const Tree* tree_;
  std::uint32_t index_;
};

class Tree {
 public:
  Tree(Tree&&) noexcept = default;
  Tree& operator=(Tree&&) noexcept = default;

  NodeRef root() const { return {this, 0}; }
  const Node& node(std::uint32_t index) const { return nodes_[index]; }
  std::size_t node_count() const { return node_count_; }
  // The text read, escaped strings decoded in place (number texts stay as written).
  std::string_view text() const { return {buffer_.get(), text_size_}; }

 private:
  friend xstd::Result<Tree> parse(std::string_view text, ReadOptions options);
  Tree() = default;

  std::unique_ptr<char[]> buffer_;  // a copy of the text; escaped strings are decoded in place
  std::size_t text_size_ = 0;
  // The tape, grown by the reader without initialising the room it has not written yet.
  std::unique_ptr<Node[]> nodes_;
  std::size_t node_count_ = 0;
};

// Reads `text` as one JSON document (rules above). The tree copies what it needs.
xstd::Result<Tree> parse(std::string_view text, ReadOptions options = {});

// A number node as the nearest 32-bit float. A Float is rounded once, from its text: its double
// rounded again can land on a tie the text is not on. Beyond the float range: an infinity.
float nearest_float(NodeRef number);

inline const Node& NodeRef::node() const { return tree_->node(index_); }

inline NodeRef NodeRef::next() const {
  const Node& n = node();
  return {tree_, (n.kind == Kind::Array || n.kind == Kind::Object) ? n.end : index_ + 1};
}

}  // namespace xjson
