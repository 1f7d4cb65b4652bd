/*
 * Checks grapheme steps, UTF-8 validation, offset conversion between UTF-8 and UTF-16, slicing,
 * truncation and word characters against tables of inputs and expected results. The grapheme and
 * offset tables run on the contiguous text and again on a CharChunkRope, so walking chunk by chunk
 * must give the same answers as seeing the whole text. UTF-8 offsets count bytes and UTF-16
 * offsets count 16-bit units. Invalid bytes appear in several tables because the functions must
 * give defined results for them too.
 */
#include "xstd/string_utf.h"

#include <gtest/gtest.h>

#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

namespace xstd {
namespace {

// A rope split into one chunk per character, the finest split the rope contract allows.
struct CharChunkRope {
  // Opens a chunk at each byte that is not a continuation byte and widens the last chunk by one
  // for each that is. The chunks are views into text and lie end to end, so the caller's bytes
  // must outlive the rope.
  explicit CharChunkRope(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Continuation bytes have 10 as their top two bits: 0xA9 masks to 0x80 and extends a chunk,
      // 0xC3 masks to 0xC0 and opens one.
      const bool continuation = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
      // A stray continuation byte at the very start has no chunk to extend, and back() on an empty
      // vector is undefined, so it opens its own.
      if (continuation && !segments.empty())
        segments.back() = std::string_view(segments.back().data(), segments.back().size() + 1);
      else
        segments.push_back(text.substr(i, 1));
    }
  }
  // Counts the chunks read, to see that a walk stops early.
  auto chunks() const {
    // The transform is lazy: the lambda runs when an element is read, not when the view is built.
    // The view refers to segments and to this, so it must not outlive the rope.
    return std::views::transform(segments, [this](std::string_view segment) {
      ++chunks_read;
      return segment;
    });
  }
  std::vector<std::string_view> segments;
  // Mutable because chunks() is const and still has to count.
  mutable int chunks_read = 0;
};
static_assert(ChunkedRope<CharChunkRope> && Rope<std::string> && Rope<SharedString>);

std::string repeat(std::string_view segment, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += segment;
  return out;
}

// next is the first cluster boundary after offset and previous the last one before it. At the ends
// they stay at the text's size and at 0.
struct GraphemeCase {
  std::string_view text;
  std::size_t offset;
  std::size_t next;
  std::size_t previous;
};

TEST(StringUtf, GraphemeBoundariesStepOverWholeClusters) {
  const GraphemeCase cases[] = {
      {"e\u0301x", 0, 3, 0},
      {"e\u0301x", 1, 3, 0},  // inside a cluster
      {"e\u0301x", 3, 4, 0},
      {"e\u0301x", 4, 4, 3},
      {"abc", 1, 2, 0},
      {"abc", 10, 3, 2},  // past the end: the last cluster's start, never the end itself
      {"", 0, 0, 0},
      {"", 7, 0, 0},
      {"a\r\nb", 1, 3, 0},
      {"a\r\nb", 3, 4, 1},
      {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 0, 8, 0},  // two flags, 8 bytes each
      {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 4, 8, 0},
      {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 8, 16, 0},
      {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 16, 16, 8},
      {"\U0001F1E9\U0001F1EA\U0001F1EB", 8, 12, 0},  // a lone third indicator stands alone
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467!", 0, 18, 0},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467!", 19, 19, 18},
      // Invalid bytes are clusters of their own, even before a combining mark.
      {"\xFF\u0301", 0, 1, 0},
      {"\xFF\u0301", 1, 3, 0},
      {"\xFF\u0301", 3, 3, 1},
      {"a\xE2\x82", 1, 2, 0},  // truncated sequence at the end
      {"a\xE2\x82", 3, 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at " << c.offset);
    EXPECT_EQ(next_grapheme_boundary(c.text, c.offset), c.next);
    EXPECT_EQ(previous_grapheme_boundary(c.text, c.offset), c.previous);
    const CharChunkRope rope(c.text);
    EXPECT_EQ(next_grapheme_boundary(rope, c.offset), c.next);
    EXPECT_EQ(previous_grapheme_boundary(rope, c.offset), c.previous);
  }
}

// from is in units of the source encoding and to in units of the target, so the two conversion
// tests use the same struct in opposite directions.
struct OffsetCase {
  std::string_view text;
  std::size_t from;
  std::size_t to;
};

TEST(StringUtf, OnlyWellFormedSequencesAreValidUtf8) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  // The three-byte surrogate row would decode to U+D800 and the four-byte row above the limit to
  // U+110000. Both have the right bit patterns, so checking lead and continuation bytes alone
  // would accept them.
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80", true},
      {"\xC3", false},              // truncated at the end
      {"a\xC3(b", false},           // lead byte without its continuation
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // lone continuation
  };
  for (const Case& c : cases) {
    // PrintToString escapes the bytes, so a failure on invalid text stays readable.
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
  }
}

TEST(StringUtf, Utf8OffsetsConvertToUtf16CountingCharactersStartedBefore) {
  // The emoji fills bytes 1 to 4 and two UTF-16 units. Byte offset 2 lies inside it, and a
  // character that has started counts whole, so the result is 1 + 2 = 3. Offsets past the end give
  // the full length, here 4.
  const OffsetCase cases[] = {
      {"a\U0001F600b", 0, 0},  {"a\U0001F600b", 1, 1},   {"a\U0001F600b", 2, 3},
      {"a\U0001F600b", 5, 3},  {"a\U0001F600b", 6, 4},   {"a\U0001F600b", 99, 4},
      {"h\u00E9llo", 2, 2},    {"\u20ACx", 1, 1},        {"", 3, 0},
      {"\xFF" "a", 1, 1},      {"\xF0\x9F\x98", 3, 3},  // invalid bytes: one unit each
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at " << c.from);
    EXPECT_EQ(rope_utf8_to_utf16_offset(c.text, c.from), c.to);
    EXPECT_EQ(rope_utf8_to_utf16_offset(CharChunkRope(c.text), c.from), c.to);
  }
}

TEST(StringUtf, Utf16OffsetsConvertToUtf8CountingCharactersStartedBefore) {
  // Unit offset 2 falls between the halves of the surrogate pair. The emoji has started, so its
  // four bytes all count and the result is 1 + 4 = 5.
  const OffsetCase cases[] = {
      {"a\U0001F600b", 0, 0}, {"a\U0001F600b", 1, 1}, {"a\U0001F600b", 2, 5},  // between halves
      {"a\U0001F600b", 3, 5}, {"a\U0001F600b", 4, 6}, {"a\U0001F600b", 99, 6},
      {"\u20ACx", 1, 3},      {"", 3, 0},            {"\xFF" "a", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at " << c.from);
    EXPECT_EQ(rope_utf16_to_utf8_offset(c.text, c.from), c.to);
    EXPECT_EQ(rope_utf16_to_utf8_offset(CharChunkRope(c.text), c.from), c.to);
  }
}

TEST(StringUtf, OffsetConversionConvertsBothEndsAndStopsAtTheOffset) {
  EXPECT_EQ(rope_utf8_range_to_utf16("a\U0001F600b", 1, 5), (OffsetRange{1, 3}));
  EXPECT_EQ(rope_utf16_range_to_utf8("a\U0001F600b", 1, 3), (OffsetRange{1, 5}));

  const CharChunkRope rope("ab\U0001F600cd");
  EXPECT_EQ(rope_utf8_to_utf16_offset(rope, 2), 2u);
  // The rope has five chunks and the first two already cover offset 2. Reading a third would mean
  // that the walk looks past its target.
  EXPECT_EQ(rope.chunks_read, 2);
}

struct SliceCase {
  std::string_view text;
  std::size_t start;
  std::size_t end;
  std::string_view expected;
};

TEST(StringUtf, SliceMovesBothEndsDownToCharacterStarts) {
  const SliceCase cases[] = {
      {"h\u00E9llo", 2, 3, "\u00E9"},
      {"h\u00E9llo", 2, 4, "\u00E9l"},
      {"h\u00E9llo", 5, 3, ""},
      {"h\u00E9llo", 10, 20, ""},
      {"h\u00E9llo", 0, 99, "h\u00E9llo"},
      {"h\u00E9llo", 7, 3, ""},  // end below the clamped start
      {"a\U0001F600b", 2, 4, ""},
      {"a\U0001F600b", 3, 6, "\U0001F600b"},
      {"\x80\x80x", 1, 3, "\x80x"},  // stray continuation bytes are characters of their own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" " << c.start << ".." << c.end);
    EXPECT_EQ(slice_at_char_boundaries(c.text, c.start, c.end), c.expected);
  }
}

TEST(StringUtf, TruncationCountsCharactersNotBytesOrUtf16Units) {
  // 96 emoji are 384 bytes and 192 UTF-16 units, so a limit of 96 leaves this text whole only if
  // characters are counted. The dots come on top of the limit: "abcd" cut to 3 gives six
  // characters.
  const std::string astral96 = repeat("\U0001F600", 96);
  const std::string astral97 = repeat("\U0001F600", 97);
  const struct {
    std::string_view text;
    std::size_t max_chars;
    std::string expected;
  } cases[] = {
      {"", 1, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc..."},
      {"h\u00E9llo", 2, "h\u00E9..."},
      {astral96, 96, astral96},
      {astral97, 96, astral96 + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" to " << c.max_chars);
    EXPECT_EQ(truncate_chars_with_ellipsis(c.text, c.max_chars), c.expected);
  }
}

TEST(StringUtf, SharedStringTruncationKeepsTextThatFitsAndAbsence) {
  const SharedString fits = SharedString::copy_of(repeat("\u00E9", 96));
  const SharedString kept = truncate_shared_string(fits);
  // Sharing the block shows that text within the limit is passed on without a new allocation.
  EXPECT_TRUE(kept.block().shares_block_with(fits.block()));

  const SharedString cut = truncate_shared_string(SharedString::copy_of(repeat("\u00E9", 97)));
  EXPECT_EQ(cut, repeat("\u00E9", 96) + "...");

  // An absent string stays absent and does not become an empty one.
  EXPECT_EQ(truncate_optional_shared_string(std::nullopt), std::nullopt);
  EXPECT_EQ(truncate_optional_shared_string(SharedString::copy_of(repeat("x", 100))),
            SharedString::copy_of(repeat("x", 96) + "..."));
}

TEST(StringUtf, WordCharactersAreExactlyTheListedRanges) {
  // An off-by-one bound fails a row: for the range 0x300 to 0x36F, both edges must be accepted and
  // 0x2FF and 0x370 refused.
  const struct {
    char32_t c;
    bool word;
  } cases[] = {
      {U'_', true},    {U'-', true},    {U'.', true},     {0x00E4, true},   {U' ', false},
      {U'/', false},   {U'(', false},   {0x4E2D, false},  {0x3042, false},  {U'\t', false},
      {U'\n', false},  {U'\r', false},  {U'\\', false},   {U'!', false},    {U'*', false},
      {U'|', false},   {0x201C, false}, {0x00A0, false},  {0, false},       {0x10FFFF, false},
      // Every edge of every range, with the neighbours just outside.
      {0x22, false},   {0x23, true},    {0x25, true},     {0x26, false},    {0x27, true},
      {0x28, false},   {0x2B, false},   {0x2C, true},     {0x2E, true},     {0x2F, false},
      {0x30, true},    {0x39, true},    {0x3A, true},     {0x3B, false},    {0x3C, false},
      {0x3D, true},    {0x3E, false},   {0x3F, false},    {0x40, true},     {0x41, true},
      {0x5A, true},    {0x5B, false},   {0x5D, false},    {0x5E, true},     {0x5F, true},
      {0x60, false},   {0x61, true},    {0x7A, true},     {0x7B, false},    {0x7D, false},
      {0x7E, true},    {0x7F, false},   {0xBF, false},    {0xC0, true},     {0xD7, true},
      {0xF7, true},    {0x24F, true},   {0x250, false},   {0x2FF, false},   {0x300, true},
      {0x36F, true},   {0x370, false},  {0x3FF, false},   {0x400, true},    {0x4FF, true},
      {0x500, false},  {0x97F, false},  {0x980, true},    {0x9FF, true},    {0xA00, false},
      {0x1DFF, false}, {0x1E00, true},  {0x1EFF, true},   {0x1F00, false},  {0x2017, false},
      {0x2018, true},  {0x2019, true},  {0x201A, false},  {0x22EE, false},  {0x22EF, true},
      {0x22F0, false},
  };
  // Since C++20 a char32_t cannot be written to a narrow stream, hence the cast, which also prints
  // the code point as a hex number.
  for (const auto& c : cases)
    EXPECT_EQ(is_word_char(c.c), c.word) << "U+" << std::hex << static_cast<unsigned>(c.c);
}

}  // namespace
}  // namespace xstd
