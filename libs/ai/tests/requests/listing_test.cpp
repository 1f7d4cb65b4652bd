// Model listing and the settings checks: recorded list replies for each format, the decoding
// rules one row each, and the URL and key checks.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ai/provider/model_listing.h"
#include "default-http-client/default_http_client.h"
#include "default-http-client/testing/support.h"
#include "tests/support/stream_support.h"

namespace ai::provider::listing_test {
namespace {

namespace dt = default_http_client::testing;
using xstd::SharedString;

// Null after a recorded failure, as the function has to return something and cannot stop the test
// itself.
std::shared_ptr<const http_client::HttpClient> client() {
  auto created = default_http_client::DefaultHttpClient::create();
  EXPECT_TRUE(created.is_ok());
  return created.is_ok() ? *created : nullptr;
}

// Sets the base URL but no key, so the listing requests go out unauthenticated.
Provider provider(ProviderKind kind, const std::string& base) {
  Provider p = Provider::make(kind, client());
  p.inner_mut().api_url = SharedString::copy_of(base);
  // Storing the URL is not enough for Ollama: its URL check also sets the base URL of the separate
  // client that ollama_client() returns. The check has to pass before a listing is requested.
  if (kind == ProviderKind::Ollama) {
    xstd::Result<void> valid = validate_api_url(p, p.inner().api_url);
    EXPECT_TRUE(valid.is_ok());
  }
  return p;
}

// Folds a wait that ran out into an ordinary error, so callers have one failure path to test.
xstd::Result<std::vector<ModelDescriptor>> list(Provider p) {
  auto result = dt::block_on(request_models(std::move(p)));
  if (!result) return xstd::make_error("<did not finish>");
  return std::move(*result);
}

// One "id=name" text per model, in list order, so a single comparison covers ids, display names
// and sorting.
std::vector<std::string> names(const std::vector<ModelDescriptor>& models) {
  std::vector<std::string> out;
  for (const ModelDescriptor& m : models) out.push_back(std::string(m.id().view()) + "=" + std::string(m.name().view()));
  return out;
}

TEST(ModelListing, RecordedRepliesOfEachFormat) {
  struct Row {
    ProviderKind kind;
    const char* fixture;
    const char* path;
    std::vector<std::string> models;
  };
  // LM Studio and Ollama models are shown under their id. The OpenRouter list is ordered by
  // display name, byte by byte: "GPT-4.1 Mini" comes before "GPT-4o" because a dot sorts before a
  // letter.
  const Row rows[] = {
      {ProviderKind::LmStudio, "local-llm/lmstudio-api-v0-models.docs-example.json", "/api/v0/models",
       {"qwen2-vl-7b-instruct=qwen2-vl-7b-instruct", "meta-llama-3.1-8b-instruct=meta-llama-3.1-8b-instruct"}},
      {ProviderKind::Ollama, "local-llm/ollama-api-tags.docs-example.json", "/api/tags",
       {"codellama:13b=codellama:13b", "llama3:latest=llama3:latest"}},
      {ProviderKind::OpenRouter, "openrouter/models.api-v1-models.truncated.json", "/api/v1/models",
       {"anthropic/claude-sonnet-4=Claude Sonnet 4", "openai/gpt-3.5-turbo=GPT-3.5 Turbo",
        "openai/gpt-4.1-mini=GPT-4.1 Mini", "openai/gpt-4o=GPT-4o"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fixture);
    const std::string body = ai::testing::fixture_text(row.fixture);
    dt::TestServer server(dt::answer_each([&](const dt::ReceivedRequest&) { return dt::response(200, body); }));
    xstd::Result<std::vector<ModelDescriptor>> models = list(provider(row.kind, server.url("")));
    // Stops the row here, since a failed listing has no models to read below.
    ASSERT_TRUE(models.is_ok()) << models.error().to_string();
    EXPECT_EQ(names(*models), row.models);
    const std::vector<dt::ReceivedRequest> received = server.requests();
    // The whole list comes from one request; no further page or detail is fetched.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].target, row.path);
    EXPECT_FALSE(received[0].header("Authorization").has_value());
    for (const ModelDescriptor& m : *models) {
      // Binding without a check relies on every listed model being a language model.
      const LanguageModel& model = *m.language();
      // Models found by LM Studio are enabled at once, while those of the other two start
      // disabled. LM Studio models also get one input modality; the others get an empty list.
      EXPECT_EQ(model.is_enabled, row.kind == ProviderKind::LmStudio);
      EXPECT_EQ(model.input_modalities.size(), row.kind == ProviderKind::LmStudio ? 1u : 0u);
      // Holds for OpenRouter too, although its reply format has a required description: the text
      // is decoded but not carried over.
      EXPECT_FALSE(model.description.has_value());
    }
  }
}

// An entry is kept when its object is "model" and its type is "llm" or "vlm", both compared with
// their case.
TEST(ModelListing, LmStudioKeepsLanguageModelsAndMarksReasoningByTheirId) {
  // Only id, object and type vary. The other members are filled in because the decoder demands
  // them, as the missing quantization case further down shows.
  auto entry = [](const char* id, const char* object, const char* type) {
    return std::string(R"({"id":")") + id + R"(","object":")" + object + R"(","type":")" + type +
           R"(","publisher":"p","arch":"a","compatibility_type":"gguf","quantization":"q","state":"loaded","max_context_length":1})";
  };
  // Five entries go in and two remain: "embeddings" is not a language model type, "LLM" has the
  // wrong case, and "Model" is not "model".
  const std::string body = R"({"data":[)" + entry("openai/gpt-oss-20b", "model", "llm") + "," +
                           entry("gpt-oss-120b", "model", "vlm") + "," + entry("e", "model", "embeddings") + "," +
                           entry("caps", "model", "LLM") + "," + entry("obj", "Model", "llm") + "]}";
  xstd::Result<lm_studio::ModelsResponse> decoded = xjson::decode<lm_studio::ModelsResponse>(body);
  ASSERT_TRUE(decoded.is_ok()) << decoded.error().to_string();
  const std::vector<ModelDescriptor> models = lm_studio::models_from(std::move(*decoded));
  // Must hold before the two index accesses below.
  ASSERT_EQ(models.size(), 2u);
  // The id decides, in its full form: "openai/gpt-oss-20b" is marked as reasoning, "gpt-oss-120b"
  // without the vendor prefix is not.
  EXPECT_TRUE(models[0].language()->is_reasoning_supported);
  EXPECT_FALSE(models[1].language()->is_reasoning_supported);
}

TEST(ModelListing, OpenRouterDisplayNamesAndStableByteOrder) {
  // The display name is what follows the last colon, trimmed, so two prefixes in "A: B: C" leave
  // just "C".
  EXPECT_EQ(open_router::display_name("OpenAI: GPT-4o").view(), "GPT-4o");
  EXPECT_EQ(open_router::display_name("A: B: C").view(), "C");
  // Without a colon the whole name is used. Trimming covers the no-break space U+00A0 as well as
  // plain spaces.
  EXPECT_EQ(open_router::display_name("  Plain name\u00a0").view(), "Plain name");
  // Nothing after the colon gives an empty name; the full name is not brought back.
  EXPECT_EQ(open_router::display_name("Ends:").view(), "");
  // A created value of -1 is accepted, since the field is a signed integer.
  auto model = [](const char* id, const char* name) {
    return std::string(R"({"id":")") + id + R"(","name":")" + name + R"(","created":-1,"description":"d"})";
  };
  // Sorting uses the display names B, a, b, b, bb. The capital comes first because B is byte 0x42
  // and a is 0x61, and a shorter name precedes its extension. Models 1 and 4 share the name "b"
  // and keep their order from the reply, which needs a stable sort.
  const std::string body = R"({"data":[)" + model("1", "b") + "," + model("2", "x: B") + "," + model("3", "a") + "," +
                           model("4", "b") + "," + model("5", "bb") + "]}";
  xstd::Result<open_router::ModelsResponse> decoded = xjson::decode<open_router::ModelsResponse>(body);
  ASSERT_TRUE(decoded.is_ok()) << decoded.error().to_string();
  EXPECT_EQ(names(open_router::models_from(std::move(*decoded))),
            (std::vector<std::string>{"2=B", "3=a", "1=b", "4=b", "5=bb"}));
}

TEST(ModelListing, OllamaSendsNoHeaderOfTheProgramsOwn) {
  dt::TestServer server(dt::answer_each(
      [](const dt::ReceivedRequest&) { return dt::response(200, R"({"models":[]})"); }));
  xstd::Result<std::vector<ModelDescriptor>> models =
      list(provider(ProviderKind::Ollama, server.url("")));
  ASSERT_TRUE(models.is_ok()) << models.error().to_string();
  const std::vector<dt::ReceivedRequest> received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  // What remains is the transport's own: the host and curl's catch-all Accept.
  std::vector<std::string> headers;
  // Received order is kept, and the comparison below is exact, so an additional header, a missing
  // one or a changed order fails.
  for (const auto& [name, value] : received[0].headers) headers.push_back(name + ": " + value);
  // Cutting the scheme from the server's URL leaves host and port, the form the Host header takes.
  const std::string host = "Host: " + server.url("").substr(std::string_view("http://").size());
  EXPECT_EQ(headers, (std::vector<std::string>{host, "Accept: */*"}));
}

TEST(ModelListing, ReplyDecodingRules) {
  struct Row {
    const char* name;
    std::string body;
    std::string error;  // empty: decodes
  };
  // The four required members without their braces, so a row can append further members to the
  // same object.
  const std::string m = R"("id":"i","name":"n","created":1,"description":"d")";
  // An optional member may be left out, but null is a separate matter: context_length and
  // architecture accept it, supported_parameters does not. In array form values go by position,
  // and the four required ones suffice: ["i","n",1,"d"] decodes, while three values fail with a
  // length error that names all seven.
  const Row rows[] = {
      {"empty list", R"({"data":[]})", ""},
      {"optional members absent or null", "{\"data\":[{" + m + R"(,"context_length":null,"architecture":null}]})", ""},
      {"unknown members with nested values", "{\"data\":[{" + m + R"(,"pricing":{"a":[1,{"b":null}]}}],"x":[[]]})", ""},
      {"architecture keeps its list", "{\"data\":[{" + m + R"(,"architecture":{"input_modalities":["text","image"],"tokenizer":"t"}}]})", ""},
      {"array form with trailing members left off", R"({"data":[["i","n",1,"d"]]})", ""},
      {"array form too short", R"({"data":[["i","n",1]]})", "invalid length 3, expected struct Model with 7 elements"},
      {"null description", R"({"data":[{"id":"i","name":"n","created":1,"description":null}]})", "invalid type: null, expected a string"},
      {"created with a fraction", R"({"data":[{"id":"i","name":"n","created":1700000000.0,"description":"d"}]})", "invalid type: floating point `1700000000.0`, expected i64"},
      {"negative context length", "{\"data\":[{" + m + R"(,"context_length":-1}]})", "invalid value: integer `-1`, expected u64"},
      {"repeated id", R"({"data":[{"id":"i","id":"j","name":"n","created":1,"description":"d"}]})", "duplicate field `id`"},
      {"no data", R"({"object":"list"})", "missing field `data`"},
      {"null list", "{\"data\":[{" + m + R"(,"supported_parameters":null}]})", "invalid type: null, expected a sequence"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    xstd::Result<open_router::ModelsResponse> decoded = xjson::decode<open_router::ModelsResponse>(row.body);
    // A decoded reply becomes an empty text, so an error in a row meant to succeed is printed in
    // full.
    EXPECT_EQ(decoded.is_ok() ? std::string() : decoded.error().message(), row.error);
  }
  // The LM Studio format has its own required members. This entry has all of them except
  // quantization, so the error can name only that one.
  xstd::Result<lm_studio::ModelsResponse> no_quantization = xjson::decode<lm_studio::ModelsResponse>(
      R"({"data":[{"id":"i","object":"model","type":"llm","publisher":"p","arch":"a","compatibility_type":"c","state":"s","max_context_length":1}]})");
  ASSERT_TRUE(no_quantization.is_err());
  EXPECT_EQ(no_quantization.error().message(), "missing field `quantization`");
}

// Compares the outermost message exactly, so it shows which failures get a provider's context and
// which reach the caller as they are.
TEST(ModelListing, FailuresCarryTheProvidersContext) {
  struct Row {
    const char* name;
    ProviderKind kind;
    int status;
    std::string body;
    std::string error;
  };
  // LM Studio and OpenRouter add status and body to their context when the status is a failure. A
  // 204 counts as success, so its empty body fails later, in decoding, and only the context is
  // shown. Ollama passes on the body or the decoder's message alone, and the invalid UTF-8 of the
  // last row also comes through without context.
  const Row rows[] = {
      {"LM Studio 500", ProviderKind::LmStudio, 500, "boom", "LM Studio request models error: 500 Internal Server Error boom"},
      {"OpenRouter 404", ProviderKind::OpenRouter, 404, "nope", "OpenRouter request models error: 404 Not Found nope"},
      {"LM Studio 204 empty", ProviderKind::LmStudio, 204, "", "LM Studio request models error"},
      {"OpenRouter not JSON", ProviderKind::OpenRouter, 200, "<html>", "OpenRouter request models error"},
      {"Ollama 500 carries the body", ProviderKind::Ollama, 500, "model store broken", "model store broken"},
      {"Ollama entry without size", ProviderKind::Ollama, 200, R"({"models":[{"name":"a","modified_at":"t"}]})", "missing field `size`"},
      {"bad UTF-8", ProviderKind::LmStudio, 200, "{\"data\":[\"\xff\"]}", "stream did not contain valid UTF-8"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dt::TestServer server(dt::answer_each([&](const dt::ReceivedRequest&) { return dt::response(row.status, row.body); }));
    xstd::Result<std::vector<ModelDescriptor>> models = list(provider(row.kind, server.url("")));
    ASSERT_TRUE(models.is_err());
    EXPECT_EQ(models.error().message(), row.error);
  }
  // A base URL ending in a slash is used verbatim.
  dt::TestServer server(dt::answer_each([](const dt::ReceivedRequest&) { return dt::response(200, R"({"data":[]})"); }));
  // The base ends in a slash and the path begins with one, so the target has two. An empty list is
  // a success, not an error.
  xstd::Result<std::vector<ModelDescriptor>> empty = list(provider(ProviderKind::LmStudio, server.url("/")));
  ASSERT_TRUE(empty.is_ok());
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(server.requests().at(0).target, "//api/v0/models");
}

TEST(SettingsChecks, TheUrlCheckParsesAbsoluteUrlsAndSendsNothing) {
  struct Row {
    const char* text;
    bool accepted;
  };
  const Row rows[] = {{"", false},          {"word", false},           {"http://", false},
                      {"localhost:1234", true}, {"http://127.0.0.1:1234", true}, {"https://bedrock.example/x", true},
                      {"1http://x", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // A client that does no networking is enough, since the check works on the text alone.
    Provider p = Provider::make(ProviderKind::LmStudio, std::make_shared<http_client::NoopHttpClient>());
    xstd::Result<void> checked = validate_api_url(p, SharedString::from_static(row.text));
    EXPECT_EQ(checked.is_ok(), row.accepted);
    if (!row.accepted) {
      EXPECT_EQ(checked.error().message(), "API base should be a valid URL");
    }
  }
  Provider bedrock = Provider::make(ProviderKind::AmazonBedrock, std::make_shared<http_client::NoopHttpClient>());
  // The check also depends on the provider: a plain http base passes for LM Studio above, but
  // Amazon Bedrock refuses it.
  EXPECT_TRUE(validate_api_url(bedrock, SharedString::from_static("http://bedrock.example")).is_err());

  Provider ollama = Provider::make(ProviderKind::Ollama, std::make_shared<http_client::NoopHttpClient>());
  ASSERT_TRUE(validate_api_url(ollama, SharedString::from_static("http://box:11434")).is_ok());
  // The Ollama client gets the parsed form of the URL with its trailing slash, while the provider
  // keeps the text as it was entered. Code that joins a path to one of them must not assume the
  // form of the other.
  EXPECT_EQ(ollama.ollama_client()->base_url.view(), "http://box:11434/");
  EXPECT_EQ(ollama.inner().api_url.view(), "http://box:11434");
}

TEST(SettingsChecks, TheKeyCheckAcceptsEveryKeyWithoutARequest) {
  // Whatever the server would say (here: 401), the key check asks nothing of it.
  dt::TestServer server(dt::answer_each([](const dt::ReceivedRequest&) { return dt::response(401, "{}"); }));
  // Even an empty key and one with a line break pass here. A key with a line break is refused
  // later, when a request puts it into a header.
  for (const char* key : {"", "   ", "sk-anything", "line\nbreak"}) {
    Provider p = provider(ProviderKind::OpenAi, server.url(""));
    // The check takes the provider as well as the key, so a request would have been possible; the
    // count after the loop shows that none was made.
    EXPECT_TRUE(validate_api_key(p, SharedString::from_static(key)).is_ok());
  }
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST(SettingsChecks, TheRequestModelsStep) {
  // The step takes the result of the step before it, not a bare provider, so that checks can be
  // chained and an earlier failure can travel through.
  auto step = [](xstd::Result<Provider> previous) {
    auto result = dt::block_on(request_models_step(std::move(previous)));
    EXPECT_TRUE(result.has_value());
    return std::move(*result);
  };
  auto noop = std::make_shared<http_client::NoopHttpClient>();
  // Success has two forms: with a list, or without one when the provider has no models to ask for,
  // as here. Callers must test the inner value before using it.
  auto none = step(Provider::make(ProviderKind::AmazonBedrock, noop));
  ASSERT_TRUE(none.is_ok());
  EXPECT_FALSE(none->has_value());
  // An earlier error comes out unchanged and without added context, so the user sees the check
  // that really failed.
  auto failed = step(xstd::Result<Provider>(xstd::make_error("API base should be a valid URL")));
  ASSERT_TRUE(failed.is_err());
  EXPECT_EQ(failed.error().message(), "API base should be a valid URL");
  // Providers without a listing answer what they show, without a request.
  Provider vercel = Provider::make(ProviderKind::Vercel, noop);
  auto shown = dt::block_on(request_models(vercel));
  // The order matters: the first operand makes sure the wait finished before the second looks into
  // the result.
  ASSERT_TRUE(shown && shown->is_ok());
  EXPECT_EQ((*shown)->size(), 1u);
  // The single entry carries the id "vercel". The client used here does no networking, so it
  // cannot have come from a reply.
  EXPECT_EQ((**shown)[0].id().view(), "vercel");
}

}  // namespace
}  // namespace ai::provider::listing_test
