/*
 * Reads a Google AI response body line by line and turns each data payload into one stream event.
 * A payload is decoded into a response, the content of its candidates is merged into a single
 * delta, and a usable total token count decides whether the event is a Finished or a plain Delta.
 * Read and decode failures reach the consumer as error events with a fixed message, while the
 * details go to the log.
 */
#include "ai/provider/google_ai/language_model/response/response_stream.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ai/provider/debug_text.h"
#include "ai/provider/xresponse/body_line_reader.h"
#include "ai/provider/xresponse/response_stream.h"
#include "xlog/log.h"
#include "xstd/string_utf.h"

namespace ai::provider::google_ai::language_model::response {
namespace {

constexpr xlog::Target kGoogleAiStreamLog{"ai::provider::google_ai::language_model::response::response_stream"};
constexpr std::size_t kLoggedLineChars = 1024;

// The content of one candidate, or nullopt for one without content.
std::optional<DeltaContent> candidate_content(Candidate& candidate) {
  if (!candidate.content) return std::nullopt;
  std::vector<Part>& parts = candidate.content->parts;
  // A lone text stays a text delta instead of becoming a list of one.
  if (parts.size() == 1) {
    if (auto* text = std::get_if<TextPart>(&parts[0])) return DeltaContent(std::move(text->text));
  }
  std::vector<ContentPart> records;
  for (Part& part : parts) {
    if (auto* text = std::get_if<TextPart>(&part)) {
      records.emplace_back(std::move(text->text));
    } else if (auto* image = std::get_if<InlineDataPart>(&part)) {
      // Only the data is kept; the type can be worked out from it again when the image is sent
      // back.
      records.emplace_back(Base64File{std::move(image->inline_data.data)});
    }
  }
  return DeltaContent(std::move(records));
}

// The first item is stored as it is; a second one forces the list form. Texts "a" and "b" from two
// candidates become the list "a", "b", which join_texts later turns into "ab".
void append(std::optional<DeltaContent>& merged, DeltaContent item) {
  if (!merged) {
    merged = std::move(item);
    return;
  }
  // `text` points into `merged`, so the new list is built from a copy before the assignment
  // replaces the old value.
  if (const xstd::SharedString* text = merged->text()) merged = DeltaContent(std::vector<ContentPart>{ContentPart(*text)});
  auto& records = std::get<std::vector<ContentPart>>(*merged);
  if (xstd::SharedString* text = std::get_if<xstd::SharedString>(&item)) {
    records.emplace_back(std::move(*text));
  } else {
    for (ContentPart& part : std::get<std::vector<ContentPart>>(item)) records.push_back(std::move(part));
  }
}

// A list of texts alone becomes one text: every part reaches a consumer of text deltas, in order.
void join_texts(std::optional<DeltaContent>& merged) {
  if (!merged || merged->text()) return;
  const auto& records = *merged->parts();
  if (records.empty()) return;
  std::string joined;
  for (const ContentPart& part : records) {
    const xstd::SharedString* text = part.text();
    // One part that is not a text leaves the whole list as it was, since `merged` is replaced only
    // after the loop has finished.
    if (text == nullptr) return;
    joined += text->view();
  }
  merged = make_text_delta(std::move(joined));
}

}  // namespace

xstd::Result<Response> decode_response(std::string_view payload) { return xjson::decode<Response>(payload); }

LanguageStreamEvent language_event_from(Response response) {
  std::optional<DeltaContent> merged;
  if (response.candidates) {
    for (Candidate& candidate : *response.candidates)
      if (std::optional<DeltaContent> item = candidate_content(candidate)) append(merged, std::move(*item));
  }
  join_texts(merged);
  // Absent if either the usage block or the total inside it is absent.
  const std::optional<std::uint64_t> total =
      response.usage_metadata ? response.usage_metadata->total_token_count : std::nullopt;
  // The event stores a signed count, so a total above the int64 maximum is treated like a missing
  // one and gives a Delta.
  if (total && *total <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    LanguageStreamEvent::Finished finished;
    finished.token_count = static_cast<std::int64_t>(*total);
    finished.content = std::move(merged);
    return finished;
  }
  LanguageStreamEvent::Delta delta;
  delta.content = std::move(merged);
  return delta;
}

namespace {

class GoogleAiStream final : public LanguageStream::Source {
 public:
  explicit GoogleAiStream(http_client::AsyncBody body) : lines_(std::move(body)) {}

  scheduler::Poll<LanguageStream::Item> poll_next(scheduler::Context& cx) override {
    // Loops so that lines without a payload are passed over within one poll; pending is returned
    // only when the reader itself is pending and can arrange the wake-up.
    for (;;) {
      scheduler::Poll<xresponse::BodyLineReader::Line> polled = lines_.poll_read_line(cx);
      if (polled.is_pending()) return scheduler::pending;
      xresponse::BodyLineReader::Line line = polled.take();
      // Two layers are unwrapped here: an empty line object means the body has ended, while a line
      // holding an error means the read failed.
      if (!line) return LanguageStream::Item();
      if (line->is_err()) {
        if (xlog::level_enabled(xlog::Level::error)) kGoogleAiStreamLog.error("Error from server, error={}", line->error().to_string());
        return LanguageStream::Item(LanguageStreamEvent::error_message("Unexpected error from server"));
      }
      const std::string& text = line->value();
      if (xlog::level_enabled(xlog::Level::debug))
        kGoogleAiStreamLog.debug("text={}", xstd::truncate_chars_with_ellipsis(text, kLoggedLineChars));
      const std::optional<std::string_view> payload = xresponse::data_payload(text);
      if (!payload) continue;
      xstd::Result<Response> response = decode_response(*payload);
      if (response.is_err()) {
        if (xlog::level_enabled(xlog::Level::error))
          kGoogleAiStreamLog.error("Invalid response format, error={}, text={}", response.error().to_string(),
                     xstd::truncate_chars_with_ellipsis(*payload, kLoggedLineChars));
        // The reader keeps its place, so the next poll carries on with the line after the bad one.
        return LanguageStream::Item(LanguageStreamEvent::error_message("Unexpected error: Invalid response format"));
      }
      if (xlog::level_enabled(xlog::Level::debug)) kGoogleAiStreamLog.debug("response={}", debug::debug_text(*response));
      return LanguageStream::Item(language_event_from(std::move(*response)));
    }
  }

 private:
  xresponse::BodyLineReader lines_;
};

}  // namespace

LanguageStream google_ai_response_stream(http_client::AsyncBody body) {
  return LanguageStream::make<GoogleAiStream>(std::move(body));
}

}  // namespace ai::provider::google_ai::language_model::response
