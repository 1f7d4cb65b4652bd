// HTML of one Markdown HTML event → markup items. The HTML5 parser (gumbo) builds a whole
// document from the fragment, so elements left open are closed at the end of this event: an
// opening <div> and its closing tag in two events are two separate conversions.

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "rich-text/convert.h"
#include "xlog/log.h"

namespace rich_text {
namespace {

constexpr xlog::Target kLog{
    "headless::components::rich_text::rich_text::xmarkdown::xhtml::compute_html"};

// The HTML5 tree builder scans its stack of open elements for most tags, so its time grows with
// the square of the nesting depth. Outside text nesting thousands of elements deep would freeze
// the UI thread; since depth can only grow by start tags, an event is cut before its start tag
// number `max_html_start_tags` (void elements and self-closing tags aside). Real answers hold a
// handful of tags per HTML event.
constexpr std::size_t max_html_start_tags = 1024;

bool is_void_element(std::string_view name) {
  static constexpr std::string_view names[] = {"area", "base",  "br",    "col",  "embed",
                                                "hr",   "img",   "input", "link", "meta",
                                                "param", "source", "track", "wbr"};
  for (std::string_view v : names) {
    if (name.size() == v.size() &&
        std::equal(name.begin(), name.end(), v.begin(),
                   [](char a, char b) { return (a | 0x20) == b; })) {
      return true;
    }
  }
  return false;
}

// `html` up to the start tag that would exceed `max_html_start_tags`.
std::string_view within_start_tag_limit(std::string_view html) {
  std::size_t count = 0;
  for (std::size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i + 1)) {
    std::size_t j = i + 1;
    while (j < html.size() && std::isalnum(static_cast<unsigned char>(html[j]))) ++j;
    if (j == i + 1 || !std::isalpha(static_cast<unsigned char>(html[i + 1]))) continue;
    if (is_void_element(html.substr(i + 1, j - i - 1))) continue;
    const std::size_t close = html.find('>', j);
    if (close != std::string_view::npos && html[close - 1] == '/') continue;
    if (++count > max_html_start_tags) return html.substr(0, i);
  }
  return html;
}

// The value of the first attribute named `name`; an empty value is present and empty.
std::optional<SharedString> xattribute(const GumboVector& attributes, const char* name) {
  const GumboAttribute* attribute = gumbo_get_attribute(&attributes, name);
  if (attribute == nullptr) return std::nullopt;
  return SharedString::copy_of(attribute->value);
}

std::optional<std::string_view> view_of(const std::optional<SharedString>& text) {
  if (!text) return std::nullopt;
  return text->view();
}

StyleRefinement style_of_class(const std::optional<SharedString>& class_text) {
  StyleRefinement style;
  style.refine(xstyle_from_class(view_of(class_text)));
  return style;
}

class HtmlWalk {
 public:
  HtmlWalk(std::size_t s, std::size_t e, std::size_t& r) : s_(s), e_(e), r_(r) {}

  // Iterative: gumbo nests elements as deep as the input asks, and the input is outside text.
  void walk(const GumboNode* root) {
    struct Frame {
      const GumboNode* node;
      unsigned next_child = 0;
      bool entered = false;
    };
    std::vector<Frame> stack{{root}};
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const GumboNode* node = frame.node;
      const GumboVector* children = children_of(node);
      if (!frame.entered) {
        frame.entered = true;
        if (!enter(node)) {
          stack.pop_back();
          continue;
        }
      }
      if (children != nullptr && frame.next_child < children->length) {
        const auto* child = static_cast<const GumboNode*>(children->data[frame.next_child++]);
        stack.push_back({child});
        continue;
      }
      leave(node);
      stack.pop_back();
    }
  }

  std::vector<RichTextMarkupItem> items;

 private:
  RichTextIx start_ix() const { return {s_, r_}; }
  RichTextIx end_ix() const { return {e_, r_}; }

  static const GumboVector* children_of(const GumboNode* node) {
    if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
    // A template's contents are a document fragment of their own, not children to walk.
    if (node->type == GUMBO_NODE_ELEMENT) {
      // Media elements are leaves here: their children (sources, fallbacks) are not walked.
      switch (node->v.element.tag) {
        case GUMBO_TAG_IMG:
        case GUMBO_TAG_EMBED:
        case GUMBO_TAG_VIDEO:
        case GUMBO_TAG_AUDIO: return nullptr;
        default: return &node->v.element.children;
      }
    }
    return nullptr;
  }

  // Adds the node's start items; false when nothing more is to be done for it.
  bool enter(const GumboNode* node) {
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE: text(node->v.text.text); return false;
      case GUMBO_NODE_COMMENT: return false;
      case GUMBO_NODE_DOCUMENT: return true;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: break;
    }
    const GumboElement& element = node->v.element;
    const GumboVector& attributes = element.attributes;
    switch (element.tag) {
      case GUMBO_TAG_IMG: {
        auto src = xattribute(attributes, "src");
        if (!src) return false;
        ImageTag image;
        image.url = std::move(*src);
        image.title = xattribute(attributes, "title");
        image.alt_text = xattribute(attributes, "alt");
        image.rich_text_ix = start_ix();
        image.class_ = xattribute(attributes, "class");
        if (image.class_) image.object_fit = xobject_fit_from_class(*image.class_);
        StyleRefinement style = xstyle_from_class(view_of(image.class_));
        if (auto width = parse_length_attribute(view_of(xattribute(attributes, "width")))) {
          style.size.width = *width;
        }
        if (auto height = parse_length_attribute(view_of(xattribute(attributes, "height")))) {
          style.size.height = *height;
        }
        image.style->refine(style);
        items.emplace_back(RichTextTag{std::move(image)});
        items.emplace_back(RichTextTagEnd{ImageTagEnd{end_ix()}});
        return false;
      }
      case GUMBO_TAG_DIV:
        items.emplace_back(
            RichTextTag{DivTag{start_ix(), style_of_class(xattribute(attributes, "class")), {}}});
        return true;
      case GUMBO_TAG_EMBED: {
        auto src = xattribute(attributes, "src");
        if (!src) return false;
        EmbedTag embed;
        embed.rich_text_ix = start_ix();
        embed.url = std::move(*src);
        embed.name = xattribute(attributes, "name");
        embed.mine_type = xattribute(attributes, "type");
        embed.style = style_of_class(xattribute(attributes, "class"));
        items.emplace_back(RichTextTag{std::move(embed)});
        items.emplace_back(RichTextTagEnd{EmbedTagEnd{end_ix()}});
        return false;
      }
      case GUMBO_TAG_VIDEO: {
        auto src = xattribute(attributes, "src");
        if (!src) return false;
        VideoTag video;
        video.url = std::move(*src);
        video.title = xattribute(attributes, "title");
        video.rich_text_ix = start_ix();
        video.class_ = xattribute(attributes, "class");
        video.style = style_of_class(video.class_);
        items.emplace_back(RichTextTag{std::move(video)});
        items.emplace_back(RichTextTagEnd{VideoTagEnd{end_ix()}});
        return false;
      }
      case GUMBO_TAG_AUDIO:
        items.emplace_back(RichTextTag{AudioTag{{}, start_ix()}});
        items.emplace_back(RichTextTagEnd{AudioTagEnd{end_ix()}});
        return false;
      default: return true;
    }
  }

  void leave(const GumboNode* node) {
    if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_DIV) {
      items.emplace_back(RichTextTagEnd{DivTagEnd{end_ix()}});
    }
  }

  void text(std::string_view contents) {
    kLog.debug("contents={}", contents);
    if (contents == "\n") {
      ++r_;
      return;
    }
    // HTML text is not shown: an empty placeholder paragraph stands for it.
    const RichTextIx zero{};
    items.emplace_back(RichTextTag{ParagraphTag{{zero, zero}}});
    items.emplace_back(Text{{zero, zero}});
    items.emplace_back(RichTextTagEnd{ParagraphTagEnd{zero}});
  }

  std::size_t s_, e_;
  std::size_t& r_;
};

}  // namespace

std::vector<RichTextMarkupItem> compute_html(std::string_view html, std::size_t s, std::size_t e,
                                             std::size_t& rich_text_utf8_ix) {
  kLog.debug("html={}, utf8_range={}..{}", html, s, e);
  html = within_start_tag_limit(html);
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
      gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()),
      [](GumboOutput* out) { gumbo_destroy_output(&kGumboDefaultOptions, out); });
  HtmlWalk walk(s, e, rich_text_utf8_ix);
  if (output) walk.walk(output->document);
  return std::move(walk.items);
}

}  // namespace rich_text
