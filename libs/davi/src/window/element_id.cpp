/*
 * Compares, hashes and prints element ids, which are a variant of several kinds, and paths made of
 * them. Each operation visits the variant with one lambda per kind; kinds held through a pointer
 * are handled by the value behind it, so equal ids in separate allocations match. A named child
 * recurses into its parent, and a path folds or joins the results of its parts. Equality and hash
 * must change together, since equal ids have to hash alike.
 */
#include "davi/window/element_id.h"

#include <fmt/core.h>

namespace davi::window {

namespace {

// Multiply-and-rotate mixing: cheap, and good enough for keys that differ in few bits.
constexpr std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
  hash = (hash << 5 | hash >> 59) ^ value;
  return hash * 0x517cc1b727220a95ull;
}

// std::hash is required to be stable only within one run of the program, so these hashes are not
// fit for storing or sending.
std::uint64_t hash_bytes(std::string_view bytes) {
  return std::hash<std::string_view>{}(bytes);
}

// Escapes quotes and backslashes alone; other characters, line breaks included, pass through
// unchanged.
std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Merges several lambdas into one callable, so std::visit picks the lambda that fits the held
// type.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

bool operator==(const ElementId& a, const ElementId& b) {
  // With the kinds known to be equal, the std::get calls below cannot throw on a wrong
  // alternative.
  if (a.value_.index() != b.value_.index()) return false;
  return std::visit(
      Overload{
          [&](const ElementId::NamedInteger& x) {
            const auto& y = std::get<ElementId::NamedInteger>(b.value_);
            return x.name == y.name && x.value == y.value;
          },
          [&](const std::shared_ptr<const std::filesystem::path>& x) {
            return *x == *std::get<std::shared_ptr<const std::filesystem::path>>(b.value_);
          },
          [&](const ElementId::NamedChild& x) {
            const auto& y = std::get<ElementId::NamedChild>(b.value_);
            // The name is compared first, so differing names avoid the recursion through the chain
            // of parents.
            return x.name == y.name && *x.parent == *y.parent;
          },
          [&](const auto& x) { return x == std::get<std::decay_t<decltype(x)>>(b.value_); },
      },
      a.value_);
}

std::size_t ElementId::hash() const {
  // The kind goes into the hash because payloads can coincide: a view id and a focus id with index
  // 3 and generation 1 both give 3 * 2^32 + 1 = 12884901889.
  const std::uint64_t kind = value_.index();
  const std::uint64_t payload = std::visit(
      Overload{
          [](const ViewId& v) { return (std::uint64_t{v.id.index} << 32) | v.id.generation; },
          [](std::uint64_t v) { return v; },
          [](const xstd::SharedString& s) { return hash_bytes(s.view()); },
          [](const Uuid& u) {
            return hash_bytes(std::string_view(reinterpret_cast<const char*>(u.data()), u.size()));
          },
          [](const FocusId& f) { return (std::uint64_t{f.index} << 32) | f.generation; },
          [](const NamedInteger& n) { return mix(hash_bytes(n.name.view()), n.value); },
          [](const std::shared_ptr<const std::filesystem::path>& p) {
            // Paths compare by element ("a//b" equals "a/b"): hash the same way, not the text.
            return static_cast<std::uint64_t>(std::filesystem::hash_value(*p));
          },
          [](const Location& l) {
            return mix(mix(hash_bytes(l.file), l.line), l.column);
          },
          [](const NamedChild& c) { return mix(c.parent->hash(), hash_bytes(c.name.view())); },
          [](const Opaque& o) {
            return hash_bytes(std::string_view(reinterpret_cast<const char*>(o.data()), o.size()));
          },
      },
      value_);
  return static_cast<std::size_t>(mix(kind, payload));
}

std::string to_string(const ElementId& id) {
  return std::visit(
      Overload{
          [](const ElementId::ViewId& v) { return "View(" + app::to_string(v.id) + ")"; },
          [](std::uint64_t v) { return fmt::format("Integer({})", v); },
          [](const xstd::SharedString& s) { return "Name(" + quote_text(s.view()) + ")"; },
          [](const ElementId::Uuid& u) {
            std::string hex;
            for (std::size_t i = 0; i < u.size(); ++i) {
              // Hyphens go before bytes 4, 6, 8 and 10, which gives groups of 8, 4, 4 and 4 hex
              // digits and then the rest.
              if (i == 4 || i == 6 || i == 8 || i == 10) hex += '-';
              hex += fmt::format("{:02x}", u[i]);
            }
            return "Uuid(" + hex + ")";
          },
          [](const FocusId& f) {
            return fmt::format("FocusHandle(FocusId({}v{}))", f.index, f.generation);
          },
          [](const ElementId::NamedInteger& n) {
            return fmt::format("NamedInteger({}, {})", quote_text(n.name.view()), n.value);
          },
          [](const std::shared_ptr<const std::filesystem::path>& p) {
            return "Path(" + quote_text(p->string()) + ")";
          },
          [](const ElementId::Location& l) {
            return fmt::format("CodeLocation(Location {{ file: {}, line: {}, column: {} }})",
                               quote_text(l.file), l.line, l.column);
          },
          [](const ElementId::NamedChild& c) {
            // Parents nest from the inside out, as in NamedChild(Name("list"), "row").
            return "NamedChild(" + to_string(*c.parent) + ", " + quote_text(c.name.view()) + ")";
          },
          [](const ElementId::Opaque& o) {
            std::string out = "OpaqueId([";
            for (std::size_t i = 0; i < o.size(); ++i) out += fmt::format("{}{}", i ? ", " : "", o[i]);
            return out + "])";
          },
      },
      id.value_);
}

// Works on a plain span, so a path can be hashed without building a UniqueElementId, and hash()
// gives the same value for the same parts. The length seeds the fold; an empty path hashes to 0.
std::size_t UniqueElementId::hash_path(std::span<const ElementId> path) {
  std::uint64_t h = mix(0, path.size());
  for (const ElementId& id : path) h = mix(h, id.hash());
  return static_cast<std::size_t>(h);
}

std::size_t UniqueElementId::hash() const { return hash_path(*path_); }

std::string to_string(const UniqueElementId& id) {
  std::string out = "UniqueElementId([";
  bool first = true;
  for (const ElementId& part : id.path()) {
    if (!first) out += ", ";
    first = false;
    out += to_string(part);
  }
  return out + "])";
}

}  // namespace davi::window
