/*
 * Builds the label and the provider request for the two summaries. For the comments summary the
 * Story is copied into AiStory and AiComment records, which are written as indented JSON behind
 * the prompt; the story summary appends the link and text directly, and append_page_content can
 * extend a request with a page's body. The JSON helpers append to one shared string, and a value
 * writer ends without a line feed, so its caller adds the comma or line end that follows.
 */
#include "models/hn/summary.h"

#include <fmt/format.h>

#include "app/xhelper/xtext.h"
#include "xjson/writer.h"
#include "xstd/string_utf.h"

namespace vantry_hn::models::hn::summary {

namespace {

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// Writes the start of a member line: at level 1 the name id becomes two spaces, the quoted name, a
// colon and a space. The value must follow directly.
void key(std::string& out, int level, std::string_view name) {
  indent(out, level);
  xjson::write_string(out, name);
  out.append(": ");
}

// Keeps absent and empty apart: absent text is written as null, empty text as a pair of quotes.
void optional_text(std::string& out, const std::optional<xstd::SharedString>& text) {
  if (text) {
    xjson::write_string(out, text->view());
  } else {
    out.append("null");
  }
}

// Declared ahead because write_comments and write_comment call each other.
void write_comment(std::string& out, const AiComment& comment, int level);

// `level`: the indentation of the line holding the key whose value this list is.
void write_comments(std::string& out, const std::vector<AiComment>& comments, int level) {
  // Without this early return an empty list would be spread over several lines by the line feeds
  // below.
  if (comments.empty()) {
    out.append("[]");
    return;
  }
  out.append("[\n");
  for (std::size_t i = 0; i < comments.size(); ++i) {
    // The separator goes before each element but the first, so no comma is left before the closing
    // bracket, which JSON does not allow.
    if (i > 0) out.append(",\n");
    indent(out, level + 1);
    // For the story's own list level is 1: its comments open at level 2 (4 spaces), their keys
    // stand at level 3 (6 spaces), and the closing bracket returns to 2 spaces.
    write_comment(out, comments[i], level + 1);
  }
  out.push_back('\n');
  indent(out, level);
  out.push_back(']');
}

// The comment tree's depth is bounded by the JSON reader's nesting limit on the answer it came
// from, so this recursion is too.
void write_comment(std::string& out, const AiComment& comment, int level) {
  // The opening brace gets no indentation here because the caller has already indented its line;
  // the closing brace is indented to the same level to line up with it.
  out.append("{\n");
  key(out, level + 1, "url");
  xjson::write_string(out, comment.url);
  out.append(",\n");
  key(out, level + 1, "author");
  xjson::write_string(out, comment.author);
  out.append(",\n");
  key(out, level + 1, "text");
  xjson::write_string(out, comment.text.view());
  out.append(",\n");
  key(out, level + 1, "comments");
  write_comments(out, comment.comments, level + 1);
  out.push_back('\n');
  indent(out, level);
  out.push_back('}');
}

// Unicode White_Space, as a trim of both ends understands it.
bool is_white_space(char32_t c) {
  // The range from U+2000 stops at U+200A, so the zero width space U+200B counts as content.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Steps by whole code points, as several of the white space characters take more than one byte.
// Empty text is blank; an invalid byte sequence counts as content and ends the walk.
bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const xstd::Utf8Char c = xstd::decode_utf8(text, i);
    if (!c.valid || !is_white_space(c.code_point)) return false;
    i += c.length;
  }
  return true;
}

}  // namespace

// Keeps the link, author, text and nesting. Level and reply count are left out, since the nested
// lists already show them. The recursion goes as deep as the comment tree.
AiComment AiComment::from_comment(const story::Comment& comment) {
  AiComment out{
      .url = app::xhelper::item_link(comment.id),
      .author = comment.author ? std::string(comment.author->view()) : std::string("-"),
      .text = comment.text,
      .comments = {},
  };
  out.comments.reserve(comment.children.size());
  for (const story::Comment& child : comment.children) out.comments.push_back(from_comment(child));
  return out;
}

// The author stays optional here, so a story without one is written as null, where a comment gets
// "-".
AiStory AiStory::from_story(const story::Story& story) {
  AiStory out{
      .id = story.id,
      .title = story.title,
      .url = story.url,
      .author = story.author,
      .text = story.text,
      .comments = {},
  };
  out.comments.reserve(story.children.size());
  for (const story::Comment& comment : story.children) {
    out.comments.push_back(AiComment::from_comment(comment));
  }
  return out;
}

// The members are written by hand in this order, so a field added to AiStory appears in the
// request only when it is also written here.
std::string to_pretty_json(const AiStory& story) {
  std::string out = "{\n";
  key(out, 1, "id");
  out.append(fmt::format("{}", story.id));
  out.append(",\n");
  key(out, 1, "title");
  xjson::write_string(out, story.title.view());
  out.append(",\n");
  key(out, 1, "url");
  optional_text(out, story.url);
  out.append(",\n");
  key(out, 1, "author");
  optional_text(out, story.author);
  out.append(",\n");
  key(out, 1, "text");
  optional_text(out, story.text);
  out.append(",\n");
  key(out, 1, "comments");
  // Level 1 is the indentation of the "comments" key line just written, which the closing bracket
  // has to match.
  write_comments(out, story.comments, 1);
  out.append("\n}");
  return out;
}

SummaryTexts comments_summary_texts(const story::Story& story) {
  std::string request(kCommentsPrompt);
  // The prompt ends without a line feed, so the text appended after it brings its own.
  request.append("\nStory: ");
  request.append(to_pretty_json(AiStory::from_story(story)));
  return {fmt::format("Summarize comments for \"{}\"", story.title.view()), std::move(request)};
}

// With neither link nor text the request is the prompt alone; the title goes into the label, not
// into the request.
SummaryTexts story_summary_texts(const story::Story& story) {
  std::string request(kStoryPrompt);
  if (story.url) {
    request.append("\nURL: ");
    request.append(story.url->view());
  }
  if (story.text) {
    request.append("\nStory text:");
    request.append(story.text->view());
  }
  return {fmt::format("Summarize \"{}\"", story.title.view()), std::move(request)};
}

// Takes the request by value and returns that same string, so a caller that moves it in avoids a
// copy. A blank body gives it back unchanged, without the heading.
std::string append_page_content(std::string request, std::string_view page_body) {
  if (is_blank(page_body)) return request;
  request.append("\n\nURL content:\n");
  request.append(page_body);
  return request;
}

}  // namespace vantry_hn::models::hn::summary
