/*
 * Turns the reader's flat node tape into a nested value, finds object members by name and writes
 * the value back as JSON text. Conversion and writing both recurse once per nesting level. A value
 * read and then written keeps its member order, but repeated names come out merged.
 */
#include "xjson/value.h"

#include <string_view>
#include <unordered_map>

namespace xjson {

// A non-negative number goes in as unsigned, as the reader does for text, so 5 has the same form
// from either source.
Value::Value(std::int64_t i) {
  if (i >= 0) {
    v_ = static_cast<std::uint64_t>(i);
  } else {
    v_ = i;
  }
}

Value Value::from_node(NodeRef node) {
  const Node& n = node.node();
  switch (n.kind) {
    case Kind::Null: return Value();
    case Kind::Bool: return Value(n.boolean);
    case Kind::Unsigned: return Value(n.u);
    case Kind::Signed: return Value(n.i);
    case Kind::Float: return Value(n.f);
    case Kind::String: return Value(xstd::SharedString::copy_of(node.string()));
    case Kind::Array: {
      Array items;
      items.reserve(n.size);
      // n.size counts elements while n.end is the tape index just past all descendants: for a root
      // of [1,[2,3]] they are 2 and 5.
      for (NodeRef e = node.first_child(); e.index() < n.end; e = e.next())
        items.push_back(from_node(e));
      return Value(std::move(items));
    }
    case Kind::Object: {
      Object members;
      members.reserve(n.size);
      // Small objects merge repeated names by a scan; large ones through an index, so a
      // hostile object of many members stays linear.
      std::unordered_map<std::string_view, std::size_t> index;
      const bool indexed = n.size > 16;
      // Names and values alternate on the tape, so each round takes two siblings.
      for (NodeRef k = node.first_child(); k.index() < n.end;) {
        const NodeRef v = k.next();
        const std::string_view name = k.string();
        std::size_t at = members.size();
        if (indexed) {
          // An existing entry is left alone, so a repeat gets the position of its first
          // occurrence.
          const auto [it, fresh] = index.try_emplace(name, at);
          at = it->second;
        } else {
          for (std::size_t m = 0; m < members.size(); ++m) {
            if (members[m].key == name) {
              at = m;
              break;
            }
          }
        }
        if (at == members.size()) {
          members.push_back({xstd::SharedString::copy_of(name), from_node(v)});
        } else {
          members[at].value = from_node(v);
        }
        k = v.next();
      }
      return Value(std::move(members));
    }
  }
  return Value();
}

// Null means either not an object or no such member; a member holding JSON null still gives a
// pointer.
const Value* Value::find(std::string_view name) const {
  if (const Object* members = as_object()) {
    for (const Member& m : *members) {
      if (m.key == name) return &m.value;
    }
  }
  return nullptr;
}

void Value::write(Writer& w) const {
  switch (kind()) {
    case Kind::Null: w.null(); break;
    case Kind::Bool: w.boolean(*as_bool()); break;
    case Kind::Unsigned: w.integer(*as_unsigned()); break;
    case Kind::Signed: w.integer(*as_signed()); break;
    case Kind::Float: w.number(*as_float()); break;
    case Kind::String: w.string(*as_string()); break;
    case Kind::Array:
      w.begin_array();
      for (const Value& v : *as_array()) v.write(w);
      w.end_array();
      break;
    case Kind::Object:
      w.begin_object();
      for (const Member& m : *as_object()) {
        w.key(m.key);
        m.value.write(w);
      }
      w.end_object();
      break;
  }
}

bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

}  // namespace xjson
