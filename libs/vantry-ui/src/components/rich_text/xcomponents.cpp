// The media blocks of the application's rich text: images, videos and embedded files.
#include "vantry-ui/components/rich_text/xcomponents.h"

#include <string>
#include <utility>

#include "davi/app/open_file.h"
#include "davi/components/img.h"
#include "davi/components/svg.h"
#include "vantry-ui/components/video_player/video_player.h"
#include "xlog/log.h"

namespace vantry_ui::components::rich_text::rich_text::xcomponents {

namespace {

using davi::app::App;
using davi::components::ClickEvent;
using davi::components::div;
using davi::geometry::AbsoluteLength;
using davi::geometry::DefiniteLength;
using davi::geometry::Length;
using davi::geometry::px;
using davi::geometry::rems;
using davi::window::Window;

// Builds the elements that stand for media tags in rich text. The caller passes in a Div, which
// the image, assistant video and embed builders name after the tag's URL, style, and give a click
// listener that opens that URL. Assistant images and videos become blocks 200 to 400 px wide,
// while user images and embedded files become small chips made of a picture or icon and a one-line
// label. Images and assistant videos open on a double click, embedded files on any click.
Length abs_px(float v) { return Length(AbsoluteLength(px(v))); }
Length abs_rems(float v) { return Length(AbsoluteLength(rems(v))); }

// Giving the Div an id turns it into a StatefulElement, the type the builders below attach their
// click listeners to. The id comes from the URL alone.
davi::components::StatefulElement<Div> url_div(Div d, const xstd::SharedString& url) {
  return std::move(d).id(davi::window::ElementId::name(url));
}

// Double clicks made with the mouse open the URL; single clicks and keyboard clicks do nothing.
auto open_on_double_click(xstd::SharedString url) {
  // The listener runs long after the builder has returned, so it owns its copy of the URL.
  return [url = std::move(url)](const ClickEvent& event, Window&, App& app) {
    // The count must be exactly 2, so a click reported with a count of 3 is ignored too.
    if (event.is_keyboard() || event.click_count() != 2) return;
    (void)davi::app::open_file(url.view(), app);
  };
}

// No filter here, unlike open_on_double_click: a single click or a keyboard click is enough, which
// keeps embedded files reachable from the keyboard.
auto open_on_click(xstd::SharedString url) {
  return [url = std::move(url)](const ClickEvent&, Window&, App& app) { (void)davi::app::open_file(url.view(), app); };
}

// The 150 x 50 chip row, then the document's own refinement over it.
davi::components::StatefulElement<Div> chip_row(Div d, const xstd::SharedString& url,
                                               const davi::style::StyleRefinement& document, const theme::Theme& theme) {
  auto row = url_div(std::move(d), url)
                 .w(abs_px(150))
                 .h(abs_px(50))
                 .border(px(1))
                 .border_color(theme.muted_scale().step(5))
                 .rounded(rems(0.25f))
                 .p(DefiniteLength(rems(0.5f)))
                 .flex()
                 .flex_row()
                 .items_center()
                 .gap(DefiniteLength(rems(0.5f)));
  // Has to come after the defaults above. Applied earlier, the document's width or padding would
  // be overwritten by the chip's own values.
  row.style().refine(document);
  return row;
}

// One line of text, cut at the end with "…".
AnyElement chip_label(std::optional<xstd::SharedString> text) {
  // Both settings are needed for the cut: without nowrap a long text would go on to a second line
  // instead of running over the edge.
  Div label = div().overflow_hidden().whitespace_nowrap();
  label.style().text.text_overflow =
      davi::style::TextOverflow{davi::style::TextOverflow::Kind::Truncate, xstd::SharedString::from_static("…")};
  // A missing text still yields a label, only an empty one, so the chip has the same two children
  // either way.
  label.push_child(davi::element::into_any_element(text.value_or(xstd::SharedString())));
  return davi::element::into_any_element(std::move(label));
}

// Equal minimum and maximum sizes pin both sides, so the flex row can neither squeeze nor stretch
// the box. With a 16 px rem, a size of 2 gives 32 x 32 px.
void square(davi::style::StyleRefinement& s, float size_rems) {
  s.min_size.width = s.max_size.width = abs_rems(size_rems);
  s.min_size.height = s.max_size.height = abs_rems(size_rems);
}

}  // namespace

AnyElement assistant_image_div(Div d, const ::rich_text::ImageTag& tag, davi::asset::ImageSource source,
                               const theme::Theme& theme) {
  auto block = url_div(std::move(d), tag.url).min_w(abs_px(200)).max_w(abs_px(400)).overflow_hidden();
  // The radius is set while block is still whole, because the next statement moves it into the
  // clickable element.
  theme.apply_theme_radius(block.style());
  auto opener = std::move(block).on_click(open_on_double_click(tag.url));
  davi::components::img::Img image = davi::components::img::img(std::move(source));
  image.style().size = {Length(DefiniteLength::from_fraction(1)), Length(DefiniteLength::from_fraction(1))};
  // Contain shows the whole picture at its own proportions inside the block, where Cover would
  // crop it.
  image.object_fit = davi::components::img::ObjectFit::Contain;
  opener.push_child(davi::element::into_any_element(std::move(image)));
  return davi::element::into_any_element(std::move(opener));
}

AnyElement user_image_div(Div d, const ::rich_text::ImageTag& tag, davi::asset::ImageSource source,
                          const theme::Theme& theme) {
  auto chip = chip_row(std::move(d), tag.url, *tag.style, theme).on_click(open_on_double_click(tag.url));
  davi::components::img::Img thumb = davi::components::img::img(std::move(source));
  // Cover fills the small square and crops what sticks out, so thumbnails of wide and tall
  // pictures all come out the same size.
  thumb.object_fit = davi::components::img::ObjectFit::Cover;
  thumb.style().overflow = {davi::style::Overflow::Hidden, davi::style::Overflow::Hidden};
  const AbsoluteLength r(rems(0.125f));
  thumb.style().corner_radii = {r, r, r, r};
  // Minimum and maximum are both 2 rem, so the thumbnail keeps its size beside a long title.
  thumb.style().min_size = {abs_rems(2), abs_rems(2)};
  thumb.style().max_size = {abs_rems(2), abs_rems(2)};
  chip.push_child(davi::element::into_any_element(std::move(thumb)));
  chip.push_child(chip_label(tag.title));
  return davi::element::into_any_element(std::move(chip));
}

AnyElement assistant_video_div(Div d, const ::rich_text::VideoTag& tag, const theme::Theme& theme) {
  // A target of its own, named after the function, lets these messages be told apart from those of
  // other functions in the log.
  static constexpr xlog::Target kLog{"vantry_ui::components::rich_text::rich_text::xcomponents::assistant_video_div"};
  kLog.debug("video_url={}", tag.url.view());
  auto block = url_div(std::move(d), tag.url)
                   .min_w(abs_px(200))
                   .max_w(abs_px(400))
                   .min_h(abs_px(300))
                   .bg(davi::color::hsla(0, 0, 0, 1))
                   .overflow_hidden()
                   .flex()
                   .flex_col();
  theme.apply_theme_radius(block.style());
  auto opener = std::move(block).on_click(open_on_double_click(tag.url));
  video_player::VideoPlayer player = video_player::VideoPlayer::create(std::string(tag.url.view()));
  // This reference points into player, so the styling must be finished before player is moved into
  // the block below.
  davi::style::StyleRefinement& s = player.video_player_base_element();
  s.size.width = Length(DefiniteLength::from_fraction(1));
  s.size.height = Length(DefiniteLength::from_fraction(1));
  // The block's height is only a minimum, against which 100 % resolves to nothing: the player
  // grows into the column instead.
  s.flex_grow = 1.0f;
  opener.push_child(davi::element::into_any_element(std::move(player)));
  return davi::element::into_any_element(std::move(opener));
}

AnyElement user_video_div(Div d, const ::rich_text::VideoTag& tag) {
  static constexpr xlog::Target kLog{"vantry_ui::components::rich_text::rich_text::xcomponents::user_video_div"};
  kLog.debug("video_url={}", tag.url.view());
  return davi::element::into_any_element(std::move(d));
}

AnyElement embed_file_div(Div d, const ::rich_text::EmbedTag& tag, const theme::Theme& theme) {
  auto chip = chip_row(std::move(d), tag.url, *tag.style, theme).on_click(open_on_click(tag.url));
  Div icon_box = div()
                     .rounded(rems(0.125f))
                     .bg(davi::color::hsla(0, 1, 0.5f, 1))
                     .text_color(davi::color::hsla(0, 0, 1, 1))
                     .flex()
                     .flex_row()
                     .items_center()
                     .justify_center();
  // The box fills the chip's inner height exactly. With a 16 px rem, and border and padding
  // counted inside the 50 px, 50 - 2 x 1 - 2 x 8 leaves 32 px, which is 2 rem.
  square(icon_box.style(), 2);
  icon_box.style().align_content = davi::style::AlignContent::Center;
  davi::components::svg::Svg icon = davi::components::svg::svg().with_path("tabler-icons/file-type-pdf.svg");
  icon.style().size = {abs_rems(1.25f), abs_rems(1.25f)};  // an unsized icon takes no room
  icon_box.push_child(davi::element::into_any_element(std::move(icon)));
  chip.push_child(davi::element::into_any_element(std::move(icon_box)));
  chip.push_child(chip_label(tag.name));
  return davi::element::into_any_element(std::move(chip));
}

}  // namespace vantry_ui::components::rich_text::rich_text::xcomponents
