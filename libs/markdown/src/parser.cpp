// The event stream: a walk over the block tree that hands each leaf's text to the inline pass.

#include "markdown/parser.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "inlines.h"
#include "internal.h"

namespace markdown {

using detail::Block;
using detail::BlockType;
using detail::Line;
using detail::no_block;

// Turns a Markdown text into a stream of events, a few at a time. The constructor runs the block
// pass over the whole text; refill then empties the queue and calls step, which walks the block
// tree depth first with a stack of frames. A container gives its start event, then its children's
// events, then its end event. A leaf gives all its events in one go, its text being joined in
// inline_text and handed to the inline pass. The queue, inline_text and cells are reused, so their
// contents last at most until the next refill.
struct Parser::State {
  detail::Document doc;
  // CommonMark shows U+0000 as U+FFFD: a text holding any is parsed from a copy with each one
  // replaced, and event ranges are mapped back to the caller's text.
  std::string replaced;
  std::vector<std::size_t> replacement_ends;  // in `replaced`, ascending

  // Each U+0000 is one byte in the source and three in the copy, so a replacement shifts all that
  // follows it by two. Its end in the copy is noted for to_source. For `a`, U+0000, `b` the copy
  // has five bytes and replacement_ends holds 4.
  void replace_nuls(std::string_view source) {
    static constexpr std::string_view kReplacement = "\uFFFD";
    replaced.reserve(source.size() + 16);
    for (std::size_t i = 0;;) {
      std::size_t z = source.find('\0', i);
      // On the last round z is npos, and substr cuts the oversized length down to what is left.
      replaced.append(source.substr(i, z - i));
      if (z == std::string_view::npos) break;
      replaced.append(kReplacement);
      replacement_ends.push_back(replaced.size());
      i = z + 1;
    }
  }

  // k counts the replacements that end at or before `at`; each added two bytes. With
  // replacement_ends = {4}, offset 4 has k = 1 and maps to 2, while offset 1, where the
  // replacement starts, has k = 0 and stays 1. Offset 2 lies inside it and gives 4 - 3 - 0 + 1 =
  // 2, the byte after the U+0000.
  std::size_t to_source(std::size_t at) const {
    auto after = std::upper_bound(replacement_ends.begin(), replacement_ends.end(), at);
    auto k = static_cast<std::size_t>(after - replacement_ends.begin());
    // Inside a replacement (no event range should end there): just after its U+0000.
    if (after != replacement_ends.end() && *after - 3 < at) return *after - 3 - 2 * k + 1;
    return at - 2 * k;
  }

  // Only ranges are mapped; an event's text is left alone. A range must be mapped once only, which
  // holds because refill empties the queue before it fills it again.
  void map_ranges() {
    for (Event& ev : queue) ev.range = Range{to_source(ev.range.start), to_source(ev.range.end)};
  }
  // `child` is the next child to visit and moves along the siblings as they are pushed. `started`
  // separates the first visit, which opens the block, from the later ones.
  struct Frame {
    std::uint32_t block;
    std::uint32_t child = no_block;
    bool started = false;
  };
  std::vector<Frame> stack;
  std::vector<Event> queue;
  detail::InlineText inline_text;
  std::vector<Range> cells;  // of the table row being read
  // Points into doc.details, a deque, so it stays valid as more details are added.
  const TagDetails* last_code_details = nullptr;
  std::unique_ptr<detail::InlineScratch, void (*)(detail::InlineScratch*)> scratch =
      detail::make_inline_scratch();

  const Block& blk(std::uint32_t i) const { return doc.blocks[i]; }
  std::string_view src() const { return doc.src; }

  // Leaves are finished in one step and their children are not visited. `removed` gives false here
  // too, but step drops such a block before it asks.
  static bool is_leaf(BlockType t) {
    switch (t) {
      case BlockType::paragraph:
      case BlockType::definition_list_title:
      case BlockType::heading:
      case BlockType::thematic_break:
      case BlockType::code_block:
      case BlockType::html_block:
      case BlockType::table:
      case BlockType::metadata_block: return true;
      default: return false;
    }
  }

  // The answer comes from the grandparent: paragraph, then item or definition, then list. A
  // paragraph in a block quote inside an item has the quote as its parent, gets false and so keeps
  // its paragraph tags.
  bool in_tight_list(const Block& b) const {
    if (b.parent == no_block) return false;
    const Block& p = blk(b.parent);
    if ((p.type == BlockType::item || p.type == BlockType::definition_list_definition) &&
        p.parent != no_block)
      return blk(p.parent).tight;
    return false;
  }

  // A block's start event must be made before its end event: the start builds the details and
  // stores them on the block, and the end only reads them back. The returned reference points into
  // the queue and may dangle once another event is added.
  Event& tag_event(EventKind kind, const Block& b) {
    Event& ev = queue.emplace_back();
    ev.kind = kind;
    ev.range = Range{b.start, std::max(b.start, b.end)};
    Tag& t = ev.tag;
    switch (b.type) {
      case BlockType::block_quote:
        t.kind = TagKind::block_quote;
        t.block_quote_kind = b.alert;
        break;
      case BlockType::list:
        t.kind = TagKind::list;
        t.ordered = b.ordered;
        t.number = static_cast<std::uint32_t>(b.number);
        break;
      case BlockType::item: t.kind = TagKind::item; break;
      case BlockType::paragraph: t.kind = TagKind::paragraph; break;
      case BlockType::heading:
        t.kind = TagKind::heading;
        t.heading_level = b.level;
        break;
      case BlockType::code_block:
        t.kind = TagKind::code_block;
        t.code_block_kind = b.fenced ? CodeBlockKind::fenced : CodeBlockKind::indented;
        break;
      case BlockType::html_block: t.kind = TagKind::html_block; break;
      case BlockType::table: t.kind = TagKind::table; break;
      case BlockType::footnote_definition: t.kind = TagKind::footnote_definition; break;
      case BlockType::definition_list: t.kind = TagKind::definition_list; break;
      case BlockType::definition_list_title: t.kind = TagKind::definition_list_title; break;
      case BlockType::definition_list_definition: t.kind = TagKind::definition_list_definition; break;
      case BlockType::metadata_block:
        t.kind = TagKind::metadata_block;
        t.metadata_kind = b.metadata;
        break;
      default: break;
    }
    t.details = kind == EventKind::start ? details_of(b) : b.details;
    return ev;
  }

  // The rarer payload of a block's tag, kept on the block for its end event.
  const TagDetails* details_of(const Block& b) {
    // The index is worked out from the address, so b has to be the element inside doc.blocks, not
    // a copy of it.
    auto id = static_cast<std::uint32_t>(&b - doc.blocks.data());
    TagDetails* d = nullptr;
    switch (b.type) {
      case BlockType::heading: {
        auto it = doc.heading_attributes.find(id);
        if (it == doc.heading_attributes.end()) return nullptr;
        d = &doc.details.emplace_back();
        d->heading_id = it->second.id;
        d->classes = it->second.classes;
        d->attributes = it->second.attributes;
        break;
      }
      case BlockType::code_block:
        if (b.info.empty()) return nullptr;
        // Fences of a text tend to repeat one info string: they share its details.
        if (last_code_details != nullptr && last_code_details->info == b.info)
          return doc.blocks[id].details = last_code_details;
        d = &doc.details.emplace_back();
        d->info = b.info;
        last_code_details = d;
        break;
      case BlockType::table:
        d = &doc.details.emplace_back();
        d->alignments = std::span<const Alignment>(doc.alignments).subspan(b.align_first, b.align_count);
        break;
      case BlockType::footnote_definition:
        d = &doc.details.emplace_back();
        d->label = b.info;
        break;
      default: return nullptr;
    }
    return doc.blocks[id].details = d;
  }

  // first_start and last_end replace the outer bounds of the first and last line, so callers can
  // cut off a task marker, a closing '#' run or trailing blanks. `at` is the offset in the joined
  // text, with one byte counted for each joining '\n': lines `ab` and `cd` give segments that
  // begin at 0 and 3.
  void build_inline_text(const Block& b, std::size_t first_start, std::size_t last_end) {
    detail::InlineText& it = inline_text;
    it.segments.resize(b.line_count);
    // Lines that follow each other in the source with a bare '\n' between them are read there.
    bool in_place = true;
    std::size_t at = 0;
    for (std::uint32_t k = 0; k < b.line_count; ++k) {
      const Line& l = doc.lines[b.first_line + k];
      std::size_t start = k == 0 ? first_start : l.start;
      std::size_t end = k + 1 == b.line_count ? last_end : l.end;
      if (k > 0) {
        // The line before must end in a single '\n' and this one must begin right after it. With
        // `> ab` above `> cd` the content of the second line starts two bytes later, so the text
        // goes through the buffer. A lone '\r' is one byte long as well, hence the look at the
        // byte itself.
        const detail::Segment& prev = it.segments[k - 1];
        in_place = in_place && prev.src_eol == prev.src_end + 1 && prev.src_eol == start &&
                   src()[prev.src_end] == '\n';
        ++at;
      }
      detail::Segment& seg = it.segments[k];
      seg.buf_start = at;
      seg.src_start = start;
      seg.src_end = end;
      seg.src_eol = l.eol();
      at += end - start;
    }
    // With no lines, `text` keeps its old value; leaf_inlines tests the segments before it goes
    // on.
    if (it.segments.empty()) return;
    it.in_place = in_place;
    if (in_place) {
      it.text = src().substr(first_start, at);
      return;
    }
    it.buffer.clear();
    for (const detail::Segment& s : it.segments) {
      // Only the first segment begins at 0: each later one has at least one '\n' before it, even
      // when the first line is empty.
      if (s.buf_start > 0) it.buffer.push_back('\n');
      it.buffer.append(src().substr(s.src_start, s.src_end - s.src_start));
    }
    it.text = it.buffer;
  }

  void leaf_inlines(const Block& b, std::size_t first_start, std::size_t last_end) {
    build_inline_text(b, first_start, last_end);
    if (inline_text.segments.empty()) return;
    detail::parse_inlines(doc, *scratch, inline_text, queue);
  }

  std::size_t trim_end(std::size_t start, std::size_t end) const {
    while (end > start && detail::is_space_or_tab(src()[end - 1])) --end;
    return end;
  }

  // `skip` is the number of bytes a task marker takes from the first line. In a one-line paragraph
  // the trim stops at that shifted start. The block needs at least one line, since line_count - 1
  // would wrap at zero.
  void paragraph_content(const Block& b, std::size_t skip = 0) {
    const Line& first = doc.lines[b.first_line];
    const Line& last = doc.lines[b.first_line + b.line_count - 1];
    leaf_inlines(b, first.start + skip, trim_end(b.line_count == 1 ? first.start + skip : last.start, last.end));
  }

  // `{#id .class key=value key}` closing a heading's line: stored on the block; returns where
  // the content ends without it.
  std::size_t heading_attributes(Block& b, std::size_t start, std::size_t end) {
    end = trim_end(start, end);
    if (end == start || src()[end - 1] != '}') return end;
    std::size_t open = src().rfind('{', end - 1);
    if (open == std::string_view::npos || open < start) return end;
    // For `Title {#a .b}` with start 0, end is 13 and open is 6: the body is the five bytes `#a
    // .b`, and the content left over ends at 5.
    std::string_view body = src().substr(open + 1, end - 1 - open - 1);
    // A closing brace or angle bracket in the body, or a backslash right before the last brace,
    // leaves the whole thing as heading text.
    if (body.find_first_of("}<>") != std::string_view::npos || (!body.empty() && body.back() == '\\'))
      return end;
    detail::HeadingAttributes& attrs = doc.heading_attributes[static_cast<std::uint32_t>(&b - doc.blocks.data())];
    std::vector<std::string_view>& classes = attrs.classes;
    std::vector<HeadingAttribute>& attributes = attrs.attributes;
    std::size_t i = 0;
    // The last `#id` wins, while classes and attributes add up in source order. `key` alone has no
    // value, `key=` has an empty one, and a lone `#` or `.` is dropped.
    while (i < body.size()) {
      auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\f'; };
      while (i < body.size() && separator(body[i])) ++i;
      std::size_t t = i;
      while (i < body.size() && !separator(body[i])) ++i;
      std::string_view token = body.substr(t, i - t);
      if (token.empty()) break;
      if (token[0] == '#') {
        if (token.size() > 1) attrs.id = token.substr(1);
      } else if (token[0] == '.') {
        if (token.size() > 1) classes.push_back(token.substr(1));
      } else {
        std::size_t eq = token.find('=');
        if (eq == std::string_view::npos) attributes.push_back(HeadingAttribute{token, std::nullopt});
        else attributes.push_back(HeadingAttribute{token.substr(0, eq), token.substr(eq + 1)});
      }
    }
    return trim_end(start, open);
  }

  // The content range of a heading's (last) line, with its attribute block taken off.
  void heading(Block& b) {
    // Both branches read the attributes before they make the start event, because details_of looks
    // them up in doc.heading_attributes at that moment. Later they would not reach the tag.
    bool attrs = doc.on(Options::heading_attributes);
    if (b.setext) {
      const Line& first = doc.lines[b.first_line];
      const Line& last = doc.lines[b.first_line + b.line_count - 1];
      std::size_t end = trim_end(last.start, last.end);
      if (attrs) end = heading_attributes(b, last.start, end);
      tag_event(EventKind::start, b);
      leaf_inlines(b, first.start, end);
      return;
    }
    std::size_t start = 0, end = 0;
    if (b.line_count > 0) {
      const Line& l = doc.lines[b.first_line];
      start = l.start;
      while (start < l.end && detail::is_space_or_tab(src()[start])) ++start;
      end = trim_end(start, l.end);
      // The attribute block comes off first because it stands after the closing '#' run: `Title ##
      // {#a}` shrinks to `Title ##`, then to `Title`.
      if (attrs) end = heading_attributes(b, start, end);
      // A closing run of '#' (preceded by a space, or the whole content) is not content.
      std::size_t k = end;
      while (k > start && src()[k - 1] == '#') --k;
      // `foo ##` becomes `foo`, and a content of only `##` becomes empty. `foo#` stays whole, as
      // no blank stands before its run.
      if (k == start) {
        end = start;
      } else if (k < end && detail::is_space_or_tab(src()[k - 1])) {
        end = trim_end(start, k);
      }
    }
    tag_event(EventKind::start, b);
    if (end > start) leaf_inlines(b, start, end);
  }

  // One event per line: code, metadata and HTML block lines, each with its line ending.
  void line_events(const Block& b, EventKind kind) {
    for (std::uint32_t k = 0; k < b.line_count; ++k) {
      const Line& l = doc.lines[b.first_line + k];
      Event& ev = queue.emplace_back();
      ev.kind = kind;
      // A partly used tab before the content produced its leading spaces.
      ev.range = Range{l.start - (l.spaces > 0 ? 1 : 0), l.eol()};
      // The source slice will do only when no tab columns are left over and the line ends in '\n'.
      // A '\r\n' ending, or a last line with no ending, takes the copy, so the text ends in a
      // plain '\n' either way.
      if (l.spaces == 0 && l.eol() > l.end && src()[l.end] == '\n') {
        ev.text = src().substr(l.start, l.eol() - l.start);
      } else {
        std::string t(l.spaces, ' ');
        t.append(src().substr(l.start, l.end - l.start));
        t.push_back('\n');
        ev.text = doc.arena.keep(std::move(t));
      }
    }
  }

  // Cells of one table row: trimmed source ranges, split at unescaped pipes.
  void split_cells(const Line& l) {
    cells.clear();
    std::size_t i = l.start, e = trim_end(l.start, l.end);
    while (i < e && detail::is_space_or_tab(src()[i])) ++i;
    // The outer pipes are optional, and an escaped last pipe stays in its cell. `| a | b\|c |`
    // gives `a` and `b\|c`; table_content takes the backslash out later.
    if (i < e && src()[i] == '|') ++i;
    if (e > i && src()[e - 1] == '|' && !(e - 1 > i && src()[e - 2] == '\\')) --e;
    std::size_t cell = i;
    auto add = [&](std::size_t a, std::size_t z) {
      while (a < z && detail::is_space_or_tab(src()[a])) ++a;
      z = trim_end(a, z);
      cells.push_back(Range{a, z});
    };
    for (std::size_t k = i; k < e; ++k) {
      // k - 1 stays inside the text: a pipe at the row's first byte was skipped above, so one
      // found here has a byte before it. That single byte decides whether the pipe is escaped.
      if (src()[k] == '|' && src()[k - 1] != '\\') {
        add(cell, k);
        cell = k + 1;
      }
    }
    add(cell, e);
  }

  void table_content(const Block& b) {
    for (std::uint32_t k = 0; k < b.line_count; ++k) {
      const Line& l = doc.lines[b.first_line + k];
      Event row;
      row.range = Range{l.start, l.eol()};
      row.tag.kind = k == 0 ? TagKind::table_head : TagKind::table_row;
      row.kind = EventKind::start;
      queue.push_back(row);
      split_cells(l);
      // The column count sets the number of cells. With three columns, `a | b` yields `a`, `b` and
      // an empty cell at the end of the line; cells past the third would be dropped.
      for (std::uint32_t c = 0; c < b.align_count; ++c) {
        Range r = c < cells.size() ? cells[c] : Range{l.end, l.end};
        Event cell;
        cell.kind = EventKind::start;
        cell.tag.kind = TagKind::table_cell;
        cell.range = r;
        queue.push_back(cell);
        if (r.end > r.start) {
          // `\|` is a pipe inside a cell, whatever the inline construct around it: the
          // backslash is left out of the text, one segment on each side of it.
          detail::InlineText& it = inline_text;
          it.segments.clear();
          std::size_t piece = r.start, at = 0;
          // Take `b\|c` at source offset 6. The first segment maps buffer offset 0 to 6 and ends
          // at the backslash, 7; the second maps buffer offset 1 to the pipe at 8. The joined text
          // is `b|c`.
          for (std::size_t k = r.start; k + 1 < r.end; ++k) {
            if (src()[k] == '\\' && src()[k + 1] == '|') {
              it.segments.push_back(detail::Segment{at, piece, k, k});
              at += k - piece;
              piece = k + 1;
            }
          }
          it.segments.push_back(detail::Segment{at, piece, r.end, r.end});
          it.in_place = it.segments.size() == 1;
          if (it.in_place) {
            it.text = src().substr(r.start, r.end - r.start);
          } else {
            // A later cell may overwrite the buffer while this cell's events still wait in the
            // queue, so no event may keep a view into it.
            it.buffer.clear();
            for (const detail::Segment& s : it.segments) it.buffer.append(src().substr(s.src_start, s.src_end - s.src_start));
            it.text = it.buffer;
          }
          detail::parse_inlines(doc, *scratch, it, queue);
        }
        cell.kind = EventKind::end;
        queue.push_back(cell);
      }
      row.kind = EventKind::end;
      queue.push_back(row);
    }
  }

  // `[ ]`, `[x]` or `[X]` and a space or tab opening an item's first paragraph.
  std::size_t task_marker(const Block& b) {
    if (!doc.on(Options::tasklists) || b.parent == no_block) return 0;
    const Block& item = blk(b.parent);
    // Only the first child of the item can carry the marker; the test compares addresses inside
    // doc.blocks.
    if (item.type != BlockType::item || doc.blocks.data() + item.first_child != &b) return 0;
    const Line& l = doc.lines[b.first_line];
    std::string_view t = src().substr(l.start, l.end - l.start);
    // The blank after the bracket is required, so `[x]` alone and `[x]a` stay plain text. For `[x]
    // do` the result is 5, which puts the paragraph's text at `do`, while the marker's range
    // covers three bytes.
    if (t.size() < 4 || t[0] != '[' || t[2] != ']' || !detail::is_space_or_tab(t[3])) return 0;
    std::size_t skip = 3;
    while (skip < t.size() && detail::is_space_or_tab(t[skip])) ++skip;
    if (t[1] != ' ' && t[1] != '\t' && t[1] != 'x' && t[1] != 'X') return 0;
    Event ev;
    ev.kind = EventKind::task_list_marker;
    ev.checked = t[1] == 'x' || t[1] == 'X';
    ev.range = Range{l.start, l.start + 3};
    queue.push_back(ev);
    return skip;
  }

  void leaf(std::uint32_t id) {
    const Block& b = blk(id);
    switch (b.type) {
      case BlockType::thematic_break: {
        Event ev;
        ev.kind = EventKind::rule;
        ev.range = Range{b.start, b.end};
        queue.push_back(ev);
        return;
      }
      case BlockType::paragraph: {
        bool tight = in_tight_list(b);
        if (!tight) tag_event(EventKind::start, b);
        // The argument is evaluated before the call, so the marker event lands after the
        // paragraph's start tag and before its text.
        paragraph_content(b, task_marker(b));
        if (!tight) tag_event(EventKind::end, b);
        return;
      }
      case BlockType::definition_list_title:
        tag_event(EventKind::start, b);
        paragraph_content(b);
        tag_event(EventKind::end, b);
        return;
      case BlockType::heading:
        // b is the same element, so the end event finds the details that the start event stored on
        // it.
        heading(doc.blocks[id]);
        tag_event(EventKind::end, b);
        return;
      default: break;
    }
    tag_event(EventKind::start, b);
    switch (b.type) {
      case BlockType::code_block: line_events(b, EventKind::text); break;
      case BlockType::html_block: line_events(b, EventKind::html); break;
      case BlockType::table: table_content(b); break;
      case BlockType::metadata_block: line_events(b, EventKind::text); break;
      default: break;
    }
    tag_event(EventKind::end, b);
  }

  // Fills the queue with the next few events; false at the end.
  bool step() {
    while (!stack.empty()) {
      Frame& f = stack.back();
      const Block& b = blk(f.block);
      if (!f.started) {
        f.started = true;
        if (b.type == BlockType::removed) {
          stack.pop_back();
          continue;
        }
        if (is_leaf(b.type)) {
          // f and its frame are gone after the pop, so the id is copied first.
          std::uint32_t id = f.block;
          stack.pop_back();
          leaf(id);
          // A paragraph in a tight list has no tags of its own, so a leaf can leave the queue
          // empty; the walk then goes on.
          if (!queue.empty()) return true;
          continue;
        }
        f.child = b.first_child;
        // The document block gives no events of its own; the next round starts on its children.
        if (b.type != BlockType::document) {
          tag_event(EventKind::start, b);
          if (b.task != 0) {
            Event& ev = queue.emplace_back();
            ev.kind = EventKind::task_list_marker;
            ev.checked = b.task == 2;
            ev.range = Range{b.task_at, b.task_at + 3};
          }
          return true;
        }
        continue;
      }
      if (f.child != no_block) {
        std::uint32_t c = f.child;
        // The parent moves on to the next sibling before the push, since the push may reallocate
        // the stack and leave f dangling.
        f.child = blk(c).next;
        stack.push_back(Frame{c});
        continue;
      }
      std::uint32_t id = f.block;
      stack.pop_back();
      if (blk(id).type != BlockType::document) {
        tag_event(EventKind::end, blk(id));
        return true;
      }
    }
    return false;
  }
};

// The text is viewed, not copied, unless it holds a U+0000, so it has to outlive the parser. The
// copy lives in State, which stays at its address when a Parser is moved, and so doc.src stays
// valid. The block pass is complete when this returns; inline text is parsed later, leaf by leaf.
Parser::Parser(std::string_view source, Options options) : state_(std::make_unique<State>()) {
  if (source.find('\0') != std::string_view::npos) {
    state_->replace_nuls(source);
    source = state_->replaced;
  }
  state_->doc.src = source;
  state_->doc.options = options;
  detail::parse_blocks(state_->doc);
  state_->stack.push_back(State::Frame{0});
}

// Defaulted here, where State is a complete type, as unique_ptr needs that to delete it.
Parser::~Parser() = default;

// The queue belongs to State, which is handed over and not moved in memory, so next_ and end_
// still point at its events. The other parser is left without a state, and refill must not be
// called on it.
Parser::Parser(Parser&& other) noexcept
    : state_(std::move(other.state_)),
      next_(std::exchange(other.next_, nullptr)),
      end_(std::exchange(other.end_, nullptr)) {}

Parser& Parser::operator=(Parser&& other) noexcept {
  state_ = std::move(other.state_);
  next_ = std::exchange(other.next_, nullptr);
  end_ = std::exchange(other.end_, nullptr);
  return *this;
}

// Clearing the queue ends the life of the events handed out before. The first event of the new
// batch is returned and next_ is left at the second. At the end both pointers are null, and
// another call finds the stack empty and gives null again.
const Event* Parser::refill() {
  State& s = *state_;
  do {
    s.queue.clear();
    if (!s.step()) {
      next_ = end_ = nullptr;
      return nullptr;
    }
  } while (s.queue.empty());
  if (!s.replacement_ends.empty()) s.map_ranges();
  next_ = s.queue.data();
  end_ = next_ + s.queue.size();
  return next_++;
}

}  // namespace markdown
