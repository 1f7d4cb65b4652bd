#include "xstd/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace xstd {

void fatal(std::string_view message, std::source_location where) {
  // Plain stdio: the logger may be the thing that broke, and this must work before main().
  std::fprintf(stderr, "fatal: %.*s\n  at %s:%u\n", static_cast<int>(message.size()), message.data(),
               where.file_name(), static_cast<unsigned>(where.line()));
  std::fflush(stderr);
  std::abort();
}

}  // namespace xstd
