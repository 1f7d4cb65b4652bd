#include "command_line.h"

namespace xupdate {

namespace {

void append_quoted(std::string& out, std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    out += argument;
    return;
  }
  out += '"';
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote escape it; elsewhere they are literal.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // the closing quote must stay a quote
  out += '"';
}

}  // namespace

std::string windows_command_line(std::string_view program, std::span<const std::string> arguments) {
  // The program name is read up to the next quote with no escapes; a path holds no quote.
  std::string out = "\"";
  out += program;
  out += '"';
  for (const std::string& argument : arguments) {
    out += ' ';
    append_quoted(out, argument);
  }
  return out;
}

}  // namespace xupdate
