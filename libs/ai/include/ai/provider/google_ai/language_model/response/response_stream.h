#pragma once
// The Google AI stream: its own line loop over the body (not the shared "data: " reader). Every
// "data: " payload that decodes as a Response gives exactly one event:
//
//   - each candidate's content becomes an item: its one text part as text, or else its text and
//     inline-image parts as a list (other kinds dropped); the items are merged in order;
//   - a list of texts alone is delivered as their text joined in order, so a consumer that
//     takes text deltas loses no part of it;
//   - with a total token count the event is a usage report carrying that content, else a delta.
//
// A payload that does not decode (bad JSON, a part of no kind, an unknown role, "[DONE]") gives
// "Unexpected error: Invalid response format"; a body read failure "Unexpected error from server".
// Neither ends the stream; only the end of the body does.

#include <optional>
#include <string_view>

#include "ai/language_stream.h"
#include "ai/provider/google_ai/language_model/response/response.h"
#include "http-client/async_body.h"
#include "xstd/result.h"

namespace ai::provider::google_ai::language_model::response {

xstd::Result<Response> decode_response(std::string_view payload);
LanguageStreamEvent language_event_from(Response response);

LanguageStream google_ai_response_stream(http_client::AsyncBody body);

}  // namespace ai::provider::google_ai::language_model::response
