#pragma once
// The logging facade: code logs through a Target, records go to the one process-wide Logger.
//
//   inline constexpr xlog::Target kLog{"vantry_hn::app::xhelper::request_story"};
//   kLog.error("request_failed", {{"api_url", url}, {"status", status}});
//   kLog.warn("retrying in {} ms", delay_ms);
//
// The target is named per file (C++ has no module path); file and line come from the call site.
// A record above the facade's maximum level costs one relaxed atomic load: neither the message
// nor the field values are formatted. Before a logger is installed, records go nowhere.
//
// Levels: the facade has five (error..trace). The facility underneath has 24 severities,
// 1 (TRACE, most verbose) to 24 (FATAL4); facade level L is severity 21 - 4 * L.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/core.h>

#include "xstd/result.h"

namespace xlog {

// [Levels]

enum class Level : std::uint8_t { error = 1, warn, info, debug, trace };

// The facade's maximum level; `off` lets nothing through.
enum class LevelFilter : std::uint8_t { off = 0, error, warn, info, debug, trace };

// The facility's levels, numbered from the most verbose.
enum class Severity : std::uint8_t {
  trace = 1, trace2, trace3, trace4,
  debug, debug2, debug3, debug4,
  info, info2, info3, info4,
  warn, warn2, warn3, warn4,
  error, error2, error3, error4,
  fatal, fatal2, fatal3, fatal4,
};

constexpr Severity severity_of(Level level) {
  return static_cast<Severity>(21 - 4 * static_cast<int>(level));
}

// [Records]

struct Field {
  std::string_view key;
  std::string_view value;
};

struct Metadata {
  Severity severity;
  std::string_view target;
};

// A borrowed view: valid only during Logger::log().
struct Record {
  Severity severity;
  std::string_view target;  // module path, e.g. "davi::app::app::executor"
  std::optional<std::string_view> file = {};
  std::optional<std::uint32_t> line = {};
  std::string_view message = {};
  std::span<const Field> fields = {};  // in the order given

  Metadata metadata() const { return {severity, target}; }
};

// [Logger]

// Every member is called from any thread, concurrently.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual bool enabled(const Metadata& metadata) const = 0;
  virtual void log(const Record& record) = 0;
  virtual void flush() = 0;
};

// Installs the process-wide logger, once. A second call fails and leaves the first logger (and
// the maximum level) as they were.
xstd::Result<void> install(std::unique_ptr<Logger> logger);

// The installed logger, or one that drops everything.
Logger& logger();

void set_max_level(LevelFilter filter);
LevelFilter max_level();

namespace detail {
// Relaxed everywhere: the maximum level is a filter hint, it orders no other memory.
extern std::atomic<std::uint8_t> g_max_level;
}  // namespace detail

inline bool level_enabled(Level level) {
  return static_cast<std::uint8_t>(level) <=
         detail::g_max_level.load(std::memory_order_relaxed);
}

// [Logging from code]

namespace detail {
// A C string may be null (an unset getenv, say): it logs as "(null)" instead of crashing.
template <typename S>
std::string_view text_of(const S& text) {
  // Arrays (literals) are not pointers here: comparing one with null is an error at -O1.
  if constexpr (std::is_pointer_v<S>) {
    if (text == nullptr) return "(null)";
  }
  return std::string_view(text);
}
}  // namespace detail

// One key=value pair of a call. Holds a reference to the value and formats it only when the
// record is written, so it must not outlive the call expression.
class Arg {
 public:
  template <typename T>
  Arg(std::string_view key, const T& value)  // NOLINT: implicit, for {{"key", value}} lists
      : key_(key), value_(std::addressof(value)), write_(&write_value<T>) {}

  std::string_view key() const { return key_; }
  void write_value_to(std::string& out) const { write_(out, value_); }

 private:
  template <typename T>
  static void write_value(std::string& out, const void* value) {
    const T& v = *static_cast<const T*>(value);
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      out.append(detail::text_of(v));
    } else {
      fmt::format_to(std::back_inserter(out), "{}", v);
    }
  }

  std::string_view key_;
  const void* value_;
  void (*write_)(std::string&, const void*);
};

// A plain message; captures the call site through its default argument.
struct Message {
  template <typename S>
    requires std::is_convertible_v<const S&, std::string_view>
  Message(const S& text,  // NOLINT: implicit
          std::source_location where = std::source_location::current())
      : text(detail::text_of(text)), where(where) {}

  std::string_view text;
  std::source_location where;
};

// A fmt format string checked at compile time, plus the call site.
template <typename... Args>
struct FormatString {
  template <typename S>
    requires std::is_convertible_v<const S&, std::string_view>
  consteval FormatString(const S& text,  // NOLINT: implicit
                         std::source_location where = std::source_location::current())
      : format(text), where(where) {}

  fmt::format_string<Args...> format;
  std::source_location where;
};
template <typename... Args>
using FormatAt = FormatString<std::type_identity_t<Args>...>;

namespace detail {
void emit(std::string_view target, Level level, std::string_view message,
          const std::source_location& where, std::initializer_list<Arg> fields);
void emit_format(std::string_view target, Level level, fmt::string_view format,
                 fmt::format_args args, const std::source_location& where);
}  // namespace detail

class Target {
 public:
  constexpr explicit Target(std::string_view name) : name_(name) {}
  constexpr std::string_view name() const { return name_; }

  // Message with fields: kLog.info("saved", {{"path", path}, {"bytes", n}}).
  void log(Level level, Message message, std::initializer_list<Arg> fields = {}) const {
    if (level_enabled(level)) [[unlikely]]
      detail::emit(name_, level, message.text, message.where, fields);
  }
  // fmt-style message: kLog.info("saved {} bytes", n).
  template <typename... Args>
  void logf(Level level, FormatAt<Args...> format, Args&&... args) const {
    if (level_enabled(level)) [[unlikely]]
      detail::emit_format(name_, level, format.format, fmt::make_format_args(args...),
                          format.where);
  }

#define XLOG_LEVEL_METHODS(name)                                               \
  void name(Message message, std::initializer_list<Arg> fields = {}) const {   \
    log(Level::name, message, fields);                                         \
  }                                                                            \
  template <typename... Args>                                                  \
  void name(FormatAt<Args...> format, Args&&... args) const {                  \
    logf<Args...>(Level::name, format, std::forward<Args>(args)...);           \
  }
  XLOG_LEVEL_METHODS(error)
  XLOG_LEVEL_METHODS(warn)
  XLOG_LEVEL_METHODS(info)
  XLOG_LEVEL_METHODS(debug)
  XLOG_LEVEL_METHODS(trace)
#undef XLOG_LEVEL_METHODS

 private:
  std::string_view name_;
};

// [Errors]

// Logs `error` as one ERROR record: the message is the error's full report, file and line are
// `where`'s, the target is the second segment of the file path ("crates/xlog/src/x.cpp" -> "xlog";
// empty when the path has no "/").
void log_error_at_location(const xstd::Error& error, const std::source_location& where);

// A success passes through untouched; an error is logged at the caller's location and dropped.
template <typename T>
std::optional<T> log_if_error(xstd::Result<T> result,
                              std::source_location where = std::source_location::current()) {
  if (result.is_ok()) return std::move(result).ok();
  log_error_at_location(result.error(), where);
  return std::nullopt;
}
// True on success.
inline bool log_if_error(xstd::Result<void> result,
                         std::source_location where = std::source_location::current()) {
  if (result.is_ok()) return true;
  log_error_at_location(result.error(), where);
  return false;
}

}  // namespace xlog
