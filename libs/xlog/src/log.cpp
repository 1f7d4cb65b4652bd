#include "xlog/log.h"

#include <string>
#include <vector>

namespace xlog {

namespace detail {
// Closed until someone opens it: before install_default() (or set_max_level) nothing is
// formatted at all.
std::atomic<std::uint8_t> g_max_level{static_cast<std::uint8_t>(LevelFilter::off)};
}  // namespace detail

namespace {

class NopLogger final : public Logger {
 public:
  bool enabled(const Metadata&) const override { return false; }
  void log(const Record&) override {}
  void flush() override {}
};

NopLogger g_nop;
// Release on install, acquire on use: the logger's construction happens-before its first call.
// Never reset: the installed logger lives as long as the process.
std::atomic<Logger*> g_logger{nullptr};

Record record_at(Severity severity, std::string_view target, std::string_view message,
                 const std::source_location& where, std::span<const Field> fields) {
  return Record{
      .severity = severity,
      .target = target,
      .file = std::string_view(where.file_name()),
      .line = static_cast<std::uint32_t>(where.line()),
      .message = message,
      .fields = fields,
  };
}

}  // namespace

xstd::Result<void> install(std::unique_ptr<Logger> logger) {
  Logger* expected = nullptr;
  if (!g_logger.compare_exchange_strong(expected, logger.get(), std::memory_order_release,
                                        std::memory_order_relaxed)) {
    return xstd::make_error(
        "xlog: attempted to set a logger after the logging system was already initialized");
  }
  (void)logger.release();
  return xstd::ok();
}

Logger& logger() {
  Logger* installed = g_logger.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : g_nop;
}

void set_max_level(LevelFilter filter) {
  detail::g_max_level.store(static_cast<std::uint8_t>(filter), std::memory_order_relaxed);
}

LevelFilter max_level() {
  return static_cast<LevelFilter>(detail::g_max_level.load(std::memory_order_relaxed));
}

namespace detail {

void emit(std::string_view target, Level level, std::string_view message,
          const std::source_location& where, std::initializer_list<Arg> fields) {
  Logger& sink = logger();
  const Severity severity = severity_of(level);
  if (!sink.enabled({severity, target})) return;

  // All values go into one buffer; the views are cut only once it has stopped growing.
  std::string values;
  std::vector<std::size_t> ends;
  ends.reserve(fields.size());
  for (const Arg& arg : fields) {
    arg.write_value_to(values);
    ends.push_back(values.size());
  }
  std::vector<Field> views;
  views.reserve(fields.size());
  std::size_t begin = 0;
  auto end = ends.begin();
  for (const Arg& arg : fields) {
    views.push_back({arg.key(), std::string_view(values).substr(begin, *end - begin)});
    begin = *end++;
  }
  sink.log(record_at(severity, target, message, where, views));
}

void emit_format(std::string_view target, Level level, fmt::string_view format,
                 fmt::format_args args, const std::source_location& where) {
  if (!logger().enabled({severity_of(level), target})) return;
  const std::string message = fmt::vformat(format, args);
  emit(target, level, message, where, {});
}

}  // namespace detail

void log_error_at_location(const xstd::Error& error, const std::source_location& where) {
  if (!level_enabled(Level::error)) return;
  const std::string_view file = where.file_name();
  // The second segment of the path: "crates/<lib>/src/x.cpp" names its library.
  std::string_view target;
  if (const auto first = file.find('/'); first != std::string_view::npos) {
    const std::string_view rest = file.substr(first + 1);
    target = rest.substr(0, rest.find('/'));
  }
  Logger& sink = logger();
  if (!sink.enabled({Severity::error, target})) return;
  const std::string report = error.report();
  sink.log(record_at(Severity::error, target, report, where, {}));
}

}  // namespace xlog
