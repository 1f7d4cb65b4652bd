#pragma once
// The language request entry: a provider and a LanguageRequest in, the provider's streamed
// reply out. Per provider kind it builds the request record (checking the model id where the
// provider has a catalog), takes the key, forms the URL (base URL verbatim + the kind's path),
// encodes the JSON body, POSTs it through the provider's HttpClient and, on a status in
// 200..=299, returns the body behind the kind's stream decoder. Any other status reads the error
// body and fails with "API error: " + its message ("API Error: " for Anthropic and Bedrock;
// Google AI's own message; Ollama's body text).
//
//   kind              order                       path                    error body  stream fallback
//   OpenAI            build, key                  /v1/responses           object      object
//   x-ai              key, build                  /v1/chat/completions    string      object
//   LM Studio         build (no key)              /v1/chat/completions    string      string
//   Vercel            key, build                  /v1/chat/completions    object      object
//   GitHub Copilot    build, key                  /v1/chat/completions    object      object
//   DeepSeek          key, build                  /v1/chat/completions    string      string
//   Hugging Face      build, key                  /v1/responses           string      string
//   OpenRouter        build, key                  /api/v1/chat/completions object     object
//   Anthropic         build, key (x-api-key)      /v1/messages            object      object
//   Google AI         key, build (x-goog-api-key) /models/{id}:streamGenerateContent?alt=sse
//   Amazon Bedrock    build, key                  /model/{id}/converse-stream  object object
//   Ollama            build (no key)              {client base}api/generate (its own client)
//
// Stability, Kling AI and Replicate have no language model: "{name} does not support stream
// language request". The arms of the six providers with a dialect of their own live in
// src/provider/<provider>/provider.cpp.
//
// Keys: sent only in the provider's key header (marked sensitive, so the HTTP client drops it on
// a redirect to another origin), never logged and never part of an error text. A provider that
// sends a key must have an https base URL (http only for loopback hosts); otherwise the call
// fails before anything is sent. No time-out or retry of its own: those are the HttpClient's.

#include "ai/language_request.h"
#include "ai/language_stream.h"
#include "ai/provider/provider.h"
#include "scheduler/async.h"
#include "xstd/result.h"

namespace ai::provider {

scheduler::Async<xstd::Result<LanguageStream>> stream_language_request(Provider provider,
                                                                       LanguageRequest request);

}  // namespace ai::provider
