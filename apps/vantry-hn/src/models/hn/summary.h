#pragma once
// What the two AI summaries send: the fixed prompts, the story and its comment tree as the
// comments summary writes them (AiStory, AiComment as indented JSON), and the labels shown as
// the user's messages. Pure functions of the stored Story.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/hn/story.h"
#include "xstd/shared_string.h"

namespace vantry_hn::models::hn::summary {

// Lines joined by single line feeds, no line feed at the end; byte for byte the texts the
// provider has always been sent (1265 and 886 bytes).
inline constexpr std::string_view kCommentsPrompt =
R"(This is a structured comments of a story posted in Hacker
                            News. One story has many comments, each comment can have
                            many sub comments.

                            Craft a summary that is detailed, thorough, in-depth, and
                            complex, while maintaining clarity and conciseness.

                            Incorporate main ideas and essential information,
                            eliminating extraneous language and focusing on critical
                            aspects.

                            Also provide link directly to important comments that
                            might have most sub comments. Link back should be provided
                            in the format of `[author](link)`.

                            Format the summary in short paragraphs with 2-4 sentences
                            for easy understanding.

                            Do not use numbers or bullet points as it looks like
                            machine generated. Do not write longer than the comments.

                            Rely strictly on the provided content only. Do not give
                            any other suggestions or unnecessary repeated details.)";

inline constexpr std::string_view kStoryPrompt =
R"(Craft a summary that is detailed, thorough, in-depth, and
                            complex, while maintaining clarity and conciseness.

                            Incorporate main ideas and essential information,
                            eliminating extraneous language and focusing on critical
                            aspects.

                            Format the summary in short paragraphs with 2-4 sentences
                            for easy understanding.

                            Do not use numbers or bullet points as it looks like
                            machine generated. Do not write longer than the original
                            story.

                            Be honest, do not give any other suggestions or
                            unnecessary repeated details. Rely strictly on the
                            provided content only.)";

struct AiComment {
  std::string url;     // the comment's item page
  std::string author;  // "-" when the comment has none
  xstd::SharedString text;
  std::vector<AiComment> comments;

  static AiComment from_comment(const story::Comment& comment);
};

struct AiStory {
  std::int64_t id = 0;
  xstd::SharedString title;
  std::optional<xstd::SharedString> url;
  std::optional<xstd::SharedString> author;
  std::optional<xstd::SharedString> text;
  std::vector<AiComment> comments;

  static AiStory from_story(const story::Story& story);
};

// Indented JSON (two spaces a level, ": " after keys, "[]" for an empty list, absent texts as
// null), keys in declaration order; starts with "{" and ends with "}".
std::string to_pretty_json(const AiStory& story);

struct SummaryTexts {
  std::string label;    // the user message shown in the conversation
  std::string request;  // the text sent to the provider
};

// Label: Summarize comments for "TITLE". Request: the comments prompt, "\nStory: ", the story
// JSON.
SummaryTexts comments_summary_texts(const story::Story& story);
// Label: Summarize "TITLE". Request: the story prompt, then "\nURL: " and the link when there
// is one, then "\nStory text:" and the text when there is one.
SummaryTexts story_summary_texts(const story::Story& story);
// The request with "\n\nURL content:\n" and the page body appended, unless the body is only
// white space.
std::string append_page_content(std::string request, std::string_view page_body);

}  // namespace vantry_hn::models::hn::summary
