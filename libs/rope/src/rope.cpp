// Sections: [counting] [nodes] [edits] [queries] [chunks] [checks]
//
// Character boundaries. xstd::decode_utf8 reads a well-formed sequence as one character and any
// other byte as a character of its own. A byte that is not a continuation byte (10xxxxxx) always
// starts a character, so whether offset p is a boundary depends only on bytes p-3 .. p+2: p is
// one unless a well-formed sequence starting at p-1, p-2 or p-3 covers it. Every chunk starts
// and ends on such a boundary of the whole text, so chunks can be counted on their own and their
// counts add up. An edit of bytes [s, e) is widened to boundaries s0 <= s-3 and e0 >= e+3: their
// status depends only on bytes the edit leaves alone, so they stay boundaries afterwards and the
// rewritten stretch [s0, e0) is the only part whose reading can change.

#include "rope/rope.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "xstd/fatal.h"
#include "xstd/string_utf.h"

namespace rope {

// Leaves hold at most this many bytes; a bulk build fills them to three quarters so the first
// edits do not split them all (inner nodes likewise). Small leaves keep an edit's memmove short;
// a wide fan-out keeps a 100 MB text three inner levels deep, so few cache misses per edit.
inline constexpr std::size_t kMaxLeafBytes = 1024;
inline constexpr std::size_t kMinLeafBytes = kMaxLeafBytes / 4;
inline constexpr std::size_t kBuildLeafBytes = kMaxLeafBytes * 3 / 4;
inline constexpr std::size_t kMaxChildren = 64;
inline constexpr std::size_t kMinChildren = kMaxChildren / 4;
inline constexpr std::size_t kBuildChildren = kMaxChildren * 3 / 4;

// ---------------------------------------------------------------------------------------------
// [counting]

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kLowSeven = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t kLineFeeds = 0x0A0A0A0A0A0A0A0Aull;

// Line feeds among 8 ASCII bytes: a byte of w ^ LF is zero exactly at a line feed.
int line_feeds_in_ascii_word(std::uint64_t word) {
  const std::uint64_t x = word ^ kLineFeeds;
  const std::uint64_t nonzero = (((x & kLowSeven) + kLowSeven) & kHighBits) >> 7;
  // One bit per byte: the multiply sums the eight bytes into the top one.
  return 8 - static_cast<int>((nonzero * 0x0101010101010101ull) >> 56);
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Whether p (0 < p < text.size()) starts a character, given that text[0] does and that nothing
// after text's end could complete a sequence started within it (see the file comment).
bool is_boundary_in(std::string_view text, std::size_t p) {
  const std::size_t lowest = p >= 3 ? p - 3 : 0;
  for (std::size_t q = p; q-- > lowest;) {
    if (is_continuation(static_cast<unsigned char>(text[q]))) continue;
    const xstd::Utf8Char c = xstd::decode_utf8(text, q);
    return !(c.valid && q + c.length > p);
  }
  return true;
}

// A boundary of `text` near `target`, at least 3 bytes from both ends (text.size() >= 8).
std::size_t boundary_near(std::string_view text, std::size_t target) {
  target = std::clamp<std::size_t>(target, 3, text.size() - 3);
  for (std::size_t step = 0;; ++step) {
    if (target + step <= text.size() - 3 && is_boundary_in(text, target + step)) return target + step;
    if (target >= 3 + step && is_boundary_in(text, target - step)) return target - step;
  }
}

}  // namespace

TextSummary summarize(std::string_view text) noexcept {
  TextSummary s;
  s.bytes = text.size();
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if ((word & kHighBits) == 0) {
        s.chars += 8, s.utf16 += 8;
        s.lines += static_cast<std::size_t>(line_feeds_in_ascii_word(word));
        i += 8;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      ++s.chars, ++s.utf16, ++i;
      if (byte == '\n') ++s.lines;
      continue;
    }
    const xstd::Utf8Char c = xstd::decode_utf8(text, i);
    ++s.chars;
    s.utf16 += c.valid && c.length == 4 ? 2 : 1;
    i += c.length;
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// [nodes]

namespace detail {

// A leaf's text, inside the node while it fits a full leaf (so reaching a leaf's bytes costs
// no second pointer chase), on the heap while an edit overfills it until the split.
class LeafText {
 public:
  LeafText() = default;
  LeafText(const LeafText& other) { assign(other); }
  LeafText& operator=(const LeafText& other) {
    if (this != &other) assign(other);
    return *this;
  }
  LeafText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* data() const { return heap_ ? heap_->data() : inline_; }
  operator std::string_view() const { return {data(), size_}; }

  void replace(std::size_t at, std::size_t erase, std::string_view with) {
    const std::size_t new_size = size_ - erase + with.size();
    const bool aliases = with.data() >= data() && with.data() < data() + size_;
    if (!heap_ && new_size <= kMaxLeafBytes && !aliases) {
      std::memmove(inline_ + at + with.size(), inline_ + at + erase, size_ - at - erase);
      if (!with.empty()) std::memcpy(inline_ + at, with.data(), with.size());
      size_ = new_size;
      return;
    }
    const std::string_view old = *this;
    std::string joined;
    joined.reserve(new_size);
    joined.append(old.substr(0, at)).append(with).append(old.substr(at + erase));
    assign(joined);
  }

 private:
  void assign(std::string_view text) {
    if (text.size() <= kMaxLeafBytes) {
      if (!text.empty()) std::memmove(inline_, text.data(), text.size());
      heap_.reset();
    } else {
      heap_ = std::make_unique<std::string>(text);
    }
    size_ = text.size();
  }

  std::size_t size_ = 0;
  std::unique_ptr<std::string> heap_;
  char inline_[kMaxLeafBytes];
};

// The count of NodePtrs on a node. A copied node is a new node: it starts with none.
struct RefCount {
  std::atomic<std::size_t> value{0};
  RefCount() = default;
  RefCount(const RefCount&) noexcept {}
  RefCount& operator=(const RefCount&) noexcept { return *this; }
};

struct Node {
  RefCount refs;
  bool leaf = true;
  LeafText text;                   // leaf
  std::vector<NodePtr> children;   // inner node
  std::vector<TextSummary> sums;   // inner node: one per child
  // Inner node: the children's byte counts again, packed, for the descent of an edit to scan
  // (a quarter of the cache lines of `sums`).
  std::vector<std::size_t> child_bytes;

  void refresh_child_bytes() {
    child_bytes.resize(sums.size());
    for (std::size_t k = 0; k < sums.size(); ++k) child_bytes[k] = sums[k].bytes;
  }

  std::size_t fill() const { return leaf ? text.size() : children.size(); }
  std::size_t max_fill() const { return leaf ? kMaxLeafBytes : kMaxChildren; }
  std::size_t min_fill() const { return leaf ? kMinLeafBytes : kMinChildren; }
  TextSummary total() const {
    if (leaf) return summarize(text);
    TextSummary s;
    for (const TextSummary& c : sums) s += c;
    return s;
  }
};

// A new reference copies an existing one, so it needs no ordering (relaxed). Dropping one
// releases this thread's uses of the node; the last drop also acquires everyone else's before
// deleting it (acq_rel), and unique() acquires them before the caller writes.
NodePtr::NodePtr(Node* node) : node_(node) {
  if (node_ != nullptr) node_->refs.value.fetch_add(1, std::memory_order_relaxed);
}
NodePtr::NodePtr(const NodePtr& other) : NodePtr(other.node_) {}
NodePtr::~NodePtr() {
  if (node_ != nullptr && node_->refs.value.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node_;
}
bool NodePtr::unique() const { return node_->refs.value.load(std::memory_order_acquire) == 1; }

}  // namespace detail

namespace {

using detail::Node;
using detail::NodePtr;

NodePtr make_leaf(std::string_view text) {
  NodePtr node(new Node());
  node->text = text;
  return node;
}

NodePtr make_inner(std::vector<NodePtr> children) {
  NodePtr node(new Node());
  node->leaf = false;
  node->sums.reserve(children.size());
  for (const NodePtr& child : children) node->sums.push_back(child->total());
  node->children = std::move(children);
  node->refresh_child_bytes();
  return node;
}

// Copy on write: a node shared with another rope is copied before it changes.
Node& make_mut(NodePtr& node) {
  if (!node.unique()) node = NodePtr(new Node(*node));
  return *node;
}

// Cuts a node's content into pieces of at most `piece` (leaf bytes or children), as even as
// character boundaries allow.
std::vector<NodePtr> split_node(const Node& node, std::size_t piece) {
  const std::size_t fill = node.fill();
  const std::size_t count = std::max<std::size_t>(1, (fill + piece - 1) / piece);
  std::vector<NodePtr> pieces;
  pieces.reserve(count);
  std::size_t from = 0;
  for (std::size_t k = 1; k <= count; ++k) {
    std::size_t to = fill * k / count;
    if (node.leaf) {
      if (k < count) to = boundary_near(node.text, to);
      pieces.push_back(make_leaf(std::string_view(node.text).substr(from, to - from)));
    } else {
      std::vector<NodePtr> kids(node.children.begin() + static_cast<std::ptrdiff_t>(from),
                                node.children.begin() + static_cast<std::ptrdiff_t>(to));
      pieces.push_back(make_inner(std::move(kids)));
    }
    from = to;
  }
  return pieces;
}

NodePtr merge_nodes(const Node& a, const Node& b) {
  if (a.leaf) return make_leaf(std::string(std::string_view(a.text)).append(std::string_view(b.text)));
  std::vector<NodePtr> kids = a.children;
  kids.insert(kids.end(), b.children.begin(), b.children.end());
  return make_inner(std::move(kids));
}

void splice_children(Node& node, std::size_t at, std::size_t erase, std::vector<NodePtr> pieces) {
  const auto pos = static_cast<std::ptrdiff_t>(at);
  node.children.erase(node.children.begin() + pos, node.children.begin() + pos + static_cast<std::ptrdiff_t>(erase));
  node.sums.erase(node.sums.begin() + pos, node.sums.begin() + pos + static_cast<std::ptrdiff_t>(erase));
  std::vector<TextSummary> sums;
  sums.reserve(pieces.size());
  for (const NodePtr& p : pieces) sums.push_back(p->total());
  node.children.insert(node.children.begin() + pos, pieces.begin(), pieces.end());
  node.sums.insert(node.sums.begin() + pos, sums.begin(), sums.end());
}

// After an edit changed children [lo, hi] of `node`: empty children go, overfull ones are
// split, and underfull ones are merged with a neighbour (and split again when that overflows).
void normalize_children(Node& node, std::size_t lo, std::size_t hi) {
  for (std::size_t k = lo; k <= hi && k < node.children.size();) {
    const Node& child = *node.children[k];
    if (child.fill() == 0) {
      splice_children(node, k, 1, {});
      if (hi == 0) break;
      --hi;
    } else if (child.fill() > child.max_fill()) {
      std::vector<NodePtr> pieces = split_node(child, child.leaf ? kBuildLeafBytes : kBuildChildren);
      const std::size_t made = pieces.size();
      splice_children(node, k, 1, std::move(pieces));
      hi += made - 1;
      k += made;
    } else {
      ++k;
    }
  }
  hi = std::min(hi, node.children.size() ? node.children.size() - 1 : 0);
  for (std::size_t k = lo; k <= hi && k < node.children.size() && node.children.size() > 1;) {
    const Node& child = *node.children[k];
    if (child.fill() >= child.min_fill()) {
      ++k;
      continue;
    }
    const std::size_t left = k + 1 < node.children.size() ? k : k - 1;
    NodePtr merged = merge_nodes(*node.children[left], *node.children[left + 1]);
    std::vector<NodePtr> pieces;
    if (merged->fill() > merged->max_fill())
      pieces = split_node(*merged, (merged->fill() + 1) / 2);
    else
      pieces.push_back(std::move(merged));
    const std::size_t made = pieces.size();
    splice_children(node, left, 2, std::move(pieces));
    if (made == 1 && hi > 0) --hi;
    k = left + made;
  }
}

// ---------------------------------------------------------------------------------------------
// [edits]

// Replaces bytes [a, b) of `node`'s text (node-relative, both character boundaries of the whole
// text that the edit keeps) by `text`. `sum` is the node's summary, kept up to date. Afterwards
// the node itself may be empty, overfull or underfull: its parent puts that right.
void replace_in(Node& node, TextSummary& sum, std::size_t a, std::size_t b, std::string_view text) {
  if (node.leaf) {
    sum -= summarize(std::string_view(node.text).substr(a, b - a));
    sum += summarize(text);
    node.text.replace(a, b - a, text);
    return;
  }
  const std::size_t count = node.children.size();
  std::size_t i = 0, start_i = 0;
  // The child holding a (for an insertion, the one it ends: prefer appending to the left).
  while (i + 1 < count && (a == b ? start_i + node.sums[i].bytes < a : start_i + node.sums[i].bytes <= a))
    start_i += node.sums[i++].bytes;
  std::size_t j = i, start_j = start_i;
  while (j + 1 < count && start_j + node.sums[j].bytes < b) start_j += node.sums[j++].bytes;

  const TextSummary before_i = node.sums[i];
  if (i == j) {
    Node& child = make_mut(node.children[i]);
    replace_in(child, node.sums[i], a - start_i, b - start_i, text);
    const std::size_t fill = child.fill();
    if (fill >= child.min_fill() && fill <= child.max_fill()) {
      sum -= before_i;
      sum += node.sums[i];
      node.child_bytes[i] = node.sums[i].bytes;
      return;
    }
    normalize_children(node, i, i);
  } else {
    Node& first = make_mut(node.children[i]);
    replace_in(first, node.sums[i], a - start_i, node.sums[i].bytes, text);
    Node& last = make_mut(node.children[j]);
    replace_in(last, node.sums[j], 0, b - start_j, {});
    splice_children(node, i + 1, j - i - 1, {});
    normalize_children(node, i, i + 1);
  }
  sum = node.total();
  node.refresh_child_bytes();
}

// The bytes [start, end) of a subtree, appended to `out`.
void append_bytes(const Node& node, std::size_t start, std::size_t end, std::string& out) {
  if (node.leaf) {
    out.append(std::string_view(node.text).substr(start, end - start));
    return;
  }
  std::size_t offset = 0;
  for (std::size_t k = 0; k < node.children.size() && offset < end; ++k) {
    const std::size_t len = node.sums[k].bytes;
    if (offset + len > start)
      append_bytes(*node.children[k], start > offset ? start - offset : 0, std::min(end - offset, len), out);
    offset += len;
  }
}

}  // namespace

Rope::Rope() : root_(make_leaf(std::string_view{})) {}

Rope::Rope(std::string_view text) : Rope() { replace(0, 0, text); }

void Rope::replace(std::size_t start, std::size_t end, std::string_view text) {
  const std::size_t len = byte_len();
  end = std::min(end, len);
  start = std::min(start, end);
  if (start == end && text.empty()) return;
  if (replace_within_leaf(start, end, text)) return;

  // Widen to boundaries the edit cannot move (file comment); 9 bytes on each side suffice,
  // since among four consecutive offsets one is a boundary.
  std::size_t s0 = 0;
  if (start >= 3) {
    const std::size_t from = start >= 9 ? start - 9 : 0;
    std::string before;
    append_bytes(*root_, from, start, before);
    s0 = start - 3;
    while (s0 > from && !is_boundary_in(before, s0 - from)) --s0;
  }
  std::size_t e0 = len;
  if (end + 3 < len) {
    const std::size_t to = std::min(len, end + 9);
    std::string after;
    append_bytes(*root_, end, to, after);
    e0 = end + 3;
    // Bytes before `end` cannot reach past end + 3, so a string starting at `end` reads right.
    while (e0 < to && !is_boundary_in(after, e0 - end)) ++e0;
  }
  std::string region;
  region.reserve((start - s0) + text.size() + (e0 - end));
  append_bytes(*root_, s0, start, region);
  region.append(text);
  append_bytes(*root_, end, e0, region);
  replace_region(s0, e0, region);
}

// The common edit: everything it reads or rewrites lies in one leaf that stays within its fill
// bounds. One descent, copying shared nodes on the way; the counts on the path change by the
// difference between the old and the new reading of the widened stretch.
bool Rope::replace_within_leaf(std::size_t start, std::size_t end, std::string_view text) {
  constexpr std::size_t kMaxDepth = 24;
  struct Step {
    Node* node;
    std::size_t child;
  };
  Step path[kMaxDepth];  // left uninitialised: only the first `depth` are read
  std::size_t depth = 0;
  Node* node = &make_mut(root_);
  std::size_t offset = start;
  while (!node->leaf) {
    if (depth == kMaxDepth) return false;
    std::size_t k = 0;
    const std::size_t last = node->children.size() - 1;
    const std::size_t* bytes = node->child_bytes.data();
    while (k < last && offset >= bytes[k]) offset -= bytes[k++];
    path[depth++] = {node, k};
    node = &make_mut(node->children[k]);
  }
  detail::LeafText& leaf = node->text;
  const std::size_t length = leaf.size();
  const std::size_t ls = offset, le = offset + (end - start);
  const bool at_text_start = ls == start, at_text_end = end + (length - le) == byte_len();
  if (le > length || (ls < 9 && !at_text_start) || (le + 9 > length && !at_text_end)) return false;
  const std::size_t new_length = length - (le - ls) + text.size();
  if (new_length > kMaxLeafBytes || (depth > 0 && new_length < kMinLeafBytes)) return false;

  // Widen as `replace` does; the leaf holds every byte the boundary tests read.
  std::size_t s0 = 0;
  if (ls >= 3) {
    s0 = ls - 3;
    while (s0 > 0 && !is_boundary_in(leaf, s0)) --s0;
  }
  std::size_t e0 = length;
  if (le + 3 < length) {
    e0 = le + 3;
    while (e0 < length && !is_boundary_in(leaf, e0)) ++e0;
  }
  const TextSummary old_counts = summarize(std::string_view(leaf).substr(s0, e0 - s0));
  leaf.replace(ls, le - ls, text);
  const TextSummary new_counts = summarize(std::string_view(leaf).substr(s0, e0 - s0 - (le - ls) + text.size()));
  for (std::size_t level = 0; level < depth; ++level) {
    Node& parent = *path[level].node;
    TextSummary& sum = parent.sums[path[level].child];
    sum -= old_counts;
    sum += new_counts;
    parent.child_bytes[path[level].child] = sum.bytes;
  }
  summary_ -= old_counts;
  summary_ += new_counts;
  return true;
}

void Rope::replace_region(std::size_t start, std::size_t end, std::string_view region) {
  replace_in(make_mut(root_), summary_, start, end, region);
  while (root_->fill() > root_->max_fill()) {
    NodePtr top = make_inner({std::move(root_)});
    normalize_children(*top, 0, 0);
    top->refresh_child_bytes();
    root_ = std::move(top);
  }
  while (!root_->leaf && root_->children.size() <= 1) {
    if (root_->children.empty()) {
      root_ = make_leaf(std::string_view{});
    } else {
      NodePtr only = root_->children.front();
      root_ = std::move(only);
    }
  }
}

Rope Rope::slice(std::size_t start, std::size_t end) const {
  Rope piece = *this;
  end = std::min(end, byte_len());
  start = std::min(start, end);
  piece.remove(end, piece.byte_len());
  piece.remove(0, start);
  return piece;
}

std::string Rope::text(std::size_t start, std::size_t end) const {
  end = std::min(end, byte_len());
  start = std::min(start, end);
  std::string out;
  out.reserve(end - start);
  append_bytes(*root_, start, end, out);
  return out;
}

// ---------------------------------------------------------------------------------------------
// [queries]

namespace {

// Descends to the leaf where `keep_going(child summary, sum so far)` stops; returns the leaf and
// the summary of everything before it.
template <typename Pick>
const Node& descend(const Node* node, TextSummary& before, Pick&& inside) {
  while (!node->leaf) {
    std::size_t k = 0;
    const std::size_t last = node->children.size() - 1;
    while (k < last && !inside(before, node->sums[k])) before += node->sums[k++];
    node = node->children[k].get();
  }
  return *node;
}

}  // namespace

TextSummary Rope::summary_before(std::size_t byte) const {
  if (byte >= byte_len()) return summary_;
  TextSummary before;
  const Node& leaf = descend(root_.get(), before, [&](const TextSummary& at, const TextSummary& child) {
    return byte < at.bytes + child.bytes;
  });
  const std::string_view text = leaf.text;
  const std::size_t local = byte - before.bytes;
  // Characters starting before `local`: count up to the start of the character holding it.
  std::size_t p = local;
  while (p > 0 && !is_boundary_in(text, p)) --p;
  TextSummary head = summarize(text.substr(0, p));
  if (p < local) {
    const xstd::Utf8Char c = xstd::decode_utf8(text, p);
    head.chars += 1, head.utf16 += c.valid && c.length == 4 ? 2 : 1;
  }
  head.bytes = local;
  before += head;
  return before;
}

std::size_t Rope::char_to_byte(std::size_t index) const {
  if (index >= char_len()) return byte_len();
  TextSummary before;
  const Node& leaf = descend(root_.get(), before, [&](const TextSummary& at, const TextSummary& child) {
    return index < at.chars + child.chars;
  });
  const std::string_view text = leaf.text;
  std::size_t p = 0;
  for (std::size_t left = index - before.chars; left > 0; --left) p += xstd::decode_utf8(text, p).length;
  return before.bytes + p;
}

std::size_t Rope::utf16_to_byte(std::size_t utf16) const {
  if (utf16 == 0) return 0;
  if (utf16 >= utf16_len()) return byte_len();
  TextSummary before;
  const Node& leaf = descend(root_.get(), before, [&](const TextSummary& at, const TextSummary& child) {
    return utf16 <= at.utf16 + child.utf16;
  });
  const std::string_view text = leaf.text;
  std::size_t p = 0, units = before.utf16;
  while (p < text.size() && units < utf16) {
    const xstd::Utf8Char c = xstd::decode_utf8(text, p);
    units += c.valid && c.length == 4 ? 2 : 1;
    p += c.length;
  }
  return before.bytes + p;
}

std::size_t Rope::line_to_byte(std::size_t line) const {
  if (line == 0) return 0;
  if (line > summary_.lines) return byte_len();
  TextSummary before;
  const Node& leaf = descend(root_.get(), before, [&](const TextSummary& at, const TextSummary& child) {
    return line <= at.lines + child.lines;
  });
  std::size_t p = 0;
  for (std::size_t left = line - before.lines; left > 0; --left) p = std::string_view(leaf.text).find('\n', p) + 1;
  return before.bytes + p;
}

std::size_t Rope::line_end_byte(std::size_t line) const {
  if (line >= summary_.lines) return byte_len();
  return line_to_byte(line + 1) - 1;
}

bool Rope::is_char_boundary(std::size_t byte) const {
  if (byte == 0 || byte >= byte_len()) return byte == 0 || byte == byte_len();
  const std::size_t from = byte >= 3 ? byte - 3 : 0;
  const std::string window = text(from, std::min(byte_len(), byte + 3));
  return is_boundary_in(window, byte - from);
}

// ---------------------------------------------------------------------------------------------
// [chunks]

void ChunkIterator::descend(const detail::Node* node, std::size_t from) {
  // Walk down to the leaf holding byte `from` (relative to `node`), stacking the way back up.
  while (!node->leaf) {
    std::size_t k = 0;
    while (k + 1 < node->children.size() && from >= node->sums[k].bytes) {
      from -= node->sums[k].bytes;
      position_ += node->sums[k].bytes;
      ++k;
    }
    stack_.push_back({node, k + 1});
    node = node->children[k].get();
  }
  current_ = node->text;
}

void ChunkIterator::settle() {
  for (;;) {
    // Cut the current leaf to [start_, end_).
    const std::size_t leaf_start = position_, leaf_end = position_ + current_.size();
    if (leaf_start >= end_) {
      done_ = true;
      return;
    }
    const std::size_t from = std::max(start_, leaf_start), to = std::min(end_, leaf_end);
    if (from < to) {
      current_ = current_.substr(from - leaf_start, to - from);
      position_ = from;
      return;
    }
    // Empty here: go to the next leaf.
    position_ = leaf_end;
    while (!stack_.empty() && stack_.back().next >= stack_.back().node->children.size()) stack_.pop_back();
    if (stack_.empty()) {
      done_ = true;
      return;
    }
    const detail::Node* next = stack_.back().node->children[stack_.back().next++].get();
    descend(next, 0);
  }
}

ChunkIterator& ChunkIterator::operator++() {
  position_ += current_.size();
  current_ = {};
  settle();
  return *this;
}

Chunks Rope::chunks_in(std::size_t start, std::size_t end) const {
  Chunks chunks;
  end = std::min(end, byte_len());
  start = std::min(start, end);
  ChunkIterator& it = chunks.first_;
  it.start_ = start, it.end_ = end;
  if (start == end) return chunks;
  it.done_ = false;
  it.descend(root_.get(), start);
  it.settle();
  return chunks;
}

// ---------------------------------------------------------------------------------------------
// [checks]

std::size_t Rope::height() const {
  std::size_t h = 0;
  for (const Node* node = root_.get(); !node->leaf; node = node->children.front().get()) ++h;
  return h;
}

namespace {

// Returns the subtree's height; checks counts, fill limits and uniform depth.
std::size_t check_node(const Node& node, bool is_root, std::string& text) {
  if (node.leaf) {
    if (node.text.size() > kMaxLeafBytes) xstd::fatal("rope: leaf overfull");
    if (!is_root && node.text.empty()) xstd::fatal("rope: empty leaf");
    text += std::string_view(node.text);
    return 0;
  }
  if (node.children.size() != node.sums.size() || node.children.size() > kMaxChildren)
    xstd::fatal("rope: inner node fill");
  if (is_root && node.children.size() < 2) xstd::fatal("rope: root with one child");
  std::size_t height = 0;
  for (std::size_t k = 0; k < node.children.size(); ++k) {
    if (node.children[k]->total() != node.sums[k] || node.child_bytes.size() != node.sums.size() ||
        node.child_bytes[k] != node.sums[k].bytes)
      xstd::fatal("rope: child summary out of date");
    const std::size_t h = check_node(*node.children[k], false, text);
    if (k > 0 && h != height) xstd::fatal("rope: leaves at different depths");
    height = h;
  }
  return height + 1;
}

}  // namespace

void Rope::check_invariants() const {
  std::string text;
  check_node(*root_, true, text);
  if (summarize(text) != summary_) xstd::fatal("rope: counts differ from the text's");
  // Chunks split only between characters: each leaf's own counts add up to the whole's.
  TextSummary sum;
  for (std::string_view chunk : chunks()) sum += summarize(chunk);
  if (sum != summary_) xstd::fatal("rope: a chunk boundary splits a character");
}

}  // namespace rope
