#pragma once
// AsyncStatus: the load state of one request, held in an entity so that views can observe it.
// A new status entity starts at Initial; its owner sets Awaiting when the request starts and
// Succeeded or Errored (with the error text) when it ends, and notifies.

#include <string>
#include <utility>
#include <variant>

#include "xstd/shared_string.h"
#include "xstd/type_name.h"

namespace davi::app {

class AsyncStatus {
 public:
  enum class Kind : unsigned char { Initial, Awaiting, Succeeded, Errored };

  static AsyncStatus initial() { return AsyncStatus(Kind::Initial, {}); }
  static AsyncStatus awaiting() { return AsyncStatus(Kind::Awaiting, {}); }
  static AsyncStatus succeeded() { return AsyncStatus(Kind::Succeeded, {}); }
  static AsyncStatus errored(xstd::SharedString text) {
    return AsyncStatus(Kind::Errored, std::move(text));
  }
  AsyncStatus() : AsyncStatus(Kind::Initial, {}) {}

  Kind kind() const { return kind_; }
  // The error text of Errored; empty otherwise.
  const xstd::SharedString& error() const { return error_; }
  friend bool operator==(const AsyncStatus& a, const AsyncStatus& b) {
    return a.kind_ == b.kind_ && a.error_ == b.error_;
  }

 private:
  AsyncStatus(Kind kind, xstd::SharedString error) : kind_(kind), error_(std::move(error)) {}
  Kind kind_;
  xstd::SharedString error_;
};

// The display name: "Initial", "Awaiting", "Succeeded", or "Errored" followed by the text in
// parentheses, as "Errored(timed out)".
std::string to_string(const AsyncStatus& status);

}  // namespace davi::app

template <>
struct xstd::TypeName<davi::app::AsyncStatus> {
  static constexpr std::string_view value = "davi::xcrate::async_status::AsyncStatus";
};
