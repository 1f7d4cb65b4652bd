/*
 * Checks how one HTML event becomes markup items, and how the helpers read its classes and length
 * attributes. `compute_html` takes the HTML, the event's source range and the running rich text
 * length, which it advances by reference; its items are compared as debug text. The style and
 * length tests compare debug strings too, so a field that an expected style leaves out must be
 * unset.
 */
#include <gtest/gtest.h>

#include "davi/text_form.h"
#include "expect.h"
#include "rich-text/convert.h"

namespace {

using rich_text_test::lines_of;

struct HtmlCase {
  const char* name;
  // Its length plays no part in the expected positions, which come from the range passed in:
  // `<div>` is five bytes long, yet its end item stands at 20.
  const char* html;
  const char* items;          // one debug form a line
  // A lone line feed raises it to 8; a placeholder paragraph, as for `hi` or two line feeds,
  // leaves it at 7.
  std::size_t rich_text_after;  // the running length, 7 before
};

// Every case is converted as an HTML event at source bytes 10..20 with 7 rich text bytes before.
const HtmlCase kHtmlCases[] = {
    {"a div: flex, gap and the padding inside gap-2, radii; children walked inside",
     R"(<div class="flex gap-2 rounded-lg"><p>hi</p></div>)",
     R"(Tag(Div(DivTag { rich_text_ix: (10, 7), style: StyleRefinement { display: Some(Flex), padding: EdgesRefinement { top: Some(0.5rem), right: Some(0.5rem), bottom: Some(0.5rem), left: Some(0.5rem) }, gap: SizeRefinement { width: Some(0.5rem), height: Some(0.5rem) }, corner_radii: CornersRefinement { top_left: Some(0.5rem), top_right: Some(0.5rem), bottom_right: Some(0.5rem), bottom_left: Some(0.5rem) }, .. }, class: None }))
Tag(Paragraph(ParagraphTag { rich_text_range: (0, 0)..(0, 0) }))
Text(Text { rich_text_range: (0, 0)..(0, 0) })
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (0, 0) }))
TagEnd(Div(DivTagEnd { rich_text_ix: (20, 7) }))
)",
     7},
    {"an image: the width attribute beats the size class, an unparsable height is ignored",
     R"(<img src="a.png" width="50%" height="auto" class="w-[200px] h-[10rem]">)",
     R"(Tag(Image(ImageTag { url: "a.png", title: None, alt_text: None, rich_text_ix: (10, 7), style: StyleRefinement { size: SizeRefinement { width: Some(50%), height: Some(10rem) }, .. }, object_fit: None, class: Some("w-[200px] h-[10rem]") }))
TagEnd(Image(ImageTagEnd { rich_text_ix: (20, 7) }))
)",
     7},
    {"an image: object fit, radii, min and max sizes; an empty alt is present",
     R"(<img src="a.png" class="object-cover rounded-md max-w-[640px] min-h-[2.5rem]" alt="" title="t">)",
     R"(Tag(Image(ImageTag { url: "a.png", title: Some("t"), alt_text: Some(""), rich_text_ix: (10, 7), style: StyleRefinement { min_size: SizeRefinement { height: Some(2.5rem), .. }, max_size: SizeRefinement { width: Some(640px), .. }, corner_radii: CornersRefinement { top_left: Some(0.25rem), top_right: Some(0.25rem), bottom_right: Some(0.25rem), bottom_left: Some(0.25rem) }, .. }, object_fit: Cover, class: Some("object-cover rounded-md max-w-[640px] min-h-[2.5rem]") }))
TagEnd(Image(ImageTagEnd { rich_text_ix: (20, 7) }))
)",
     7},
    {"an img or a video without src adds nothing", R"(<img alt="x"><video title="v"></video>)",
     "", 7},
    {"audio: no tracks, its sources not walked", R"(<audio><source src="a.mp3"></audio>)",
     R"(Tag(Audio(AudioTag { tracks: [], rich_text_ix: (10, 7) }))
TagEnd(Audio(AudioTagEnd { rich_text_ix: (20, 7) }))
)",
     7},
    {"a video: its text not walked; gap-9 sets nothing, p-3 a padding",
     R"(<video src="v.mp4" class="relative p-3 border-2 items-baseline gap-9">x</video>)",
     R"(Tag(Video(VideoTag { url: "v.mp4", title: None, rich_text_ix: (10, 7), style: StyleRefinement { position: Some(Relative), padding: EdgesRefinement { top: Some(0.75rem), right: Some(0.75rem), bottom: Some(0.75rem), left: Some(0.75rem) }, border_widths: EdgesRefinement { top: Some(2px), right: Some(2px), bottom: Some(2px), left: Some(2px) }, align_items: Some(Baseline), .. }, class: Some("relative p-3 border-2 items-baseline gap-9") }))
TagEnd(Video(VideoTagEnd { rich_text_ix: (20, 7) }))
)",
     7},
    {"an embed", R"(<embed src="e.swf" name="n" type="application/x" class="absolute grid">)",
     R"(Tag(Embed(EmbedTag { rich_text_ix: (10, 7), url: "e.swf", name: Some("n"), mine_type: Some("application/x"), style: StyleRefinement { display: Some(Grid), position: Some(Absolute), .. } }))
TagEnd(Embed(EmbedTagEnd { rich_text_ix: (20, 7) }))
)",
     7},
    {"a lone newline text only advances the length", "<p>\n</p>", "", 8},
    {"two newlines make a placeholder paragraph", "<p>\n\n</p>",
     R"(Tag(Paragraph(ParagraphTag { rich_text_range: (0, 0)..(0, 0) }))
Text(Text { rich_text_range: (0, 0)..(0, 0) })
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (0, 0) }))
)",
     7},
    {"an open div is closed at the end of its event", "<div>",
     R"(Tag(Div(DivTag { rich_text_ix: (10, 7), style: StyleRefinement { .. }, class: None }))
TagEnd(Div(DivTagEnd { rich_text_ix: (20, 7) }))
)",
     7},
    {"a closing tag alone, comments and doctypes add nothing", "</div><!-- c --><!doctype html>",
     "", 7},
    {"a template's contents are not its children", R"(<template><img src="a.png"></template>)", "",
     7},
};

TEST(ComputeHtml, ConvertsElementsToTheirItems) {
  for (const HtmlCase& c : kHtmlCases) {
    SCOPED_TRACE(c.name);
    // Set anew for each row, since the call changes it: the 8 left by the lone newline row would
    // shift every position expected after it.
    std::size_t rich_text_utf8_ix = 7;
    // This call must come before the next check, which reads the length it leaves behind.
    EXPECT_EQ(lines_of(rich_text::compute_html(c.html, 10, 20, rich_text_utf8_ix)), c.items);
    EXPECT_EQ(rich_text_utf8_ix, c.rich_text_after);
  }
}

TEST(ComputeHtml, AnEventIsCutBeforeItsStartTagNumber1025) {
  // The tree builder's time grows with the square of the depth: nesting is bounded by start tags.
  std::string html;
  for (int i = 0; i < 3000; ++i) html += "<div><br><img src=x />";
  std::size_t r = 0;
  const auto items = rich_text::compute_html(html, 0, html.size(), r);
  std::size_t divs = 0;
  for (const auto& item : items) {
    const auto* tag = std::get_if<rich_text::RichTextTag>(&item);
    // End items are another alternative of the item variant, so each div is counted once.
    if (tag != nullptr && std::holds_alternative<rich_text::DivTag>(*tag)) ++divs;
  }
  // The `br` and `img` tags hold no children and do not use up the bound. If they did, 1024 tags
  // would be 341 whole rounds plus one more div, and the count would be 342.
  EXPECT_EQ(divs, 1024u);
}

TEST(ClassStyle, LaterMatchesOverrideEarlierOnesWithinAPass) {
  struct Row {
    const char* classes;
    const char* style;
  };
  // Some rows pin down what partial matches do: `border-10` gives 1px on all four sides, and
  // `h-[5em]` sets no height although the width beside it is taken. A single padding, border or
  // radius class fills all four edges or corners.
  const Row rows[] = {
      {"flex block", "StyleRefinement { display: Some(Block), .. }"},
      {"p-1 p-4", "StyleRefinement { padding: EdgesRefinement { top: Some(1rem), right: Some(1rem), "
                  "bottom: Some(1rem), left: Some(1rem) }, .. }"},
      {"border-10", "StyleRefinement { border_widths: EdgesRefinement { top: Some(1px), right: "
                    "Some(1px), bottom: Some(1px), left: Some(1px) }, .. }"},
      {"w-[10px] w-[2rem] h-[5em]",
       "StyleRefinement { size: SizeRefinement { width: Some(2rem), .. }, .. }"},
      {"items-start items-end", "StyleRefinement { align_items: Some(FlexEnd), .. }"},
      {"rounded-sm rounded-xl",
       "StyleRefinement { corner_radii: CornersRefinement { top_left: Some(0.75rem), top_right: "
       "Some(0.75rem), bottom_right: Some(0.75rem), bottom_left: Some(0.75rem) }, .. }"},
      {"", "StyleRefinement { .. }"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.classes);
    EXPECT_EQ(davi::debug_string(rich_text::xstyle_from_class(row.classes)), row.style);
  }
  // Tested apart from the table because a row holds a plain pointer, which cannot express an
  // absent class. Absent and empty both give a style with nothing set.
  EXPECT_EQ(davi::debug_string(rich_text::xstyle_from_class(std::nullopt)),
            "StyleRefinement { .. }");
}

TEST(ClassStyle, ObjectFitIsTheFirstWholeObjectClass) {
  using rich_text::ObjectFit;
  // Here the first match wins, unlike in the style helper: `object-fill object-cover` gives Fill.
  // `myobject-cover` checks the boundary before the class and `object-covers` the one after it.
  // None is the answer both for `object-none` and for no match, so a caller cannot tell these
  // apart.
  const std::pair<const char*, ObjectFit> rows[] = {
      {"object-contain", ObjectFit::Contain},  {"x object-fill object-cover", ObjectFit::Fill},
      {"object-scale-down", ObjectFit::ScaleDown}, {"object-none", ObjectFit::None},
      {"myobject-cover", ObjectFit::None},     {"object-covers", ObjectFit::None},
      {"rounded", ObjectFit::None},
  };
  for (const auto& [classes, fit] : rows) {
    SCOPED_TRACE(classes);
    EXPECT_EQ(rich_text::xobject_fit_from_class(classes), fit);
  }
}

TEST(LengthAttribute, PercentagesArFractionsAndEverythingElsePixels) {
  // Repeated units are dropped, so `96pxpx` reads as `96px`, and a bare number counts as pixels. A
  // leading space, a unit without a number and `inf` give no length. The same result for `auto` is
  // why the image row above keeps the height from its class.
  const std::pair<std::optional<std::string_view>, const char*> rows[] = {
      {"96px", "Some(96px)"}, {"96", "Some(96px)"},   {"96pxpx", "Some(96px)"},
      {"50%", "Some(50%)"},   {"50%%", "Some(50%)"},  {"1.5", "Some(1.5px)"},
      {"auto", "None"},       {" 5", "None"},         {"", "None"},
      {"%", "None"},          {"inf", "None"},        {std::nullopt, "None"},
  };
  for (const auto& [value, length] : rows) {
    SCOPED_TRACE(value.value_or("(absent)"));
    EXPECT_EQ(davi::debug_string(rich_text::parse_length_attribute(value)), length);
  }
}

}  // namespace
