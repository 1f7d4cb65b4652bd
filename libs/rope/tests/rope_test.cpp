#include "rope/rope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "xstd/string_utf.h"

namespace {

using rope::Rope;
using rope::TextSummary;

static_assert(xstd::ChunkedRope<Rope>);

std::string concat(const rope::Chunks& chunks) {
  std::string out;
  for (std::string_view chunk : chunks) out += chunk;
  return out;
}

// Pieces that make every kind of character, line end and broken sequence likely, including
// halves that join into one character when they meet.
const std::vector<std::string> kPieces = {
    "a", "bc", "word ", "\n", "\r\n", "\r", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
    "\xE2\x82", "\xAC", "\xF0\x9F", "\x98\x80", "\x80", "\xFF", "\xC0\xAF", "\xED\xA0\x80",
    "\xE4\xB8\xAD\xE6\x96\x87", "e\xCC\x81", std::string(40, 'x'), "the quick brown fox ", "jumps\n",
};

std::string random_text(std::mt19937_64& rng, std::size_t pieces) {
  std::string text;
  for (std::size_t k = 0; k < pieces; ++k) text += kPieces[rng() % kPieces.size()];
  return text;
}

// Every count of every offset of a text, read the slow way in one pass.
struct Reference {
  explicit Reference(const std::string& text) : text(text) {
    before.reserve(text.size() + 1);
    boundary.reserve(text.size() + 1);
    TextSummary s;
    for (std::size_t p = 0; p < text.size();) {
      const xstd::Utf8Char c = xstd::decode_utf8(text, p);
      const std::size_t units = c.valid && c.length == 4 ? 2 : 1;
      char_starts.push_back(p);
      // A UTF-16 offset inside or at the end of this character's units maps past it.
      for (std::size_t u = 0; u < units; ++u) utf16_to_byte.push_back(p + c.length);
      for (std::size_t k = 0; k < c.length; ++k) {
        // An offset inside a character counts it.
        before.push_back({p + k, s.chars + (k > 0), s.utf16 + (k > 0 ? units : 0), s.lines});
        boundary.push_back(k == 0);
        if (text[p + k] == '\n') ++s.lines, line_starts.push_back(p + k + 1);
      }
      ++s.chars, s.utf16 += units;
      p += c.length;
    }
    s.bytes = text.size();
    before.push_back(s);
    boundary.push_back(true);
    char_starts.push_back(text.size());
  }
  const std::string& text;
  std::vector<TextSummary> before;  // per byte offset, and the whole at the end
  std::vector<bool> boundary;
  std::vector<std::size_t> char_starts;    // and the length
  std::vector<std::size_t> utf16_to_byte{0};  // per UTF-16 offset
  std::vector<std::size_t> line_starts{0};
};

// Every query of the rope against the reference, at a few random offsets of each kind.
// Six queries per round.
void check_queries(const Rope& r, const Reference& ref, std::mt19937_64& rng, int rounds) {
  const std::size_t n = ref.text.size();
  for (int k = 0; k < rounds; ++k) {
    const std::size_t byte = rng() % (n + 3);
    ASSERT_EQ(r.summary_before(byte), ref.before[std::min(byte, n)]) << "byte " << byte;
    ASSERT_EQ(r.is_char_boundary(byte), byte <= n && ref.boundary[byte]) << byte;
    const std::size_t index = rng() % (r.char_len() + 2);
    ASSERT_EQ(r.char_to_byte(index), ref.char_starts[std::min(index, ref.char_starts.size() - 1)]) << "char " << index;
    const std::size_t utf16 = rng() % (r.utf16_len() + 2);
    ASSERT_EQ(r.utf16_to_byte(utf16), ref.utf16_to_byte[std::min(utf16, ref.utf16_to_byte.size() - 1)]) << "utf16 " << utf16;
    const std::size_t line = rng() % (r.line_count() + 1);
    const std::size_t start = line < ref.line_starts.size() ? ref.line_starts[line] : n;
    ASSERT_EQ(r.line_to_byte(line), start) << "line " << line;
    ASSERT_EQ(r.line_end_byte(line), line + 1 < ref.line_starts.size() ? ref.line_starts[line + 1] - 1 : n);
  }
  std::size_t a = rng() % (n + 1), b = rng() % (n + 1);
  if (a > b) std::swap(a, b);
  ASSERT_EQ(r.text(a, b), ref.text.substr(a, b - a));
  if (rng() % 16 == 0) {
    ASSERT_EQ(concat(r.chunks_in(a, b)), ref.text.substr(a, b - a));
    ASSERT_EQ(r.slice(a, b).to_string(), ref.text.substr(a, b - a));
    // The table itself against the text functions' own walks.
    const std::size_t byte = rng() % (n + 1), utf16 = rng() % (r.utf16_len() + 1);
    ASSERT_EQ(ref.before[byte].utf16, xstd::rope_utf8_to_utf16_offset(ref.text, byte));
    ASSERT_EQ(ref.utf16_to_byte[utf16], xstd::rope_utf16_to_utf8_offset(ref.text, utf16));
    ASSERT_EQ(r.utf16_to_byte(utf16), xstd::rope_utf16_to_utf8_offset(r, utf16));
  }
}

// A million seeded operations: edits at arbitrary byte offsets (cutting and joining sequences),
// each followed by a check of every count, and queries of every kind in batches. The text stays
// a kilobyte or two long (often several leaves), with bursts of large inserts and deletes that
// split and merge leaves.
TEST(Rope, AgreesWithAStringOverAMillionRandomEditsAndQueries) {
  std::mt19937_64 rng(20261214);
  Rope r;
  std::string ref;
  std::size_t operations = 0, steps = 0, steps_over_several_leaves = 0;
  for (std::size_t step = 0; operations < 1'000'000; ++step, ++steps) {
    const std::size_t n = ref.size();
    const unsigned kind = rng() % 100;
    std::size_t a = rng() % (n + 1), b = a + rng() % 8;
    std::string insert;
    if (kind < 40) {
      insert = random_text(rng, 1 + rng() % 2);
      b = a;
    } else if (kind < 75) {
      insert.clear();
    } else if (kind < 97) {
      insert = random_text(rng, 1 + rng() % 3);
    } else if (kind < 99 && n < 1200) {
      insert = random_text(rng, 50 + rng() % 300);  // kilobytes at once
    } else {
      b = a + rng() % 1500;  // a large deletion, often across leaves
    }
    b = std::min(b, n);
    if (n > 1200 && kind < 40) {  // keep the text near a kilobyte
      insert.clear();
      b = std::min(n, a + 1 + rng() % 64);
    }
    r.replace(a, b, insert);
    ref.replace(a, b - a, insert);
    operations += 1;

    ASSERT_EQ(r.summary(), rope::summarize(ref)) << "after step " << step;
    operations += 4;
    steps_over_several_leaves += r.height() > 0;  // bytes, characters, UTF-16 units, lines
    if (step % 32 == 0) {
      ASSERT_NO_FATAL_FAILURE(check_queries(r, Reference(ref), rng, 32)) << "after step " << step;
      operations += 32 * 6;
    }
    if (step % 1000 == 0) {
      r.check_invariants();
      ASSERT_EQ(r.to_string(), ref);
    }
  }
  r.check_invariants();
  EXPECT_EQ(r.to_string(), ref);
  EXPECT_GT(steps_over_several_leaves, steps / 4) << "the text should often span several leaves";
}

// Copies share nodes; editing one never shows in the other.
TEST(Rope, CopiesAreIndependentAfterEdits) {
  std::mt19937_64 rng(7);
  std::string ref = random_text(rng, 3000);
  Rope original(ref);
  std::vector<std::pair<Rope, std::string>> copies;
  for (int k = 0; k < 20; ++k) {
    Rope copy = original;
    std::string text = ref;
    for (int e = 0; e < 50; ++e) {
      const std::size_t a = rng() % (text.size() + 1), b = std::min(text.size(), a + rng() % 300);
      const std::string insert = random_text(rng, rng() % 4);
      copy.replace(a, b, insert);
      text.replace(a, b - a, insert);
    }
    copies.emplace_back(std::move(copy), std::move(text));
  }
  EXPECT_EQ(original.to_string(), ref);
  original.check_invariants();
  for (const auto& [copy, text] : copies) {
    copy.check_invariants();
    EXPECT_EQ(copy.to_string(), text);
  }
}

// Copies share nodes across threads: each thread edits its own copy (the tsan build checks the
// copy-on-write hand-over).
TEST(Rope, CopiesAreEditedOnOtherThreads) {
  std::mt19937_64 rng(5);
  const std::string base = random_text(rng, 20'000);
  Rope original(base);
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([copy = original, &result = results[t], t]() mutable {
      for (std::size_t e = 0; e < 2000; ++e) copy.insert((e * 7919 + t) % (copy.byte_len() + 1), "x");
      result = copy.to_string();
    });
  }
  for (std::size_t e = 0; e < 2000; ++e) original.remove(e % original.byte_len(), e % original.byte_len() + 1);
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < results.size(); ++t) {
    std::string expected = base;
    for (std::size_t e = 0; e < 2000; ++e) expected.insert((e * 7919 + t) % (expected.size() + 1), "x");
    EXPECT_EQ(results[t], expected) << t;
  }
  original.check_invariants();
}

// A large text built at once and then edited stays shallow and correct.
TEST(Rope, LargeTextIsShallowAndEditsKeepItBalanced) {
  std::mt19937_64 rng(11);
  std::string ref = random_text(rng, 200'000);  // about 2.4 MB
  Rope r(ref);
  r.check_invariants();
  EXPECT_LE(r.height(), 5u);
  for (int e = 0; e < 20'000; ++e) {
    const std::size_t a = rng() % (ref.size() + 1);
    const std::size_t b = e % 100 == 0 ? std::min(ref.size(), a + rng() % 200'000) : a + (e % 2);
    const std::string insert = e % 2 ? "" : random_text(rng, 1);
    r.replace(a, std::min(b, ref.size()), insert);
    ref.replace(a, std::min(b, ref.size()) - a, insert);
  }
  r.check_invariants();
  EXPECT_EQ(r.to_string(), ref);
  EXPECT_LE(r.height(), 5u);
  ASSERT_NO_FATAL_FAILURE(check_queries(r, Reference(ref), rng, 2000));
  r.remove(0, r.byte_len());
  r.check_invariants();
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(r.height(), 0u);
}

struct LineCase {
  const char* text;
  std::size_t line_count;
  std::vector<std::size_t> line_starts;
  std::vector<std::size_t> line_ends;
};

TEST(Rope, LinesEndAtLineFeedsOnly) {
  const std::vector<LineCase> cases = {
      {"", 1, {0}, {0}},
      {"\n", 2, {0, 1}, {0, 1}},
      {"a\r\nb", 2, {0, 3}, {2, 4}},
      {"a\rb\rc", 1, {0}, {5}},
      {"\r\n\r\n", 3, {0, 2, 4}, {1, 3, 4}},
      {"x\n\ny\n", 4, {0, 2, 3, 5}, {1, 2, 4, 5}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Rope r(c.text);
    ASSERT_EQ(r.line_count(), c.line_count);
    for (std::size_t line = 0; line < c.line_count; ++line) {
      EXPECT_EQ(r.line_to_byte(line), c.line_starts[line]) << line;
      EXPECT_EQ(r.line_end_byte(line), c.line_ends[line]) << line;
      EXPECT_EQ(r.byte_to_line(c.line_starts[line]), line);
    }
    EXPECT_EQ(r.line_to_byte(c.line_count), r.byte_len());
  }
}

struct OffsetCase {
  const char* name;
  std::string text;
  std::size_t chars, utf16;
  std::vector<std::pair<std::size_t, std::size_t>> byte_to_utf16;
  std::vector<std::pair<std::size_t, std::size_t>> utf16_to_byte;
};

TEST(Rope, OffsetConversionsOfWideAndBrokenCharacters) {
  const std::vector<OffsetCase> cases = {
      // A character above U+FFFF: 4 bytes, 2 units; offsets inside it count it whole.
      {"astral", "a\xF0\x9F\x98\x80" "b", 3, 4, {{1, 1}, {2, 3}, {4, 3}, {5, 3}, {6, 4}, {99, 4}},
       {{1, 1}, {2, 5}, {3, 5}, {4, 6}, {99, 6}}},
      {"two- and three-byte", "\xC3\xA9\xE2\x82\xAC", 2, 2, {{1, 1}, {2, 1}, {3, 2}, {5, 2}},
       {{1, 2}, {2, 5}}},
      // Broken sequences: every byte that starts no well-formed sequence is one character.
      {"truncated", "\xE2\x82" "a\xF0\x9F", 5, 5, {{1, 1}, {2, 2}, {3, 3}, {5, 5}}, {{2, 2}, {4, 4}}},
      {"lone bytes", "\x80\xFF\xC0\xAF", 4, 4, {{2, 2}, {4, 4}}, {{3, 3}}},
      {"surrogate encoded", "\xED\xA0\x80", 3, 3, {{1, 1}}, {{2, 2}}},
  };
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Rope r(c.text);
    EXPECT_EQ(r.char_len(), c.chars);
    EXPECT_EQ(r.utf16_len(), c.utf16);
    for (auto [byte, utf16] : c.byte_to_utf16) EXPECT_EQ(r.byte_to_utf16(byte), utf16) << byte;
    for (auto [utf16, byte] : c.utf16_to_byte) EXPECT_EQ(r.utf16_to_byte(utf16), byte) << utf16;
  }
}

// Edits that cut a character in two or complete one change the counts as a whole string's would.
TEST(Rope, EditsThatCutOrJoinSequencesRecount) {
  Rope r("x\xE2\x82");
  EXPECT_EQ(r.char_len(), 3u);
  r.insert(3, "\xAC");  // completes the euro sign
  EXPECT_EQ(r.char_len(), 2u);
  EXPECT_EQ(r.utf16_len(), 2u);
  EXPECT_FALSE(r.is_char_boundary(2));
  r.remove(2, 3);  // cuts it again: E2 AC are two characters
  EXPECT_EQ(r.char_len(), 3u);
  EXPECT_TRUE(r.is_char_boundary(2));
  r.replace(1, 2, "\xF0\x9F\x98");  // F0 9F 98 AC: a well-formed astral character
  EXPECT_EQ(r.to_string(), "x\xF0\x9F\x98\xAC");
  EXPECT_EQ(r.char_len(), 2u);
  EXPECT_EQ(r.utf16_len(), 3u);
  r.check_invariants();
}

// At every chunk edge of a text of multi-byte characters, edits that leave a sequence straddling
// the edge are moved into one chunk, so the chunks still split only between characters.
TEST(Rope, EditsAtChunkEdgesKeepCharactersWhole) {
  std::string base;
  for (int k = 0; k < 3000; ++k) base += k % 3 ? "\xE2\x82\xAC" : "\xF0\x9F\x98\x80";
  const std::vector<std::pair<int, std::string>> edits = {
      {-1, "\xAC"}, {0, "\xE2\x82"}, {-2, ""}, {1, "\xF0"}, {0, "\n"}, {-3, "\x80\x80\x80"}, {2, ""},
  };
  for (std::size_t e = 0; e < edits.size(); ++e) {
    SCOPED_TRACE(e);
    Rope r(base);
    std::string ref = base;
    std::vector<std::size_t> edges;
    std::size_t at = 0;
    for (std::string_view chunk : r.chunks()) edges.push_back(at += chunk.size());
    edges.pop_back();
    ASSERT_GT(edges.size(), 8u);
    for (std::size_t k = edges.size(); k-- > 0;) {  // back to front: earlier edges stay put
      const auto [shift, insert] = edits[e];
      const std::size_t pos = edges[k] + shift;
      const std::size_t end = insert.empty() ? pos + 2 : pos;
      r.replace(pos, end, insert);
      ref.replace(pos, end - pos, insert);
    }
    r.check_invariants();
    EXPECT_EQ(r.to_string(), ref);
    EXPECT_EQ(r.summary(), rope::summarize(ref));
  }
}

// The rope satisfies the text functions' rope concept: their results match the plain string's.
TEST(Rope, TextFunctionsAcceptTheRope) {
  std::string text;
  for (int k = 0; k < 500; ++k) text += "e\xCC\x81 \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB \xE4\xB8\xAD";
  const Rope r(text);
  ASSERT_GT(r.height(), 0u);
  for (std::size_t byte = 0; byte <= text.size(); byte += 37) {
    EXPECT_EQ(xstd::next_grapheme_boundary(r, byte), xstd::next_grapheme_boundary(text, byte)) << byte;
    EXPECT_EQ(xstd::previous_grapheme_boundary(r, byte), xstd::previous_grapheme_boundary(text, byte));
    EXPECT_EQ(xstd::rope_utf8_to_utf16_offset(r, byte), r.byte_to_utf16(byte));
  }
}

}  // namespace
