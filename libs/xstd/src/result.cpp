#include "xstd/result.h"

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

const Error& Error::root_cause() const {
  const Error* e = this;
  while (e->cause() != nullptr) e = e->cause();
  return *e;
}

}  // namespace xstd
