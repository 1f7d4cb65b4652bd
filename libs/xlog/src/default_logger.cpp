/*
 * Turns log records into text lines on a C stream. install_default() reads the minimum severity
 * from the environment, wraps an Output and a Layout in a LineLogger, and opens the global level
 * filter only if the install succeeds. After that, LineLogger::log() drops records below its own
 * severity, has the layout build the line and passes it to the output in a single write call.
 * Colour is settled when the Output is built, not per line.
 */
#include "xlog/default_logger.h"

#include <cctype>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace xlog {

namespace {

bool is_terminal(std::FILE* file) {
#ifdef _WIN32
  return _isatty(_fileno(file)) != 0;
#else
  return isatty(fileno(file)) != 0;
#endif
}

#ifdef _WIN32
// Consoles interpret colour sequences only with virtual-terminal processing on (Windows 10 1511
// and later); a file, a pipe or the NUL device is no console.
bool enable_virtual_terminal(std::FILE* file) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}
#endif

// Holds the stream's own lock over several stdio calls. It is recursive for the owning thread, so
// the fwrite and fflush made under it do not deadlock.
void lock(std::FILE* file) {
#ifdef _WIN32
  _lock_file(file);
#else
  flockfile(file);
#endif
}

void unlock(std::FILE* file) {
#ifdef _WIN32
  _unlock_file(file);
#else
  funlockfile(file);
#endif
}

bool non_empty(const char* value) { return value != nullptr && *value != '\0'; }

bool is(const char* value, std::string_view expected) {
  return value != nullptr && std::string_view(value) == expected;
}

}  // namespace

// [Outputs]

Output file_output(std::FILE* file, Colour colour) {
  return Output{
      // Flushed per line, like a line-buffered terminal, so a crash right after keeps the line.
      .write =
          [file](std::string_view line) {
            lock(file);
            std::fwrite(line.data(), 1, line.size(), file);
            std::fflush(file);
            unlock(file);
          },
      .flush = [file] { std::fflush(file); },
      .colour = colour,
  };
}

Output stdout_output() {
  ColourEnv env = ColourEnv::from_process();
  bool terminal = is_terminal(stdout);
#ifdef _WIN32
  // A console sets no TERM; one that cannot take colour sequences counts as no terminal.
  terminal = terminal && enable_virtual_terminal(stdout);
  if (terminal && env.term == nullptr) env.term = "windows-console";
#endif
  return file_output(stdout, choose_colour(terminal, env));
}

ColourEnv ColourEnv::from_process() {
  return ColourEnv{
      .no_color = std::getenv("NO_COLOR"),
      .clicolor_force = std::getenv("CLICOLOR_FORCE"),
      .force_color = std::getenv("FORCE_COLOR"),
      .clicolor = std::getenv("CLICOLOR"),
      .term = std::getenv("TERM"),
  };
}

Colour choose_colour(bool is_terminal, const ColourEnv& env) {
  // The order of these checks is the precedence. NO_COLOR wins with any non-empty value, even "0",
  // and an empty one counts as unset.
  if (non_empty(env.no_color)) return Colour::off;
  // FORCE_COLOR=3 forces colour, while "0" or an empty value leaves the decision to the checks
  // below.
  const auto forces = [](const char* value) { return non_empty(value) && !is(value, "0"); };
  if (forces(env.clicolor_force) || forces(env.force_color)) return Colour::on;
  if (is(env.clicolor, "0")) return Colour::off;
  if (!is_terminal || env.term == nullptr || is(env.term, "dumb")) return Colour::off;
  return Colour::on;
}

// [LineLogger]

LineLogger::LineLogger(Severity min_severity, Output output, Layout layout)
    : min_severity_(min_severity), output_(std::move(output)), layout_(std::move(layout)) {}

bool LineLogger::enabled(const Metadata& metadata) const {
  // A larger number is more severe: with a minimum of error (17), warn (13) is dropped and fatal
  // (21) passes.
  return metadata.severity >= min_severity_;
}

void LineLogger::log(const Record& record) {
  // Checked here too, since a caller may reach log() without having asked enabled().
  if (!enabled(record.metadata())) return;
  std::string line;
  layout_.format(record, output_.colour, line);
  // Added before the write, so that text and line end go out in one call and no other thread's
  // line can come between them.
  line += '\n';
  output_.write(line);
}

void LineLogger::flush() {
  // An Output may be built without a flush function.
  if (output_.flush) output_.flush();
}

Severity default_min_severity(const char* variable_value) {
  if (variable_value == nullptr) return Severity::error;
  std::string value(variable_value);
  // tolower is undefined for negative values other than EOF, which a plain char can hold, hence
  // the cast to unsigned char.
  for (char& ch : value) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (value == "warn") return Severity::warn;
  if (value == "info") return Severity::info;
  if (value == "debug") return Severity::debug;
  if (value == "trace") return Severity::trace;
  // Also reached by "error", "off" and "debug " with a trailing space: the variable can make the
  // log more verbose, but cannot silence errors.
  return Severity::error;
}

std::unique_ptr<Logger> make_default_logger(Output output, Layout layout, Severity min_severity) {
  return std::make_unique<LineLogger>(min_severity, std::move(output), std::move(layout));
}

void install_default() { install_default(stdout_output()); }

void install_default(Output output, Layout layout) {
  const Severity min_severity = default_min_severity(std::getenv(kLevelVariable));
  // Already installed: the earlier logger stays and keeps its level; nothing to report.
  if (install(make_default_logger(std::move(output), std::move(layout), min_severity)).is_ok()) {
    // Lets every level through to the logger, whose own minimum severity then does the filtering.
    set_max_level(LevelFilter::trace);
  }
}

}  // namespace xlog
