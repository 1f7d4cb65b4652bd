#pragma once
// ListChange: the event an entity holding a list emits when its items change, so that a view
// over the list can follow it item by item instead of rebuilding from scratch. Emitted with
// Context::emit; listeners subscribe with App::subscribe<ListChange>.

#include <cstddef>
#include <cstdint>

namespace davi::app {

struct ListChange {
  enum class Kind : std::uint8_t { Cleared, Inserted };
  Kind kind = Kind::Cleared;
  std::size_t index = 0;  // Inserted: where the new item now is

  static ListChange cleared() { return {Kind::Cleared, 0}; }
  static ListChange inserted(std::size_t index) { return {Kind::Inserted, index}; }
  friend bool operator==(const ListChange&, const ListChange&) = default;
};

}  // namespace davi::app
