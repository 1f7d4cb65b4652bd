/*
 * Turns a general language request into an Ollama generate request, and turns the reply body back
 * into language stream events. The request side keeps the newest message as one prompt string and
 * copies over the sampling values that are set. The reply side reads the body line by line,
 * decodes each line as JSON and merges the text of lines that are ready together into one delta.
 * When an error follows merged text, the text goes out first and the error waits in the stream for
 * the next poll.
 */
#include "ai/provider/ollama/generate.h"

#include <utility>

#include "ai/provider/xresponse/body_line_reader.h"
#include "ai/provider/xresponse/response_error.h"

namespace ai::provider::ollama {

GenerationRequest request_from_language_request(LanguageRequest language) {
  GenerationRequest out;
  out.model = std::string(language.model.view());
  if (!language.messages.empty()) {
    // Just the last message becomes the prompt; with no messages the prompt keeps its default
    // value.
    const RequestContent& content = language.messages.back().content();
    if (const xstd::SharedString* text = content.text()) {
      out.prompt = std::string(text->view());
    } else {
      bool first = true;
      // Text parts are joined by a blank line and other parts are skipped, so "a", an image and
      // "b" give "a\n\nb".
      for (const ContentPart& part : *content.parts()) {
        const xstd::SharedString* text = part.text();
        if (text == nullptr) continue;
        if (!first) out.prompt += "\n\n";
        out.prompt += text->view();
        first = false;
      }
    }
  }
  GenerationOptions options;
  if (language.temperature) options.temperature = static_cast<float>(*language.temperature);
  if (language.frequency_penalty) options.repeat_penalty = static_cast<float>(*language.frequency_penalty);
  if (language.top_k) options.top_k = static_cast<std::uint32_t>(*language.top_k);
  if (language.top_p) options.top_p = static_cast<float>(*language.top_p);
  // Attached when at least one value was given, so a request without sampling values has no
  // options at all.
  if (options.temperature || options.repeat_penalty || options.top_k || options.top_p) out.options = options;
  return out;
}

namespace {

class OllamaTextStream final : public LanguageStream::Source {
 public:
  explicit OllamaTextStream(http_client::AsyncBody body) : lines_(std::move(body)) {}

  scheduler::Poll<LanguageStream::Item> poll_next(scheduler::Context& cx) override {
    // The held error belongs right after the text returned by the previous poll, so it goes out
    // before another line is read.
    if (held_error_) {
      xstd::Error error = std::move(*held_error_);
      held_error_.reset();
      return LanguageStream::Item(LanguageStreamEvent::Error{std::move(error)});
    }
    std::optional<std::string> batch;
    for (;;) {
      scheduler::Poll<xresponse::BodyLineReader::Line> polled = lines_.poll_read_line(cx);
      if (polled.is_pending()) {
        // Text already gathered is handed over at once instead of waiting for more lines.
        if (batch) return LanguageStream::Item(LanguageStreamEvent::text_delta(xstd::shared_string_from_string(std::move(*batch))));
        return scheduler::pending;
      }
      xresponse::BodyLineReader::Line line = polled.take();
      std::optional<xstd::Error> error;
      if (!line) {
        // The end of the body is not recorded here: the next poll asks the reader again and
        // reports the end with an empty item.
        if (batch) return LanguageStream::Item(LanguageStreamEvent::text_delta(xstd::shared_string_from_string(std::move(*batch))));
        return LanguageStream::Item();
      }
      if (line->is_err()) {
        error = line->error();
      } else if (!line->value().empty()) {
        xstd::Result<GenerationResponse> chunk = xjson::decode<GenerationResponse>(line->value());
        if (chunk.is_ok()) {
          // The optional, not the text, records that a chunk was seen, so a chunk with an empty
          // response still yields a delta.
          if (!batch) batch.emplace();
          *batch += chunk->response;
          continue;
        }
        // A line that is not a generation chunk may be an error object. If it is not that either,
        // the decode failure of the chunk is reported.
        xstd::Result<xstd::SharedString> refused = xresponse::response_error::response_string_error_message(line->value());
        error = refused.is_ok() ? xstd::make_error(std::string(refused->view()))
                                : xstd::make_error("Ollama sent an invalid response: " + chunk.error().message());
      } else {
        continue;
      }
      if (!batch) return LanguageStream::Item(LanguageStreamEvent::Error{std::move(*error)});
      held_error_ = std::move(error);
      return LanguageStream::Item(LanguageStreamEvent::text_delta(xstd::shared_string_from_string(std::move(*batch))));
    }
  }

 private:
  xresponse::BodyLineReader lines_;
  std::optional<xstd::Error> held_error_;
};

}  // namespace

LanguageStream ollama_text_stream(http_client::AsyncBody body) {
  return LanguageStream::make<OllamaTextStream>(std::move(body));
}

}  // namespace ai::provider::ollama
