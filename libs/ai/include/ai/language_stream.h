#pragma once
// The streamed reply of a language model: a LanguageStream yields LanguageStreamEvent values.
//
//   Delta     a chunk of the reply: an optional id a decoder attaches (the Responses reader puts
//             the response id there) and optional content.
//   Finished  the chunk carrying the provider's finish or usage report; `token_count` is the
//             total the provider reports.
//   Error     a failure inside the stream; its message is what the user sees. An error does not
//             end a stream.
//
// A LanguageStream is owned by one consumer at a time and may move between threads. Polling it
// after it reported its end is a bug of the caller.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "scheduler/future.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace ai {

// [Content]

enum class FileType : std::uint8_t { Pdf, Jpg, Wav, Mp4, Png, Txt, Webp, Unknown };

struct LocalFile {
  xstd::SharedString path;
  std::optional<xstd::SharedString> name;
  FileType file_type = FileType::Unknown;
};
struct Link {
  xstd::SharedString url;
  xstd::SharedString content;
};
struct RemoteFile {
  xstd::SharedString url;
};
// Base64 text of PNG data, without any prefix.
struct Base64File {
  xstd::SharedString base64;
};
struct BytesFile {
  std::optional<std::shared_ptr<const std::string>> bytes;
};

// One element of a part list, in the order Text, File, Link, RemoteFile, Base64File, BytesFile.
struct ContentPart : std::variant<xstd::SharedString, LocalFile, Link, RemoteFile, Base64File,
                                  BytesFile> {
  using variant::variant;
  enum class Kind : std::uint8_t { Text, File, Link, RemoteFile, Base64File, BytesFile };
  Kind kind() const { return static_cast<Kind>(index()); }
  const xstd::SharedString* text() const { return std::get_if<xstd::SharedString>(this); }
};

// Text (the common case) or a part list (output that is not plain text, an image say).
struct DeltaContent : std::variant<xstd::SharedString, std::vector<ContentPart>> {
  using variant::variant;
  const xstd::SharedString* text() const { return std::get_if<xstd::SharedString>(this); }
  const std::vector<ContentPart>* parts() const {
    return std::get_if<std::vector<ContentPart>>(this);
  }
};

// [Events]

struct StreamChunk {
  // Meaningful only in Finished. Signed 64-bit so the largest total a provider reports fits.
  std::int64_t token_count = 0;
  std::optional<xstd::SharedString> id;
  std::optional<DeltaContent> content;
};

class LanguageStreamEvent {
 public:
  struct Delta : StreamChunk {};
  struct Finished : StreamChunk {};
  struct Error {
    xstd::Error error;
  };
  enum class Kind : std::uint8_t { Delta, Finished, Error };

  LanguageStreamEvent(Delta delta) : v_(std::move(delta)) {}           // NOLINT: implicit
  LanguageStreamEvent(Finished finished) : v_(std::move(finished)) {}  // NOLINT: implicit
  LanguageStreamEvent(Error error) : v_(std::move(error)) {}           // NOLINT: implicit

  // A Delta whose content is `text`.
  static LanguageStreamEvent text_delta(xstd::SharedString text);
  // A Delta with only an id (the Responses reader's response id).
  static LanguageStreamEvent id_delta(xstd::SharedString id);
  static LanguageStreamEvent finished(std::int64_t token_count);
  // An Error event carrying a new error with `message`.
  static LanguageStreamEvent error_message(std::string message);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const Delta* delta() const { return std::get_if<Delta>(&v_); }
  const Finished* finished() const { return std::get_if<Finished>(&v_); }
  const Error* error() const { return std::get_if<Error>(&v_); }
  // The chunk of a Delta or Finished, or null for an Error.
  const StreamChunk* chunk() const;

 private:
  std::variant<Delta, Finished, Error> v_;
};

// DeltaContent text from an owned string, without copying it twice.
DeltaContent make_text_delta(std::string text);

// [Streams]

struct SizeHint {
  std::size_t lower = 0;
  std::optional<std::size_t> upper;
};

class LanguageStream {
 public:
  using Item = std::optional<LanguageStreamEvent>;  // nullopt: the end of the stream

  // What a decoder implements; boxed once, behind the stream.
  class Source {
   public:
    virtual ~Source() = default;
    // Pending (the waker is registered), the next event, or the end (nullopt).
    virtual scheduler::Poll<Item> poll_next(scheduler::Context& cx) = 0;
    virtual SizeHint size_hint() const { return {}; }
  };

  LanguageStream() = default;  // has no source: ends at once
  explicit LanguageStream(std::unique_ptr<Source> source) : source_(std::move(source)) {}
  template <typename S, typename... A>
  static LanguageStream make(A&&... args) {
    return LanguageStream(std::make_unique<S>(std::forward<A>(args)...));
  }

  scheduler::Poll<Item> poll_next(scheduler::Context& cx) {
    if (!source_) return Item();
    return source_->poll_next(cx);
  }
  SizeHint size_hint() const { return source_ ? source_->size_hint() : SizeHint{0, 0}; }

  // A future of the next item, for `co_await stream.next()`. Borrows the stream.
  class [[nodiscard]] Next {
   public:
    using Output = Item;
    explicit Next(LanguageStream& stream) : stream_(&stream) {}
    scheduler::Poll<Item> poll(scheduler::Context& cx) { return stream_->poll_next(cx); }

   private:
    LanguageStream* stream_;
  };
  Next next() { return Next(*this); }

 private:
  std::unique_ptr<Source> source_;
};

}  // namespace ai
