#pragma once
// The program's logger: ERROR and more severe records, laid out by Layout, one line each on
// standard output. Tests build the same logger over their own output.

#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>

#include "xlog/layout.h"
#include "xlog/log.h"

namespace xlog {

// Where lines go. `write` receives one whole line, line break included, from any thread at
// once; it must write it in one go so lines never interleave.
struct Output {
  std::function<void(std::string_view line)> write = {};
  std::function<void()> flush = {};  // may be null
  Colour colour = Colour::off;
};

// Standard output; colour chosen once, here, from the terminal and the environment.
Output stdout_output();
// Writes and flushes each line under the stream's lock.
Output file_output(std::FILE* file, Colour colour);

// The colour variables of the environment (null when unset).
struct ColourEnv {
  const char* no_color = nullptr;
  const char* clicolor_force = nullptr;
  const char* force_color = nullptr;
  const char* clicolor = nullptr;
  const char* term = nullptr;

  static ColourEnv from_process();
};

// NO_COLOR (non-empty) wins, then CLICOLOR_FORCE / FORCE_COLOR (non-empty, not "0"), then
// CLICOLOR=0; otherwise colour only on a terminal whose TERM is set and not "dumb".
Colour choose_colour(bool is_terminal, const ColourEnv& env);

// Writes every record at or above `min_severity`.
class LineLogger final : public Logger {
 public:
  LineLogger(Severity min_severity, Output output, Layout layout = Layout());

  bool enabled(const Metadata& metadata) const override;
  void log(const Record& record) override;
  void flush() override;

 private:
  Severity min_severity_;
  Output output_;
  Layout layout_;
};

// The program's filter: ERROR and above, unless the diagnostics variable kLevelVariable
// names a more verbose level ("warn", "info", "debug" or "trace", in any case). Any other value,
// or none, keeps ERROR: a typo never silences errors nor floods the output.
inline constexpr const char* kLevelVariable = "VANTRY_LOG";
Severity default_min_severity(const char* variable_value);

// Filter at `min_severity` (ERROR and above by default), the given output and layout.
std::unique_ptr<Logger> make_default_logger(Output output = stdout_output(),
                                            Layout layout = Layout(),
                                            Severity min_severity = Severity::error);

// Installs make_default_logger(…) with the filter that kLevelVariable chooses and opens the
// facade to every level, so the logger's own filter decides. When a logger is already
// installed nothing changes.
void install_default();
void install_default(Output output, Layout layout = Layout());

}  // namespace xlog
