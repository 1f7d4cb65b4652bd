// HTML of one Markdown HTML event → markup items. The HTML5 parser (gumbo) builds a whole
// document from the fragment, so elements left open are closed at the end of this event: an
// opening <div> and its closing tag in two events are two separate conversions.

#include <gumbo.h>

#include <string>

#include "rich-text/convert.h"
#include "xlog/log.h"

namespace rich_text {
namespace {

constexpr xlog::Target kLog{
    "headless::components::rich_text::rich_text::xmarkdown::xhtml::compute_html"};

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
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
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
        image.style.refine(style);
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
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
      gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()),
      [](GumboOutput* out) { gumbo_destroy_output(&kGumboDefaultOptions, out); });
  HtmlWalk walk(s, e, rich_text_utf8_ix);
  if (output) walk.walk(output->document);
  return std::move(walk.items);
}

}  // namespace rich_text
