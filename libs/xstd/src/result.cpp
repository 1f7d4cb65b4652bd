/*
 * Builds error chains: context() makes the old error the cause of a new one, and to_string(),
 * report() and root_cause() follow those links from the outermost error inward.
 */
#include "xstd/result.h"

#include <fmt/format.h>

namespace xstd {

Error make_error(std::string message) { return Error(std::move(message)); }

Error Error::context(std::string message) && {
  Error outer = make_error(std::move(message));
  outer.cause_ = std::make_shared<const Error>(std::move(*this));
  return outer;
}

std::string Error::to_string() const {
  std::string out = message_;
  for (const Error* e = cause(); e != nullptr; e = e->cause()) {
    out += ": ";
    out += e->message_;
  }
  return out;
}

std::string Error::report() const {
  std::string out = message_;
  if (cause_ == nullptr) return out;
  out += "\n\nCaused by:";
  // A lone cause is only indented; two or more are numbered from 0.
  const bool numbered = cause_->cause_ != nullptr;
  // Seven spaces equal the width of "    0: ", so later lines of a message align with its first.
  const std::string_view continuation = numbered ? "       " : "    ";
  int index = 0;
  for (const Error* e = cause(); e != nullptr; e = e->cause(), ++index) {
    out += '\n';
    out += numbered ? fmt::format("{:>5}: ", index) : std::string("    ");
    for (const char c : e->message_) {
      out += c;
      if (c == '\n') out += continuation;
    }
  }
  return out;
}

const Error& Error::root_cause() const {
  const Error* e = this;
  while (e->cause() != nullptr) e = e->cause();
  return *e;
}

}  // namespace xstd
