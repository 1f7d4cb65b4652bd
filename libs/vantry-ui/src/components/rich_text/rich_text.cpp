// The application's rich text: the kit chosen at render, and its image, video and embed handlers.
#include "vantry-ui/components/rich_text/rich_text.h"

#include <string>
#include <utility>

#include "davi/asset/image_source.h"
#include "davi/components/img.h"
#include "rich-text/convert.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/rich_text/kit_rich_text.h"
#include "vantry-ui/xinit.h"
#include "xfile/open_policy.h"
#include "xlog/log.h"

namespace vantry_ui::components::rich_text::rich_text::rich_text {

namespace {

constexpr xlog::Target kLog{"vantry_ui::components::rich_text::rich_text::rich_text"};

namespace rt = headless::components::rich_text;
using davi::app::App;
using davi::components::Div;
using davi::components::div;
using davi::element::AnyElement;
using davi::geometry::AbsoluteLength;
using davi::geometry::Length;
using davi::geometry::px;
using davi::geometry::rems;
using davi::window::Window;
using kit::RichTextComponent;
using theme::ThemeVariant;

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

// A link-looking line that opens `url` through the allow-list.
Div link_line(const char* id, xstd::SharedString text, xstd::SharedString url, App& app) {
  Div d = typography::link(app);
  d.interactivity.element_id = davi::window::ElementId::named_child(davi::window::ElementId::name(url),
                                                                    xstd::SharedString::from_static(id));
  d = std::move(d).on_click([url](const davi::components::ClickEvent&, Window& window, App& app) {
    typography::open_link(url.view(), app);
    window.stop_propagation();
  });
  d.push_child(davi::element::into_any_element(std::move(text)));
  return d;
}

RichTextComponent image_tag(const rt::RichTextMarkupItem& item, ThemeVariant kit, App& app) {
  const theme::Theme& t = theme::global_theme(app);
  const auto* tag = tag_of<::rich_text::ImageTag>(item);
  if (tag == nullptr) return RichTextComponent(div(), kit);
  kLog.debug("image_tag={}", debug_text(::rich_text::RichTextTag(*tag)));
  davi::components::img::Img image = davi::components::img::img(image_source(tag->url));
  const AbsoluteLength radius = px(t.block_radius(theme::RadiusSize::FromTheme, 0));
  if (is_user_content(tag->class_)) {
    image.style.size.height = Length(AbsoluteLength(rems(4)));
    image.style.corner_radii = {radius, radius, radius, radius};
    image.object_fit = davi::components::img::ObjectFit::Cover;
  } else {
    image.style.size.width = Length(davi::geometry::DefiniteLength::from_fraction(1));
    image.style.corner_radii = {radius, radius, radius, radius};
    image.object_fit = davi::components::img::ObjectFit::Contain;
  }
  Div d = div();
  d.style().refine(*tag->style);
  d.push_child(davi::element::into_any_element(std::move(image)));
  return RichTextComponent(std::move(d), kit);
}

RichTextComponent video_tag(const ::rich_text::VideoTag& tag, ThemeVariant kit, App& app) {
  if (kit == ThemeVariant::ShadowUI) {
    kLog.debug("video_tag={}", debug_text(::rich_text::RichTextTag(tag)));
  } else {
    std::string class_text = tag.class_ ? "Some(\"" + std::string(tag.class_->view()) + "\")" : "None";
    kLog.debug("video_tag url={} class={}", tag.url.view(), class_text);
  }
  if (is_user_content(tag.class_)) return RichTextComponent(div(), kit);
  // The player is not built yet: the video is offered as a link.
  return RichTextComponent(link_line("video", tag.title.value_or(tag.url), tag.url, app), kit);
}

RichTextComponent embed_tag(const ::rich_text::EmbedTag& tag, ThemeVariant kit, App& app) {
  Div chip = link_line("embed", tag.name.value_or(tag.url), tag.url, app);
  chip.style().refine(*tag.style);
  return RichTextComponent(std::move(chip), kit);
}

}  // namespace

bool is_user_content(const std::optional<xstd::SharedString>& class_attribute) {
  return class_attribute && class_attribute->view().find("user-content") != std::string_view::npos;
}

RichText::RichText(const char* id, xstd::SharedString markdown) : id_(id), markdown_(std::move(markdown)) {}

AnyElement RichText::render(Window& window, App& app) && {
  const ThemeVariant kit = theme::global_theme(app).variant;
  rt::RichTextProps<RichTextComponent> props;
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
  props = kit::complete_props(std::move(props), kit, theme::global_theme(app));
  rt::RichText<RichTextComponent> element(davi::window::ElementId::name(xstd::SharedString::from_static(id_)),
                                          std::move(props));
  if (renderer_) element = std::move(element).renderer(*renderer_);
  return std::move(element).render(window, app);
}

}  // namespace vantry_ui::components::rich_text::rich_text::rich_text
