/*
 * Renders Markdown to HTML for comparison with published examples. The parser is first drained
 * into a vector of events, which is then walked in order; each event appends to one output string,
 * and start and end events are handled apart. Table position, an open table body and metadata
 * blocks are tracked in members between events, so events must arrive properly nested. A separate
 * normalizer rewrites HTML from differing renderers into one common form, and is meant to be
 * applied to both sides of a comparison.
 */
#include "html_renderer.h"

#include <map>
#include <vector>

#include <fmt/format.h>

#include "markdown/parser.h"

namespace markdown::test {
namespace {

// Works on bytes, so multi-byte UTF-8 passes through whole. Double quotes are escaped in body text
// as well as in attributes, while apostrophes stay as they are, which is why attributes here are
// always written in double quotes.
void escape_html(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
}

// Percent-encodes UTF-8 byte by byte: a space becomes %20 and é becomes %C3%A9. The loop variable
// is unsigned because isalnum is undefined for negative values and the hex form must stay two
// digits.
void escape_href(std::string& out, std::string_view s) {
  // The percent sign is in the list so that an escape already in the URL, such as %20, is not
  // encoded a second time.
  static constexpr std::string_view safe = "-_.!~*'();/?:@=+$,%#";
  for (unsigned char c : s) {
    if (std::isalnum(c) || safe.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
}

// GitHub's tag filter: these raw HTML tags are shown as text.
void filter_tags(std::string& out, std::string_view html) {
  // Must stay lower case, since only the input is lowered before the comparison.
  static constexpr std::string_view kTags[] = {"title", "textarea", "style", "xmp", "iframe",
                                               "noembed", "noframes", "script", "plaintext"};
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      // Index of the tag name, past the bracket and an optional slash. It is at most html.size(),
      // so the subtraction below can't wrap around.
      std::size_t j = i + 1 + (i + 1 < html.size() && html[i + 1] == '/' ? 1 : 0);
      for (std::string_view tag : kTags) {
        if (html.size() - j < tag.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < tag.size(); ++k)
          same = same && std::tolower(static_cast<unsigned char>(html[j + k])) == tag[k];
        char after = j + tag.size() < html.size() ? html[j + tag.size()] : '\0';
        if (same && (after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\n' || after == '\0')) {
          // Escaping the opening bracket alone is enough to turn the tag into text; the rest is
          // copied by later passes. The jump leaves both loops and skips the push_back that would
          // add the bracket again.
          out += "&lt;";
          goto next;
        }
      }
    }
    out.push_back(html[i]);
  next:;
  }
}

// Good for a single run: that drains the parser and moves the output away.
class Renderer {
 public:
  Renderer(std::string_view source, Options options, bool tagfilter)
      : parser_(source, options), tagfilter_(tagfilter) {}

  std::string run() {
    // All events are collected before rendering because an image has to read ahead to its end
    // event for the alt text.
    std::vector<Event> events;
    while (auto ev = parser_.next()) events.push_back(*ev);
    // The index is passed by reference, and an image moves it forward to its own end event; the
    // loop then steps past that.
    for (std::size_t i = 0; i < events.size(); ++i) event(events, i);
    return std::move(out_);
  }

 private:
  // Starts a new line only when the output isn't already at one, so nested blocks don't leave
  // blank lines, and the output never begins with one.
  void cr() {
    if (!out_.empty() && out_.back() != '\n') out_.push_back('\n');
  }

  // Numbers labels by first appearance, whether in a reference or a definition, so both show the
  // same number: b, a, b gives 1, 2, 1. For a known label emplace changes nothing and returns the
  // old entry.
  std::size_t footnote_number(std::string_view label) {
    auto [it, added] = footnote_numbers_.emplace(std::string(label), footnote_numbers_.size() + 1);
    return it->second;
  }

  // Image alt text: the plain text of the events inside the image.
  std::size_t alt_text(const std::vector<Event>& events, std::size_t i) {
    // Starts at 1 for the image's own start event. With emphasis inside, it goes to 2, back to 1,
    // and reaches 0 at the image's end, whose index is returned. A nested image is consumed in the
    // same way and adds only its text.
    int depth = 1;
    for (++i; i < events.size(); ++i) {
      const Event& e = events[i];
      if (e.kind == EventKind::start) ++depth;
      if (e.kind == EventKind::end && --depth == 0) break;
      if (e.kind == EventKind::text || e.kind == EventKind::code || e.kind == EventKind::inline_math ||
          e.kind == EventKind::display_math)
        escape_html(out_, e.text);
      if (e.kind == EventKind::soft_break || e.kind == EventKind::hard_break) out_.push_back('\n');
    }
    return i;
  }

  // Only the image case changes `i`; all others leave it on the current event.
  void start(const Event& e, const std::vector<Event>& events, std::size_t& i) {
    const Tag& t = e.tag;
    switch (t.kind) {
      case TagKind::paragraph: cr(); out_ += "<p>"; break;
      case TagKind::heading: {
        cr();
        // The tag is left open here so that the id, classes and attributes can be added before the
        // closing bracket.
        out_ += fmt::format("<h{}", t.heading_level);
        if (t.heading_id()) {
          out_ += " id=\"";
          escape_html(out_, *t.heading_id());
          out_ += "\"";
        }
        if (!t.classes().empty()) {
          out_ += " class=\"";
          for (std::size_t k = 0; k < t.classes().size(); ++k) {
            if (k > 0) out_ += " ";
            escape_html(out_, t.classes()[k]);
          }
          out_ += "\"";
        }
        for (const HeadingAttribute& a : t.attributes()) {
          out_ += " ";
          escape_html(out_, a.key);
          out_ += "=\"";
          // An attribute without a value is still written with empty quotes.
          if (a.value) escape_html(out_, *a.value);
          out_ += "\"";
        }
        out_ += ">";
        break;
      }
      case TagKind::block_quote: {
        cr();
        // Indexed by the enum's value, so the order must follow BlockQuoteKind. The empty first
        // slot stands for none, which is tested before the lookup.
        static constexpr std::string_view kinds[] = {"", "note", "tip", "important", "warning", "caution"};
        if (t.block_quote_kind != BlockQuoteKind::none)
          out_ += fmt::format("<blockquote class=\"markdown-alert-{}\">\n",
                              kinds[static_cast<int>(t.block_quote_kind)]);
        else
          out_ += "<blockquote>\n";
        break;
      }
      case TagKind::code_block: {
        cr();
        // Only the first word of the info string names the language: "rust ignore" gives "rust".
        // With no blank in it, find_first_of returns npos and substr keeps it all.
        std::string_view lang = t.info().substr(0, t.info().find_first_of(" \t"));
        if (t.code_block_kind == CodeBlockKind::fenced && !lang.empty()) {
          out_ += "<pre><code class=\"language-";
          escape_html(out_, lang);
          out_ += "\">";
        } else {
          out_ += "<pre><code>";
        }
        break;
      }
      case TagKind::html_block: cr(); break;
      case TagKind::list:
        cr();
        // Having a start number is what makes a list ordered. A start of 1 is the HTML default and
        // is left out; 0 is written.
        if (t.start_number()) {
          out_ += *t.start_number() == 1 ? "<ol>\n" : fmt::format("<ol start=\"{}\">\n", *t.start_number());
        } else {
          out_ += "<ul>\n";
        }
        break;
      case TagKind::item: cr(); out_ += "<li>"; break;
      case TagKind::footnote_definition:
        cr();
        out_ += "<div class=\"footnote-definition\" id=\"";
        escape_html(out_, t.label());
        // The label serves as the anchor that references link to, while the number is only what
        // the reader sees.
        out_ += fmt::format("\"><sup class=\"footnote-definition-label\">{}</sup>\n", footnote_number(t.label()));
        break;
      case TagKind::definition_list: cr(); out_ += "<dl>\n"; break;
      case TagKind::definition_list_title: cr(); out_ += "<dt>"; break;
      case TagKind::definition_list_definition: cr(); out_ += "<dd>"; break;
      case TagKind::table:
        cr();
        out_ += "<table>\n";
        // Kept for the cells that follow, which look up their alignment by column.
        alignments_.assign(t.alignments().begin(), t.alignments().end());
        break;
      case TagKind::table_head:
        cr();
        out_ += "<thead>\n<tr>\n";
        in_head_ = true;
        cell_ = 0;
        break;
      case TagKind::table_row:
        cr();
        // Opened by the first body row and closed at the end of the table, so a table with only a
        // header gets no body element.
        if (!body_open_) {
          out_ += "<tbody>\n";
          body_open_ = true;
        }
        out_ += "<tr>\n";
        cell_ = 0;
        break;
      case TagKind::table_cell: {
        out_ += in_head_ ? "<th" : "<td";
        // A cell beyond the alignment list counts as unaligned instead of reading out of range.
        Alignment a = cell_ < alignments_.size() ? alignments_[cell_] : Alignment::none;
        static constexpr std::string_view names[] = {"", "left", "center", "right"};
        if (a != Alignment::none) out_ += fmt::format(" align=\"{}\"", names[static_cast<int>(a)]);
        out_ += ">";
        break;
      }
      case TagKind::emphasis: out_ += "<em>"; break;
      case TagKind::strong: out_ += "<strong>"; break;
      case TagKind::strikethrough: out_ += "<del>"; break;
      case TagKind::link:
        out_ += "<a href=\"";
        escape_href(out_, t.dest_url());
        out_ += "\"";
        if (!t.title().empty()) {
          out_ += " title=\"";
          escape_html(out_, t.title());
          out_ += "\"";
        }
        out_ += ">";
        break;
      case TagKind::image:
        out_ += "<img src=\"";
        escape_href(out_, t.dest_url());
        out_ += "\" alt=\"";
        // Writes the alt text between the quotes just opened and moves the walk to the image's end
        // event, so the inner events aren't rendered again as markup.
        i = alt_text(events, i);
        out_ += "\"";
        if (!t.title().empty()) {
          out_ += " title=\"";
          escape_html(out_, t.title());
          out_ += "\"";
        }
        out_ += " />";
        break;
      case TagKind::metadata_block: in_metadata_ = true; break;
    }
  }

  void end(const Tag& t) {
    switch (t.kind) {
      case TagKind::paragraph: out_ += "</p>\n"; break;
      case TagKind::heading: out_ += fmt::format("</h{}>\n", t.heading_level); break;
      case TagKind::block_quote: cr(); out_ += "</blockquote>\n"; break;
      case TagKind::code_block: out_ += "</code></pre>\n"; break;
      case TagKind::html_block: break;
      case TagKind::list: cr(); out_ += t.start_number() ? "</ol>\n" : "</ul>\n"; break;
      case TagKind::item: out_ += "</li>\n"; break;
      case TagKind::footnote_definition: cr(); out_ += "</div>\n"; break;
      case TagKind::definition_list: cr(); out_ += "</dl>\n"; break;
      case TagKind::definition_list_title: out_ += "</dt>\n"; break;
      case TagKind::definition_list_definition: out_ += "</dd>\n"; break;
      case TagKind::table:
        if (body_open_) out_ += "</tbody>\n";
        // Reset so that the next table opens a body of its own.
        body_open_ = false;
        out_ += "</table>\n";
        break;
      case TagKind::table_head:
        out_ += "</tr>\n</thead>\n";
        // Cleared only after the header cells have ended, because each closing cell tag depends on
        // it.
        in_head_ = false;
        break;
      case TagKind::table_row: out_ += "</tr>\n"; break;
      case TagKind::table_cell:
        out_ += in_head_ ? "</th>\n" : "</td>\n";
        ++cell_;
        break;
      case TagKind::emphasis: out_ += "</em>"; break;
      case TagKind::strong: out_ += "</strong>"; break;
      case TagKind::strikethrough: out_ += "</del>"; break;
      case TagKind::link: out_ += "</a>"; break;
      case TagKind::image: break;
      case TagKind::metadata_block: in_metadata_ = false; break;
    }
  }

  void event(const std::vector<Event>& events, std::size_t& i) {
    const Event& e = events[i];
    // Drops everything inside a metadata block except its end event, which has to get through to
    // clear the flag.
    if (in_metadata_ && !(e.kind == EventKind::end && e.tag.kind == TagKind::metadata_block)) return;
    switch (e.kind) {
      case EventKind::start: start(e, events, i); break;
      case EventKind::end: end(e.tag); break;
      case EventKind::text: escape_html(out_, e.text); break;
      case EventKind::code:
        out_ += "<code>";
        escape_html(out_, e.text);
        out_ += "</code>";
        break;
      case EventKind::inline_math:
        out_ += "<span class=\"math math-inline\">";
        escape_html(out_, e.text);
        out_ += "</span>";
        break;
      case EventKind::display_math:
        out_ += "<span class=\"math math-display\">";
        escape_html(out_, e.text);
        out_ += "</span>";
        break;
      case EventKind::html:
      case EventKind::inline_html:
        if (tagfilter_) filter_tags(out_, e.text);
        else out_ += e.text;
        break;
      case EventKind::footnote_reference: {
        out_ += "<sup class=\"footnote-reference\"><a href=\"#";
        escape_html(out_, e.text);
        out_ += fmt::format("\">{}</a></sup>", footnote_number(e.text));
        break;
      }
      case EventKind::soft_break: out_ += "\n"; break;
      case EventKind::hard_break: out_ += "<br />\n"; break;
      case EventKind::rule: cr(); out_ += "<hr />\n"; break;
      case EventKind::task_list_marker:
        out_ += e.checked ? "<input checked=\"\" disabled=\"\" type=\"checkbox\"> "
                          : "<input disabled=\"\" type=\"checkbox\"> ";
        break;
    }
  }

  Parser parser_;
  std::string out_;
  std::map<std::string, std::size_t> footnote_numbers_;
  std::vector<Alignment> alignments_;
  // Column of the current cell: set to 0 at each row start and advanced when a cell ends.
  std::size_t cell_ = 0;
  bool in_head_ = false;
  bool body_open_ = false;
  bool in_metadata_ = false;
  bool tagfilter_ = false;
};

}  // namespace

// A fresh Renderer per call, so footnote numbers start from 1 in every document.
std::string render_html(std::string_view source, Options options, bool tagfilter) {
  return Renderer(source, options, tagfilter).run();
}

std::string normalize_html(std::string_view html) {
  std::string s(html);
  auto replace_all = [&](std::string_view from, std::string_view to) {
    // Resumes after the inserted text, so a replacement that contains its own pattern can't loop
    // forever. `from` must not be empty.
    for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
      s.replace(p, from.size(), to);
  };
  replace_all("&quot;", "\"");
  replace_all("&#39;", "'");
  // Must run before the bare "/>" rule further down, which would otherwise leave the space behind.
  replace_all(" />", ">");
  replace_all("<tbody></tbody>", "");
  replace_all("<tbody>\n</tbody>", "");
  replace_all("<input disabled=\"\" type=\"checkbox\" checked=\"\"/>", "<input checked=\"\" disabled=\"\" type=\"checkbox\"> ");
  replace_all("<input type=\"checkbox\" disabled=\"\">", "<input disabled=\"\" type=\"checkbox\">");
  replace_all("<input type=\"checkbox\" checked=\"\" disabled=\"\">",
              "<input checked=\"\" disabled=\"\" type=\"checkbox\">");
  // Has to follow the checkbox rules above, since one of them adds this trailing space itself.
  replace_all("type=\"checkbox\"> ", "type=\"checkbox\">");
  replace_all("/>", ">");
  for (std::string_view a : {"left", "center", "right"})
    replace_all(fmt::format("style=\"text-align: {}\"", a), fmt::format("align=\"{}\"", a));
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Drops a newline that touches a tag on either side and keeps one between two text characters.
    // It looks at the source string, not the output, so of two newlines after a tag and before
    // text only the first goes.
    if (s[i] == '\n' && ((i > 0 && s[i - 1] == '>') || (i + 1 < s.size() && s[i + 1] == '<'))) continue;
    out.push_back(s[i]);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace markdown::test
