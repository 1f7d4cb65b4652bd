// The application's rich text: the kit chosen at render, and its image, video and embed handlers.
#include "vantry-ui/components/rich_text/rich_text.h"

#include <string>
#include <utility>

#include "davi/asset/image_source.h"
#include "davi/components/img.h"
#include "rich-text/convert.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/rich_text/kit_rich_text.h"
#include "vantry-ui/components/rich_text/xcomponents.h"
#include "vantry-ui/xinit.h"
#include "xfile/open_policy.h"
#include "xlog/log.h"

namespace vantry_ui::components::rich_text::rich_text::rich_text {

namespace {

// Turns markdown into an element through the headless rich text component, supplying its own
// handlers for images, videos and embedded files. RichText::render reads the theme variant once,
// captures it in the three handlers and lets the kit complete the props before drawing. A handler
// looks up the global theme when it is called, picks a user or assistant look from the tag's class
// where the two differ, and gets its block from xcomponents. The block comes back wrapped in a
// Div, since that is what the kit's component can hold.
constexpr xlog::Target kLog{"vantry_ui::components::rich_text::rich_text::rich_text"};

namespace rt = headless::components::rich_text;
using davi::app::App;
using davi::components::Div;
using davi::components::div;
using davi::element::AnyElement;
using davi::window::Window;
using kit::RichTextComponent;
using theme::ThemeVariant;

// Unwraps two nested variants: the item must hold a RichTextTag, and that tag must hold a Tag. A
// mismatch at either level gives null. The pointer refers into item, so it must not outlive it.
template <typename Tag>
const Tag* tag_of(const rt::RichTextMarkupItem& item) {
  const auto* tag = std::get_if<::rich_text::RichTextTag>(&item);
  return tag ? std::get_if<Tag>(tag) : nullptr;
}

// Content may name any address; only web addresses are fetched, the rest draw nothing.
davi::asset::ImageSource image_source(const xstd::SharedString& url) {
  const std::string_view u = url.view();
  if ((u.starts_with("http://") || u.starts_with("https://")) && xfile::is_openable_link(u))
    return davi::asset::ImageSource{davi::image::Resource::uri(url)};
  return davi::asset::placeholder_png_image();
}

std::string debug_text(const ::rich_text::RichTextTag& tag) {
  std::string out;
  ::rich_text::debug_fmt(out, tag);
  return out;
}

// The kit's component holds a Div: the block (a stateful element keyed by its URL) goes inside one.
RichTextComponent holding(AnyElement block, ThemeVariant kit) {
  Div holder = div();
  holder.push_child(std::move(block));
  return RichTextComponent(std::move(holder), kit);
}

// Unlike the video and embed handlers, this one receives the whole markup item, so it has to
// extract the image tag itself and answers with an empty Div when there is none.
RichTextComponent image_tag(const rt::RichTextMarkupItem& item, ThemeVariant kit, App& app) {
  const theme::Theme& t = theme::global_theme(app);
  const auto* tag = tag_of<::rich_text::ImageTag>(item);
  if (tag == nullptr) return RichTextComponent(div(), kit);
  davi::asset::ImageSource source = image_source(tag->url);
  // debug_text takes the variant, so a copy of the tag is wrapped in one just for the log line.
  kLog.debug("image_tag={}", debug_text(::rich_text::RichTextTag(*tag)));
  if (is_user_content(tag->class_)) return holding(xcomponents::user_image_div(div(), *tag, std::move(source), t), kit);
  return holding(xcomponents::assistant_image_div(div(), *tag, std::move(source), t), kit);
}

RichTextComponent video_tag(const ::rich_text::VideoTag& tag, ThemeVariant kit, App& app) {
  const theme::Theme& t = theme::global_theme(app);
  if (kit == ThemeVariant::ShadowUI) {
    kLog.debug("video_tag={}", debug_text(::rich_text::RichTextTag(tag)));
  } else {
    std::string class_text = tag.class_ ? "Some(\"" + std::string(tag.class_->view()) + "\")" : "None";
    kLog.debug("video_tag url={} class={}", tag.url.view(), class_text);
  }
  if (is_user_content(tag.class_)) return holding(xcomponents::user_video_div(div(), tag), kit);
  return holding(xcomponents::assistant_video_div(div(), tag, t), kit);
}

RichTextComponent embed_tag(const ::rich_text::EmbedTag& tag, ThemeVariant kit, App& app) {
  return holding(xcomponents::embed_file_div(div(), tag, theme::global_theme(app)), kit);
}

}  // namespace

// A missing class counts as assistant content. The test is a substring search, so "card
// user-content" matches as well as "user-content" alone.
bool is_user_content(const std::optional<xstd::SharedString>& class_attribute) {
  return class_attribute && class_attribute->view().find("user-content") != std::string_view::npos;
}

RichText::RichText(const char* id, xstd::SharedString markdown) : id_(id), markdown_(std::move(markdown)) {}

AnyElement RichText::render(Window& window, App& app) && {
  const ThemeVariant kit = theme::global_theme(app).variant;
  rt::RichTextProps<RichTextComponent> props;
  // The closure owns its own copy of the markdown, so it does not depend on this object, which
  // render consumes.
  props.markup = [markdown = markdown_] {
    ::rich_text::RichTextMarkup m;
    m.rich_text_markups = ::rich_text::markdown(markdown.view());
    m.text = markdown;
    return m;
  };
  props.selectable = true;
  props.image = [kit](const rt::RichTextMarkupItem& item, Window&, App& app) { return image_tag(item, kit, app); };
  props.video = [kit](const ::rich_text::VideoTag& tag, Window&, App& app) { return video_tag(tag, kit, app); };
  props.embed = [kit](const ::rich_text::EmbedTag& tag, Window&, App& app) { return embed_tag(tag, kit, app); };
  // Runs after the handlers are set, so the kit receives props that already contain them.
  props = kit::complete_props(std::move(props), kit, theme::global_theme(app));
  rt::RichText<RichTextComponent> element(davi::window::ElementId::name(xstd::SharedString::from_static(id_)),
                                          std::move(props));
  // The builder changes `element` in place: assigning its result back would move it onto itself.
  if (renderer_) (void)std::move(element).renderer(*renderer_);
  return std::move(element).render(window, app);
}

}  // namespace vantry_ui::components::rich_text::rich_text::rich_text
