#include "app/app_state/xhelper/summarize.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ai/language_request.h"
#include "ai/language_stream.h"
#include "ai/provider/debug_text.h"
#include "ai/provider/stream_language_request.h"
#include "app/app_globals.h"
#include "http-client/async_body.h"
#include "models/hn/summary.h"
#include "scheduler/async.h"
#include "xlog/log.h"
#include "xruntime/xruntime.h"
#include "xstd/string_utf.h"

namespace vantry_hn::app::app_state::xhelper {

namespace {

using davi::app::App;
using davi::app::AsyncApp;
using davi::app::Context;
using davi::app::Entity;
using ::ai::LanguageStream;
using ::ai::provider::Provider;
using app::toaster::ToastKind;
using app::toaster::Toaster;
using models::hn::story::Story;

enum class Flow : std::uint8_t { Comments, Story };

// The most failure toasts one answer raises, and the most characters each shows.
constexpr std::size_t kMaxFailureToasts = 3;
constexpr std::size_t kMaxToastChars = 500;

xlog::Target log_of(Flow flow) {
  return flow == Flow::Story ? xlog::Target("vantry_hn::models::hn::xhelper::summarize_story")
                             : xlog::Target("vantry_hn::models::hn::xhelper::summarize_comments");
}

struct RuntimeOutput {
  std::optional<xstd::Result<LanguageStream>> stream;
};

// The summaries still streaming. Each runs to its end whatever the user opens meanwhile; the
// App's end drops the ones left, and with them their streams and connections.
struct RunningSummaries {
  struct Entry {
    scheduler::Task<void> task;
    std::shared_ptr<bool> done;
  };
  std::vector<Entry> entries;
};

// Marks its summary done when the summary's coroutine ends, however it ends.
struct DoneMark {
  std::shared_ptr<bool> done;
  ~DoneMark() { *done = true; }
};

// The page's text, or why it is left out. A read that fails part-way keeps what came before
// when that is valid UTF-8 (logged); the UTF-8 check is what keeps binaries out, whatever the
// Content-Type says.
scheduler::Async<xstd::Result<std::string>> download_page(
    std::shared_ptr<const http_client::HttpClient> client, std::string url, xlog::Target log) {
  std::string scheme = url.substr(0, std::min(url.find(':'), url.size()));
  for (char& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (scheme != "http" && scheme != "https") {
    co_return xstd::make_error(fmt::format("the story's link is not a web page ({}:)", scheme));
  }
  xstd::Result<http_client::Response> response =
      co_await client->get(url, http_client::AsyncBody(std::string()), true);
  if (!response.is_ok()) co_return std::move(response).error();
  http_client::AsyncBody& body = response.value().body;
  std::string text;
  std::array<char, 16384> chunk;
  for (;;) {
    xstd::Result<std::size_t> read = co_await http_client::ReadSome(body, chunk);
    if (!read.is_ok()) {
      if (text.empty() || !xstd::is_valid_utf8(text)) co_return std::move(read).error();
      log.warn("page read in part ({} bytes): {}", text.size(), read.error().message());
      break;
    }
    if (read.value() == 0) break;
    if (text.size() + read.value() > kMaxPageBytes) {
      co_return xstd::make_error(fmt::format("the story's page is longer than {} bytes", kMaxPageBytes));
    }
    text.append(chunk.data(), read.value());
  }
  if (!xstd::is_valid_utf8(text)) co_return xstd::make_error("the story's page is not valid UTF-8");
  co_return text;
}

// The debug form of a stream item: `Delta { token_count: 0, id: None, content: Some(Text("…")) }`,
// likewise `Finished { … }`, or `Error("…")` with the key redacted.
std::string item_debug_form(const ::ai::LanguageStreamEvent& item, std::string_view key) {
  std::string out;
  const auto optional_text = [&](const std::optional<xstd::SharedString>& text) {
    if (!text) {
      out += "None";
      return;
    }
    out += "Some(";
    ::ai::provider::debug::write_text(out, text->view());
    out += ')';
  };
  if (const auto* error = item.error()) {
    out += "Error(";
    ::ai::provider::debug::write_text(out, redact(error->error.message(), key));
    out += ')';
    return out;
  }
  const ::ai::StreamChunk& chunk = *item.chunk();
  out += item.kind() == ::ai::LanguageStreamEvent::Kind::Delta ? "Delta" : "Finished";
  out += fmt::format(" {{ token_count: {}, id: ", chunk.token_count);
  optional_text(chunk.id);
  out += ", content: ";
  if (!chunk.content) {
    out += "None";
  } else if (const xstd::SharedString* text = chunk.content->text()) {
    out += "Some(Text(";
    ::ai::provider::debug::write_text(out, text->view());
    out += "))";
  } else {
    static constexpr std::string_view kParts[] = {"Text", "File", "Link", "RemoteFile", "Base64File", "BytesFile"};
    out += "Some(Parts([";
    const std::vector<::ai::ContentPart>& parts = *chunk.content->parts();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) out += ", ";
      out += kParts[static_cast<std::size_t>(parts[i].kind())];
    }
    out += "]))";
  }
  out += " }";
  return out;
}

scheduler::Async<RuntimeOutput> runtime_part(Flow flow, std::uint64_t id, Provider provider,
                                             xstd::SharedString model, std::string request_text,
                                             std::optional<std::string> url,
                                             std::shared_ptr<const http_client::HttpClient> client) {
  const xlog::Target log = log_of(flow);
  RuntimeOutput out;
  if (flow == Flow::Story) {
    log.debug("request stage");
    log.debug("assistant_message_id_for_request={}", id);
    if (url) {
      log.debug("story_url_for_request={}", *url);
      xstd::Result<std::string> page = co_await download_page(std::move(client), *url, log);
      if (page.is_ok()) {
        request_text = models::hn::summary::append_page_content(std::move(request_text), page.value());
      } else {
        // The summary goes without the page; a toast on every summary of a story that links
        // to a PDF would say nothing the user can act on.
        log.warn("page left out: {}", page.error().message());
      }
    }
  }
  ::ai::LanguageRequest request;
  request.model = std::move(model);
  request.messages.push_back(::ai::UserMessage{
      ::ai::RequestContent(xstd::SharedString::copy_of(request_text))});
  out.stream = co_await ::ai::provider::stream_language_request(std::move(provider),
                                                                std::move(request));
  co_return out;
}

// False once the App is gone.
bool toast(const AsyncApp& cx, const Entity<Toaster>& toaster, const std::string& text) {
  return cx.update([&](App& app) {
             app::toaster::show_toast(app, toaster, ToastKind::Error, text);
           })
      .is_ok();
}

struct Consume {
  Flow flow;
  xstd::SharedString label;
  Provider provider;
  xstd::SharedString model;
  std::string request_text;
  std::optional<std::string> url;
  std::shared_ptr<const http_client::HttpClient> client;
  Entity<models::ai::conversation::Conversation> conversation;
  Entity<Toaster> toaster;
  std::shared_ptr<bool> done;
};

scheduler::Async<void> consume(Consume c, AsyncApp cx) {
  const DoneMark mark{std::move(c.done)};
  const xlog::Target log = log_of(c.flow);
  const std::string key = c.provider.api_key() ? std::string(c.provider.api_key()->view()) : "";
  // A broken or hostile stream can fail on every line, each time in other words (a server's
  // message, a count): each distinct failure is shown once per answer, at most
  // kMaxFailureToasts of them, each cut to kMaxToastChars. A toast is an entity, an animation and
  // frames of drawing, so what a stream costs the window stays bounded however much arrives;
  // every failure is still logged.
  std::unordered_set<std::string> shown;
  // The two messages go in from this main-thread task, after the click handler has returned.
  xstd::Result<std::uint64_t> added = cx.update([&](App& app) {
    return models::ai::conversation::add_exchange(app, c.conversation, std::move(c.label));
  });
  if (!added.is_ok()) co_return;
  const std::uint64_t assistant_id = added.value();
  auto report = [&](const xstd::Error& error) {
    // The display text, the outermost message: a toast has room for what failed, and the
    // causes are in the provider library's own records.
    std::string text = redact(error.message(), key);
    log.error("response_stream, error={}", text);
    if (shown.size() >= kMaxFailureToasts) return true;
    text = xstd::truncate_chars_with_ellipsis(text, kMaxToastChars);
    if (!shown.insert(text).second) return true;
    return toast(cx, c.toaster, text);
  };

  scheduler::Task<RuntimeOutput> runtime = xruntime::spawn_on_runtime(
      cx, runtime_part(c.flow, assistant_id, std::move(c.provider), std::move(c.model),
                       std::move(c.request_text), std::move(c.url), std::move(c.client)));
  std::optional<RuntimeOutput> finished = co_await std::move(runtime).fallible();
  if (!finished) co_return;
  RuntimeOutput out = std::move(*finished);
  if (c.flow == Flow::Story) log.debug("assistant_message_id={}", assistant_id);

  xstd::Result<std::optional<Entity<models::ai::message::Message>>> found = cx.update([&](App& app) {
    return models::ai::conversation::find_message(app, c.conversation, assistant_id);
  });
  if (!found.is_ok()) co_return;
  std::optional<Entity<models::ai::message::Message>> message = std::move(found).value();

  if (!out.stream->is_ok()) {
    report(out.stream->error());
    co_return;
  }
  LanguageStream stream = std::move(*out.stream).value();
  for (;;) {
    LanguageStream::Item item = co_await stream.next();
    if (!item) break;
    if (c.flow == Flow::Story && xlog::level_enabled(xlog::Level::debug))
      log.debug("response_text={}", item_debug_form(*item, key));
    if (const auto* error = item->error()) {
      if (!report(error->error)) co_return;
      continue;
    }
    const ::ai::StreamChunk* chunk = item->chunk();
    const xstd::SharedString* text =
        chunk != nullptr && chunk->content ? chunk->content->text() : nullptr;
    if (text == nullptr || !message) continue;
    if (c.flow == Flow::Story) log.debug("response, text={}", text->view());
    if (!cx.update([&](App& app) { models::ai::conversation::append_text(app, *message, text->view()); })
             .is_ok()) {
      co_return;
    }
    // Pieces that arrived together are all ready: appended in one poll, each drawing the window,
    // the main loop would present none until the last, and the pane would freeze and then jump.
    co_await scheduler::yield_now();
  }
}

void summarize(Flow flow, const SummaryContext& context, App& app) {
  const xlog::Target log = log_of(flow);
  const std::optional<Story>& story = context.story.read(app);
  if (!story) {
    app::toaster::show_toast(app, context.toaster, ToastKind::Error,
                             flow == Flow::Story ? kStoryNotReady : kStoryNotLoaded);
    return;
  }
  if (!context.ai_selection) {
    app::toaster::show_toast(app, context.toaster, ToastKind::Error, kNoModel);
    return;
  }
  models::hn::summary::SummaryTexts texts = flow == Flow::Story ? models::hn::summary::story_summary_texts(*story)
                                                    : models::hn::summary::comments_summary_texts(*story);
  std::optional<std::string> url;
  if (flow == Flow::Story && story->url) {
    url = std::string(story->url->view());
    log.debug("story_url={}", *url);
  }
  Consume c{flow,
            xstd::SharedString::copy_of(texts.label),
            context.ai_selection->provider,
            context.ai_selection->model.id(),
            std::move(texts.request),
            std::move(url),
            app::http_client_of(app),
            context.conversation,
            context.toaster,
            std::make_shared<bool>(false)};
  if (!app.has_global<RunningSummaries>()) app.set_global(RunningSummaries{});
  std::vector<RunningSummaries::Entry>& running = app.global_mut<RunningSummaries>().entries;
  std::erase_if(running, [](const RunningSummaries::Entry& e) { return *e.done; });
  std::shared_ptr<bool> done = c.done;
  running.push_back({app.foreground_executor().spawn(consume(std::move(c), app.to_async())), std::move(done)});

  // No notification of its own: the message task's notification of the conversation redraws.
  context.window_state.update(app, [](windows::hn_window::xstate::HNWindowState& s, auto&) {
    s.is_conversation_open = true;
  });
}

}  // namespace

void summarize_comments::summarize_comments(const SummaryContext& context, App& app) {
  summarize(Flow::Comments, context, app);
}
void summarize_story::summarize_story(const SummaryContext& context, App& app) {
  summarize(Flow::Story, context, app);
}

std::string redact(std::string_view text, std::string_view secret) {
  std::string out;
  if (secret.empty()) return std::string(text);
  std::size_t at = 0;
  for (std::size_t hit = text.find(secret); hit != std::string_view::npos;
       hit = text.find(secret, at)) {
    out.append(text.substr(at, hit - at));
    out.append("[redacted]");
    at = hit + secret.size();
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace vantry_hn::app::app_state::xhelper
