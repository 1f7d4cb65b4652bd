#pragma once
// The Windows command line that hands a child its arguments one for one.

#include <span>
#include <string>
#include <string_view>

namespace xupdate {

// `program` in double quotes, then each argument quoted by the rules CommandLineToArgvW and the
// C runtime read back (backslashes doubled only before a quote), so no argument can split or
// merge with the next.
std::string windows_command_line(std::string_view program, std::span<const std::string> arguments);

}  // namespace xupdate
