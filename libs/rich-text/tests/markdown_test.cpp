/*
 * Converts small Markdown texts and compares the whole resulting list, in debug form, with a
 * written expectation. The list is flat: a block or span with content is a start item, the content
 * and an end item, so the order of lines carries the nesting. A position such as (7, 3) pairs a
 * byte offset in the Markdown with one in the rich text; markup moves the first number and leaves
 * the second. Each row is converted on its own, so both numbers count from 0 and can be worked out
 * by hand from the row's text.
 */
#include <gtest/gtest.h>

#include "expect.h"
#include "rich-text/convert.h"

namespace {

using rich_text_test::lines_of;

// In the row `a **b** c`, nine source bytes give five of rich text. The first text covers (0,
// 0)..(2, 2). The strong span starts at (2, 2); its two asterisks move the source alone, so its
// text is (4, 2)..(5, 3). Two more asterisks end the span at (7, 3), and the last text runs to (9,
// 5). A Text item thus advances both numbers equally, while a change of markup in a row shifts the
// first number of everything after it.
struct Case {
  // Shown by the scoped trace when a comparison fails, so it states the rule its row pins down.
  const char* name;
  // A final line feed changes the expected positions. A paragraph's source end is one less than
  // the end of its source range: `hello` has 5 bytes and no line feed and ends at 4, while `ok` in
  // the block HTML row takes bytes 45 to 48 with its line feed and ends at 47. The range of a list
  // or quote is not reduced: the task list of 22 bytes ends at 22.
  const char* markdown;
  // Compared byte for byte. In the raw strings the first item directly follows the opening
  // parenthesis, and the closing one stands on its own line, which supplies the line feed that
  // `lines_of` writes after the last item. A line break at the start would become part of the
  // expectation. An item containing a closing parenthesis followed by a quote would end the
  // literal early and needs a custom delimiter.
  const char* items;  // one debug form a line
};

// The running length also grows at some boundaries. The end of a paragraph adds one byte after it,
// and so does the end of a list item: in the loose list the first paragraph ends at 3, its item at
// 4, and the next item starts at 5. The tight task list has no paragraphs, so its first item ends
// at 4 and the second starts at 5. A soft or hard break adds one byte. Table cells, images and
// math add nothing of their own: the table's four one-byte cells run from 0 to 4.
const Case kCases[] = {
    {"empty text", "", ""},
    {"a paragraph of five bytes", "hello",
     R"(Tag(Paragraph(ParagraphTag { rich_text_range: (0, 0)..(4, 5) }))
Text(Text { rich_text_range: (0, 0)..(5, 5) })
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (4, 5) }))
)"},
    {"a strong word between words", "a **b** c",
     R"(Tag(Paragraph(ParagraphTag { rich_text_range: (0, 0)..(8, 5) }))
Text(Text { rich_text_range: (0, 0)..(2, 2) })
Span(Strong(StrongSpan { rich_text_range: (2, 2)..(7, 3) }))
Text(Text { rich_text_range: (4, 2)..(5, 3) })
SpanEnd(Strong(StrongSpanEnd { rich_text_ix: (7, 3) }))
Text(Text { rich_text_range: (7, 3)..(9, 5) })
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (8, 5) }))
)"},
    {"a bare URL between words, trailing comma left out", "see https://x.com/a, ok",
     R"(Tag(Paragraph(ParagraphTag { rich_text_range: (0, 0)..(22, 23) }))
Text(Text { rich_text_range: (0, 0)..(4, 4) })
Span(Link(LinkSpan { url: "https://x.com/a", title: None, element_id: Integer(4), rich_text_range: (4, 4)..(19, 19), utf8_range: 4..19 }))
Text(Text { rich_text_range: (4, 4)..(19, 19) })
SpanEnd(Link(LinkSpanEnd { rich_text_ix: (19, 19) }))
Text(Text { rich_text_range: (19, 19)..(23, 23) })
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (22, 23) }))
)"},
    {"an e-mail address; no link without a dot, a scheme or a body",
     "mail me@example.com or x@y, 1abc://no http://",
     R"(Tag(Paragraph(ParagraphTag { rich_text_range: (0, 0)..(44, 45) }))
Text(Text { rich_text_range: (0, 0)..(5, 5) })
Span(Link(LinkSpan { url: "me@example.com", title: None, element_id: Integer(5), rich_text_range: (5, 5)..(19, 19), utf8_range: 5..19 }))
Text(Text { rich_text_range: (5, 5)..(19, 19) })
SpanEnd(Link(LinkSpanEnd { rich_text_ix: (19, 19) }))
Text(Text { rich_text_range: (19, 19)..(45, 45) })
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (44, 45) }))
)"},
    {"a bare URL inside a link's text nests in it; the title is dropped",
     R"([see https://a.io x](https://b.io "T"))",
     R"(Tag(Paragraph(ParagraphTag { rich_text_range: (0, 0)..(37, 18) }))
Span(Link(LinkSpan { url: "https://b.io", title: None, element_id: Integer(0), rich_text_range: (0, 0)..(38, 18), utf8_range: 1..19 }))
Text(Text { rich_text_range: (1, 0)..(5, 4) })
Span(Link(LinkSpan { url: "https://a.io", title: None, element_id: Integer(5), rich_text_range: (5, 4)..(17, 16), utf8_range: 5..17 }))
Text(Text { rich_text_range: (5, 4)..(17, 16) })
SpanEnd(Link(LinkSpanEnd { rich_text_ix: (17, 16) }))
Text(Text { rich_text_range: (17, 16)..(19, 18) })
SpanEnd(Link(LinkSpanEnd { rich_text_ix: (38, 18) }))
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (37, 18) }))
)"},
    {"an image's word is its alt text and takes no rich text", R"(![word](u.png "T") after)",
     R"(Tag(Paragraph(ParagraphTag { rich_text_range: (0, 0)..(23, 6) }))
Tag(Image(ImageTag { url: "u.png", title: Some("T"), alt_text: Some("word"), rich_text_ix: (0, 0), style: StyleRefinement { .. }, object_fit: None, class: None }))
TagEnd(Image(ImageTagEnd { rich_text_ix: (18, 0) }))
Text(Text { rich_text_range: (18, 0)..(24, 6) })
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (23, 6) }))
)"},
    {"two backticks: one delimiter byte stripped at each end", "``a`b``",
     R"(Tag(Paragraph(ParagraphTag { rich_text_range: (0, 0)..(6, 5) }))
Span(Code(CodeSpan { rich_text_range: (1, 0)..(6, 5) }))
Text(Text { rich_text_range: (1, 0)..(6, 5) })
SpanEnd(Code(CodeSpanEnd { rich_text_ix: (6, 5) }))
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (6, 5) }))
)"},
    {"code blocks: info text whole, empty, absent; no Text items",
     "```rust ignore\nfn x\n```\n\n```\ny\n```\n\n    ind\n",
     R"(Tag(CodeBlock(CodeBlockTag { syntax_name: Some("rust ignore"), rich_text_ix: (0, 0), text_rich_text_range: (15, 0)..(20, 5), span_layout: SpanLayout }))
TagEnd(CodeBlock(CodeBlockTagEnd))
Tag(CodeBlock(CodeBlockTag { syntax_name: Some(""), rich_text_ix: (25, 5), text_rich_text_range: (29, 5)..(31, 7), span_layout: SpanLayout }))
TagEnd(CodeBlock(CodeBlockTagEnd))
Tag(CodeBlock(CodeBlockTag { syntax_name: None, rich_text_ix: (40, 7), text_rich_text_range: (40, 7)..(44, 11), span_layout: SpanLayout }))
TagEnd(CodeBlock(CodeBlockTagEnd))
)"},
    {"nested quotes: only the inner start gets its end", "> > a",
     R"(Tag(Blockquote(BlockquoteTag { rich_text_range: (0, 0)..(0, 0) }))
Tag(Blockquote(BlockquoteTag { rich_text_range: (2, 0)..(5, 2) }))
Tag(Paragraph(ParagraphTag { rich_text_range: (4, 0)..(4, 1) }))
Text(Text { rich_text_range: (4, 0)..(5, 1) })
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (4, 1) }))
TagEnd(Blockquote(BlockquoteTagEnd))
TagEnd(Blockquote(BlockquoteTagEnd))
)"},
    {"an item ending after its nested list takes the list's end", "- a\n  - b\n",
     R"(Tag(List(ListTag { list_level: 0, start_ix: None, rich_text_range: (0, 0)..(0, 0) }))
Tag(ListItem(ListItemTag { rich_text_ix: (0, 0) }))
Text(Text { rich_text_range: (2, 0)..(3, 1) })
Tag(List(ListTag { list_level: 1, start_ix: None, rich_text_range: (6, 1)..(10, 3) }))
Tag(ListItem(ListItemTag { rich_text_ix: (6, 1) }))
Text(Text { rich_text_range: (8, 1)..(9, 2) })
TagEnd(ListItem(ListItemTagEnd { rich_text_ix: (9, 2) }))
TagEnd(List(ListTagEnd { rich_text_ix: (9, 2) }))
TagEnd(ListItem(ListItemTagEnd { rich_text_ix: (9, 2) }))
TagEnd(List(ListTagEnd { rich_text_ix: (9, 2) }))
)"},
    {"a loose ordered list: paragraphs inside items, one byte per end",
     "1. one\n2. two\n\n   para\n",
     R"(Tag(List(ListTag { list_level: 0, start_ix: Some(1), rich_text_range: (0, 0)..(23, 15) }))
Tag(ListItem(ListItemTag { rich_text_ix: (0, 0) }))
Tag(Paragraph(ParagraphTag { rich_text_range: (3, 0)..(6, 3) }))
Text(Text { rich_text_range: (3, 0)..(6, 3) })
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (6, 3) }))
TagEnd(ListItem(ListItemTagEnd { rich_text_ix: (6, 4) }))
Tag(ListItem(ListItemTag { rich_text_ix: (7, 5) }))
Tag(Paragraph(ParagraphTag { rich_text_range: (10, 5)..(13, 8) }))
Text(Text { rich_text_range: (10, 5)..(13, 8) })
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (13, 8) }))
Tag(Paragraph(ParagraphTag { rich_text_range: (18, 9)..(22, 13) }))
Text(Text { rich_text_range: (18, 9)..(22, 13) })
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (22, 13) }))
TagEnd(ListItem(ListItemTagEnd { rich_text_ix: (22, 14) }))
TagEnd(List(ListTagEnd { rich_text_ix: (22, 14) }))
)"},
    {"task markers take no rich text", "- [x] done\n- [ ] todo\n",
     R"(Tag(List(ListTag { list_level: 0, start_ix: None, rich_text_range: (0, 0)..(22, 10) }))
Tag(ListItem(ListItemTag { rich_text_ix: (0, 0) }))
TaskListMarker(true)
Text(Text { rich_text_range: (6, 0)..(10, 4) })
TagEnd(ListItem(ListItemTagEnd { rich_text_ix: (10, 4) }))
Tag(ListItem(ListItemTag { rich_text_ix: (11, 5) }))
TaskListMarker(false)
Text(Text { rich_text_range: (17, 5)..(21, 9) })
TagEnd(ListItem(ListItemTagEnd { rich_text_ix: (21, 9) }))
TagEnd(List(ListTagEnd { rich_text_ix: (21, 9) }))
)"},
    {"a table: counters, alignments, row count", "|a|b|\n|-|:-:|\n|1|2|\n",
     R"(Tag(Table(TableTag { column_alignments: [None, Center], row_count: 1, rich_text_ix: (0, 0) }))
Tag(TableHead(TableHeadTag { rich_text_range: (0, 0)..(6, 2), head_ix: 0 }))
Tag(TableCell(TableCellTag { rich_text_range: (1, 0)..(2, 1), row_ix: 0, column_ix: 0 }))
Text(Text { rich_text_range: (1, 0)..(2, 1) })
TagEnd(TableCell(TableCellTagEnd { rich_text_ix: (2, 1) }))
Tag(TableCell(TableCellTag { rich_text_range: (3, 1)..(4, 2), row_ix: 0, column_ix: 1 }))
Text(Text { rich_text_range: (3, 1)..(4, 2) })
TagEnd(TableCell(TableCellTagEnd { rich_text_ix: (4, 2) }))
TagEnd(TableHead(TableHeadTagEnd { rich_text_ix: (6, 2) }))
Tag(TableRow(TableRowTag { rich_text_range: (14, 2)..(20, 4), row_ix: 0 }))
Tag(TableCell(TableCellTag { rich_text_range: (15, 2)..(16, 3), row_ix: 0, column_ix: 0 }))
Text(Text { rich_text_range: (15, 2)..(16, 3) })
TagEnd(TableCell(TableCellTagEnd { rich_text_ix: (16, 3) }))
Tag(TableCell(TableCellTag { rich_text_range: (17, 3)..(18, 4), row_ix: 0, column_ix: 1 }))
Text(Text { rich_text_range: (17, 3)..(18, 4) })
TagEnd(TableCell(TableCellTagEnd { rich_text_ix: (18, 4) }))
TagEnd(TableRow(TableRowTagEnd { rich_text_ix: (20, 4) }))
TagEnd(Table(TableTagEnd { rich_text_ix: (20, 4) }))
)"},
    {"math takes no rich text", "$x$ and $$y$$",
     R"(Tag(Paragraph(ParagraphTag { rich_text_range: (0, 0)..(12, 5) }))
InlineMath("x")
Text(Text { rich_text_range: (3, 0)..(8, 5) })
DisplayMath("y")
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (12, 5) }))
)"},
    {"footnotes: the reference keeps no label, the definition does", "x[^1]\n\n[^1]: note\n",
     R"(Tag(Paragraph(ParagraphTag { rich_text_range: (0, 0)..(5, 1) }))
Text(Text { rich_text_range: (0, 0)..(1, 1) })
FootnoteReference
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (5, 1) }))
Tag(FootnoteDefinition("1"))
Tag(Paragraph(ParagraphTag { rich_text_range: (13, 2)..(17, 6) }))
Text(Text { rich_text_range: (13, 2)..(17, 6) })
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (17, 6) }))
TagEnd(FootnoteDefinition)
)"},
    {"front matter is text with its links found", "---\ntitle: https://a.io\n---\n",
     R"(Tag(MetadataBlock(YamlStyle))
Text(Text { rich_text_range: (4, 0)..(11, 7) })
Span(Link(LinkSpan { url: "https://a.io", title: None, element_id: Integer(11), rich_text_range: (11, 7)..(23, 19), utf8_range: 11..23 }))
Text(Text { rich_text_range: (11, 7)..(23, 19) })
SpanEnd(Link(LinkSpanEnd { rich_text_ix: (23, 19) }))
Text(Text { rich_text_range: (23, 19)..(24, 20) })
TagEnd(MetadataBlock(YamlStyle))
)"},
    {"plus-delimited front matter", "+++\na = 1\n+++\n",
     R"(Tag(MetadataBlock(PlusesStyle))
Text(Text { rich_text_range: (4, 0)..(10, 6) })
TagEnd(MetadataBlock(PlusesStyle))
)"},
    {"a heading keeps only its level and range", "# T {#id .c}",
     R"(Tag(Heading(HeadingTag { heading_level: 1, rich_text_range: (0, 0)..(11, 1) }))
Text(Text { rich_text_range: (2, 0)..(3, 1) })
TagEnd(Heading(HeadingTagEnd { rich_text_ix: (11, 1) }))
)"},
    {"an alert drops its kind", "> [!NOTE]\n> hi\n",
     R"(Tag(Blockquote(BlockquoteTag { rich_text_range: (0, 0)..(15, 3) }))
Tag(Paragraph(ParagraphTag { rich_text_range: (12, 0)..(14, 2) }))
Text(Text { rich_text_range: (12, 0)..(14, 2) })
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (14, 2) }))
TagEnd(Blockquote(BlockquoteTagEnd))
)"},
    {"an entity is shown as written", "&amp; x",
     R"(Tag(Paragraph(ParagraphTag { rich_text_range: (0, 0)..(6, 7) }))
Text(Text { rich_text_range: (0, 0)..(5, 5) })
Text(Text { rich_text_range: (5, 5)..(7, 7) })
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (6, 7) }))
)"},
    {"breaks and a rule take one byte each", "a\nb  \nc\n\n***\n",
     R"(Tag(Paragraph(ParagraphTag { rich_text_range: (0, 0)..(7, 5) }))
Text(Text { rich_text_range: (0, 0)..(1, 1) })
SoftBreak((1, 1))
Text(Text { rich_text_range: (2, 2)..(3, 3) })
HardBreak((3, 3))
Text(Text { rich_text_range: (6, 4)..(7, 5) })
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (7, 5) }))
Rule((9, 6)..(12, 6))
)"},
    {"a definition list", "term\n: def\n",
     R"(Tag(DefinitionList)
Tag(DefinitionListTitle)
Text(Text { rich_text_range: (0, 0)..(4, 4) })
TagEnd(DefinitionListTitle)
Tag(DefinitionListDefinition)
Text(Text { rich_text_range: (7, 4)..(10, 7) })
TagEnd(DefinitionListDefinition)
TagEnd(DefinitionList)
)"},
    {"an unknown inline element adds nothing", "a <b>x</b> y",
     R"(Tag(Paragraph(ParagraphTag { rich_text_range: (0, 0)..(11, 5) }))
Text(Text { rich_text_range: (0, 0)..(2, 2) })
Text(Text { rich_text_range: (5, 2)..(6, 3) })
Text(Text { rich_text_range: (10, 3)..(12, 5) })
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (11, 5) }))
)"},
    {"block HTML lines convert one by one; newlines inside the body count, one before it not",
     "<div class=\"flex\">\n<img src=\"a.png\">\n</div>\n\nok\n",
     R"(Tag(Div(DivTag { rich_text_ix: (0, 0), style: StyleRefinement { display: Some(Flex), .. }, class: None }))
TagEnd(Div(DivTagEnd { rich_text_ix: (19, 1) }))
Tag(Image(ImageTag { url: "a.png", title: None, alt_text: None, rich_text_ix: (19, 1), style: StyleRefinement { .. }, object_fit: None, class: None }))
TagEnd(Image(ImageTagEnd { rich_text_ix: (37, 1) }))
Tag(Paragraph(ParagraphTag { rich_text_range: (45, 2)..(47, 4) }))
Text(Text { rich_text_range: (45, 2)..(47, 4) })
TagEnd(Paragraph(ParagraphTagEnd { rich_text_ix: (47, 4) }))
)"},
};

// A start item is listed before its content and yet holds the position of its end. Where quotes or
// lists nest, that end reaches the inner start and the outer one keeps (0, 0)..(0, 0), as the `> >
// a` and `- a` rows expect. In the nested list the outer item closes after the inner list and
// repeats its end, (9, 2), without a further byte.
TEST(Markdown, ConvertsEachConstructToItsItems) {
  // In the block HTML row the div closes at the end of its own line, before the image that the
  // source places inside it. The line feed after the opening tag makes that end (19, 1); of the
  // two line feeds on the next two lines one counts, so `ok` starts at (45, 2).
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_of(rich_text::markdown(c.markdown)), c.items);
  }
}

}  // namespace
