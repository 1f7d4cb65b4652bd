/*
 * Joins `what` and `type` without a separator and aborts through fatal, reporting `where`.
 */
#include "xstd/cell.h"

#include <string>

#include "xstd/fatal.h"

namespace xstd::detail {

void borrow_conflict(std::string_view what, std::string_view type, std::source_location where) {
  std::string message(what);
  message += type;
  fatal(message, where);
}

}  // namespace xstd::detail
