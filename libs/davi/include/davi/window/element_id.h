#pragma once
// Element identity.
//
//   ElementId        names an element among those built under the same path; a tagged value of
//                    ten kinds (View, Integer, Name, Uuid, FocusHandle, NamedInteger, Path,
//                    CodeLocation, NamedChild, OpaqueId). Cheap to copy: strings, paths and
//                    parents are shared.
//   UniqueElementId  the path of ElementIds from the outermost id-carrying ancestor to the
//                    element, outermost first, in one shared immutable (atomically counted)
//                    sequence. With a state type it keys the window's element state.
//
// Text forms (logs): `Name("a")`, `Integer(1)`, `View(EntityId(1v1))`,
// `FocusHandle(FocusId(2v1))`, `NamedInteger("row", 3)`, `NamedChild(Name("a"), "b")`,
// `Uuid(67e55044-10b1-426f-9247-bb680e5fe0c8)`, `Path("/tmp/x")`,
// `CodeLocation(Location { file: "a.cpp", line: 3, column: 5 })`, `OpaqueId([0, 1, …])`;
// `UniqueElementId([Integer(1), Name("a")])`.

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "davi/app/entity.h"
#include "xstd/shared_string.h"

namespace davi::window {

// The id of an entry of the focus map: a generational slot key.
struct FocusId {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  friend bool operator==(const FocusId&, const FocusId&) = default;
  friend auto operator<=>(const FocusId&, const FocusId&) = default;
};

class ElementId {
 public:
  enum class Kind : std::uint8_t {
    View = 0,
    Integer,
    Name,
    Uuid,
    FocusHandle,
    NamedInteger,
    Path,
    CodeLocation,
    NamedChild,
    OpaqueId,
  };
  using Uuid = std::array<std::uint8_t, 16>;
  using Opaque = std::array<std::uint8_t, 20>;
  struct Location {
    std::string_view file;  // source file names are static text
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    friend bool operator==(const Location&, const Location&) = default;
  };

  static ElementId view(app::EntityId id) { return ElementId(ViewId{id}); }
  static ElementId integer(std::uint64_t value) { return ElementId(value); }
  static ElementId name(xstd::SharedString text) { return ElementId(std::move(text)); }
  static ElementId uuid(Uuid value) { return ElementId(value); }
  static ElementId focus_handle(FocusId id) { return ElementId(id); }
  static ElementId named_integer(xstd::SharedString text, std::uint64_t value) {
    return ElementId(NamedInteger{std::move(text), value});
  }
  static ElementId path(std::filesystem::path value) {
    return ElementId(std::make_shared<const std::filesystem::path>(std::move(value)));
  }
  static ElementId code_location(Location where) { return ElementId(where); }
  // The caller's place in the source when `where` is left out.
  static ElementId code_location(std::source_location where = std::source_location::current()) {
    return ElementId(Location{where.file_name(), static_cast<std::uint32_t>(where.line()),
                              static_cast<std::uint32_t>(where.column())});
  }
  static ElementId named_child(ElementId parent, xstd::SharedString text) {
    return ElementId(NamedChild{std::make_shared<const ElementId>(std::move(parent)), std::move(text)});
  }
  static ElementId opaque(Opaque bytes) { return ElementId(bytes); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  friend bool operator==(const ElementId& a, const ElementId& b);
  std::size_t hash() const;

 private:
  struct ViewId {
    app::EntityId id;
    friend bool operator==(const ViewId&, const ViewId&) = default;
  };
  struct NamedInteger {
    xstd::SharedString name;
    std::uint64_t value = 0;
  };
  struct NamedChild {
    std::shared_ptr<const ElementId> parent;
    xstd::SharedString name;
  };
  using Value = std::variant<ViewId, std::uint64_t, xstd::SharedString, Uuid, FocusId, NamedInteger,
                             std::shared_ptr<const std::filesystem::path>, Location, NamedChild,
                             Opaque>;
  template <typename V>
  explicit ElementId(V value) : value_(std::move(value)) {}

  friend std::string to_string(const ElementId& id);
  Value value_;
};

std::string to_string(const ElementId& id);

class UniqueElementId {
 public:
  UniqueElementId() : path_(std::make_shared<const std::vector<ElementId>>()) {}
  // The whole element-id stack, outermost first.
  explicit UniqueElementId(std::vector<ElementId> path)
      : path_(std::make_shared<const std::vector<ElementId>>(std::move(path))) {}

  const std::vector<ElementId>& path() const { return *path_; }
  // What hash() answers for a UniqueElementId of `path`.
  static std::size_t hash_path(std::span<const ElementId> path);
  const ElementId& last() const { return path_->back(); }
  friend bool operator==(const UniqueElementId& a, const UniqueElementId& b) {
    return a.path_ == b.path_ || *a.path_ == *b.path_;
  }
  std::size_t hash() const;

 private:
  std::shared_ptr<const std::vector<ElementId>> path_;
};

std::string to_string(const UniqueElementId& id);

}  // namespace davi::window

template <>
struct std::hash<davi::window::ElementId> {
  std::size_t operator()(const davi::window::ElementId& id) const noexcept { return id.hash(); }
};
template <>
struct std::hash<davi::window::UniqueElementId> {
  std::size_t operator()(const davi::window::UniqueElementId& id) const noexcept {
    return id.hash();
  }
};
