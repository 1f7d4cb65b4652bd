#pragma once
// Value: any JSON value, owned, for record members typed "any JSON value". Objects keep their
// members in the order read; a name read twice keeps its first place and takes the later
// value. Numbers keep the kind their text gave (see tree.h).

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "xjson/tree.h"
#include "xjson/writer.h"
#include "xstd/shared_string.h"

namespace xjson {

class Value {
 public:
  struct Member;
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;

  // Defined below, once Member is complete.
  Value();                        // null
  Value(std::nullptr_t);          // NOLINT: implicit
  Value(bool b);                  // NOLINT: implicit
  Value(std::uint64_t u);         // NOLINT: implicit
  // Non-negative values are held as unsigned, as the reader does.
  Value(std::int64_t i);          // NOLINT: implicit
  Value(double f);                // NOLINT: implicit
  Value(xstd::SharedString s);    // NOLINT: implicit
  Value(Array a);                 // NOLINT: implicit
  Value(Object o);                // NOLINT: implicit

  // The value at `node`, duplicate object members merged as above.
  static Value from_node(NodeRef node);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  const bool* as_bool() const { return std::get_if<bool>(&v_); }
  const std::uint64_t* as_unsigned() const { return std::get_if<std::uint64_t>(&v_); }
  const std::int64_t* as_signed() const { return std::get_if<std::int64_t>(&v_); }
  const double* as_float() const { return std::get_if<double>(&v_); }
  const xstd::SharedString* as_string() const { return std::get_if<xstd::SharedString>(&v_); }
  const Array* as_array() const { return std::get_if<Array>(&v_); }
  const Object* as_object() const { return std::get_if<Object>(&v_); }
  Array* as_array() { return std::get_if<Array>(&v_); }
  Object* as_object() { return std::get_if<Object>(&v_); }
  // The member named `name` of an object, or null.
  const Value* find(std::string_view name) const;

  void write(Writer& w) const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  // Alternative order matches Kind.
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, xstd::SharedString,
               Array, Object>
      v_;
};

struct Value::Member {
  xstd::SharedString key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : v_(b) {}
inline Value::Value(std::uint64_t u) : v_(u) {}
inline Value::Value(double f) : v_(f) {}
inline Value::Value(xstd::SharedString s) : v_(std::move(s)) {}
inline Value::Value(Array a) : v_(std::move(a)) {}
inline Value::Value(Object o) : v_(std::move(o)) {}

}  // namespace xjson
