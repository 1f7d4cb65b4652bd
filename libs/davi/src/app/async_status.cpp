/*
 * Renders a status as its state's name, adding the error text for a failure, as in Errored(timed
 * out); an unlisted kind reads as Initial.
 */
#include "davi/app/async_status.h"

namespace davi::app {

std::string to_string(const AsyncStatus& status) {
  switch (status.kind()) {
    case AsyncStatus::Kind::Initial:
      return "Initial";
    case AsyncStatus::Kind::Awaiting:
      return "Awaiting";
    case AsyncStatus::Kind::Succeeded:
      return "Succeeded";
    case AsyncStatus::Kind::Errored:
      return "Errored(" + std::string(status.error().view()) + ")";
  }
  return "Initial";
}

}  // namespace davi::app
