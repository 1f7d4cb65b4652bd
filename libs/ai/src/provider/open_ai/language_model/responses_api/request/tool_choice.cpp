/*
 * Converts a tool choice between JSON and its in-memory form and writes its debug text. A choice
 * is either a bare string or an object whose "type" member selects the kind. Two tables tie the
 * texts to the kinds, and the kind decides which other fields decoding fills and which encoding
 * and debug output read.
 */
#include "ai/provider/open_ai/language_model/responses_api/request/tool_choice.h"

#include <array>
#include <string_view>
#include <utility>

#include "ai/provider/debug_text.h"

namespace ai::provider::open_ai::language_model::responses_api::request {

namespace {

using Kind = ToolChoice::Kind;

// The positions equal the Kind values of None, Auto and Required: decoding casts the index to Kind
// and encoding indexes with the kind. Reordering either side alone would swap meanings.
constexpr std::array<std::string_view, 3> kStringChoices = {"none", "auto", "required"};

// Object tags in the order the unknown-variant error lists them.
struct ObjectTag {
  std::string_view tag;
  Kind kind;
};
constexpr std::array<ObjectTag, 12> kObjectTags = {{
    {"file_search", Kind::FileSearch},
    {"web_search_preview", Kind::WebSearchPreview},
    {"web_search_preview_2025_03_11", Kind::WebSearchPreview2025_03_11},
    {"computer_use_preview", Kind::ComputerUsePreview},
    {"code_interpreter", Kind::CodeInterpreter},
    {"image_generation", Kind::ImageGeneration},
    {"function", Kind::Function},
    {"mcp", Kind::Mcp},
    {"custom", Kind::Custom},
    {"apply_patch", Kind::ApplyPatch},
    {"shell", Kind::Shell},
    {"allowed_tools", Kind::AllowedTools},
}};

// Derived from kObjectTags at compile time, so the names listed in an error cannot drift from the
// tags that are accepted.
constexpr std::array<std::string_view, 12> kObjectTagNames = [] {
  std::array<std::string_view, 12> names{};
  for (std::size_t i = 0; i < kObjectTags.size(); ++i) names[i] = kObjectTags[i].tag;
  return names;
}();

// The last member named `name` (a repeated key keeps the later value), or null.
std::optional<xjson::NodeRef> member(xjson::NodeRef object, std::string_view name) {
  std::optional<xjson::NodeRef> found;
  const std::uint32_t end = object.node().end;
  // Keys and values alternate among the children: next() on a key gives its value, and next() on
  // the value steps over everything nested in it to the following key. The node's end index bounds
  // the walk, so an empty object runs no step.
  for (xjson::NodeRef k = object.first_child(); k.index() < end;) {
    const xjson::NodeRef v = k.next();
    if (k.string() == name) found = v;
    k = v.next();
  }
  return found;
}

// A member of another type counts as absent, so {"type": 5} is reported by decode_json as a
// missing field, not as a wrong type.
std::optional<xstd::SharedString> string_member(xjson::NodeRef object, std::string_view name) {
  const std::optional<xjson::NodeRef> v = member(object, name);
  if (!v || v->kind() != xjson::Kind::String) return std::nullopt;
  return xstd::SharedString::copy_of(v->string());
}

std::string_view tag_of(Kind kind) {
  for (const ObjectTag& t : kObjectTags) {
    if (t.kind == kind) return t.tag;
  }
  // Reached for kinds without an object tag, namely the three string choices; encode_json returns
  // for those before it asks for a tag.
  return {};
}

}  // namespace

bool decode_json(xjson::Tag<ToolChoice>, xjson::Decoder& d, xjson::NodeRef node, ToolChoice& out) {
  if (node.kind() == xjson::Kind::String) {
    const std::string_view text = node.string();
    for (std::size_t i = 0; i < kStringChoices.size(); ++i) {
      if (text == kStringChoices[i]) {
        // Starting from a fresh value clears names and tools left from an earlier choice. For
        // "auto" the index is 1, which gives Kind::Auto.
        out = ToolChoice{};
        out.kind = static_cast<Kind>(i);
        return true;
      }
    }
    return d.fail(xjson::unknown_variant(text, kStringChoices));
  }
  if (node.kind() != xjson::Kind::Object)
    return d.fail(xjson::invalid_type(node, "string or struct"));

  const std::optional<xstd::SharedString> type = string_member(node, "type");
  if (!type) return d.fail(xjson::missing_field("type"));
  const ObjectTag* selected = nullptr;
  for (const ObjectTag& t : kObjectTags) {
    if (t.tag == type->view()) selected = &t;
  }
  if (selected == nullptr) return d.fail(xjson::unknown_variant(type->view(), kObjectTagNames));

  // Reset only after the tag is known, so an unknown type leaves out untouched. A missing field
  // found below leaves it reset with the new kind, so callers must not use out after a failure.
  out = ToolChoice{};
  out.kind = selected->kind;
  switch (selected->kind) {
    case Kind::Function:
    case Kind::Custom: {
      std::optional<xstd::SharedString> name = string_member(node, "name");
      if (!name) return d.fail(xjson::missing_field("name"));
      out.name = std::move(*name);
      return true;
    }
    case Kind::Mcp: {
      std::optional<xstd::SharedString> label = string_member(node, "server_label");
      if (!label) return d.fail(xjson::missing_field("server_label"));
      out.server_label = std::move(*label);
      // The name is optional for this kind: when it is absent or not a string it stays unset and
      // decoding still succeeds.
      out.mcp_name = string_member(node, "name");
      return true;
    }
    case Kind::AllowedTools: {
      std::optional<xstd::SharedString> mode = string_member(node, "mode");
      if (!mode) return d.fail(xjson::missing_field("mode"));
      out.allowed.mode = std::move(*mode);
      // Only the mode is required; a "tools" member that is absent or not an array gives an empty
      // list.
      if (const std::optional<xjson::NodeRef> tools = member(node, "tools");
          tools && tools->kind() == xjson::Kind::Array) {
        // Each element is kept as a general JSON value and not interpreted; next() steps over its
        // nested nodes, so only direct elements are added.
        for (xjson::NodeRef e = tools->first_child(); e.index() < tools->node().end; e = e.next())
          out.allowed.tools.push_back(xjson::Value::from_node(e));
      }
      // Stored because encode_json writes this field instead of looking up the tag. Code that
      // builds an AllowedTools choice by hand has to set it too.
      out.allowed.type = xstd::SharedString::from_static("allowed_tools");
      return true;
    }
    // The remaining kinds carry nothing but their tag, and other members of the object are
    // ignored.
    default: return true;
  }
}

void encode_json(xjson::Tag<ToolChoice>, xjson::Writer& w, const ToolChoice& value) {
  switch (value.kind) {
    case Kind::None:
    case Kind::Auto:
    case Kind::Required:
      w.string(kStringChoices[static_cast<std::size_t>(value.kind)]);
      return;
    // Has its own branch because its members go out as mode, tools, type, while the other objects
    // begin with the type.
    case Kind::AllowedTools:
      w.begin_object();
      w.key("mode");
      w.string(value.allowed.mode.view());
      w.key("tools");
      w.begin_array();
      for (const xjson::Value& tool : value.allowed.tools) tool.write(w);
      w.end_array();
      w.key("type");
      w.string(value.allowed.type.view());
      w.end_object();
      return;
    default: break;
  }
  w.begin_object();
  w.key("type");
  // A Function choice named "f" comes out as {"type":"function","name":"f"}.
  w.string(tag_of(value.kind));
  switch (value.kind) {
    case Kind::Function:
    case Kind::Custom:
      w.key("name");
      w.string(value.name.view());
      break;
    case Kind::Mcp:
      w.key("server_label");
      w.string(value.server_label.view());
      // Left out when unset, so a choice decoded without a name is encoded without one, not with a
      // null.
      if (value.mcp_name) {
        w.key("name");
        w.string(value.mcp_name->view());
      }
      break;
    default: break;
  }
  w.end_object();
}

void debug_render(xjson::Tag<ToolChoice>, std::string& out, const ToolChoice& value) {
  using K = ToolChoice::Kind;
  // Indexed by the kind's value, so the order must follow Kind: the three string choices first,
  // then the twelve object kinds.
  static constexpr std::string_view kNames[] = {
      "None", "Auto", "Required", "FileSearch", "WebSearchPreview", "WebSearchPreview2025_03_11",
      "ComputerUsePreview", "CodeInterpreter", "ImageGeneration", "Function", "Mcp", "Custom",
      "ApplyPatch", "Shell", "AllowedTools"};
  out += kNames[static_cast<std::size_t>(value.kind)];
  switch (value.kind) {
    case K::Function:
    case K::Custom:
      // The comma operator evaluates from left to right, so the pieces are appended in the order
      // written.
      out += '(', debug::write_text(out, value.name.view()), out += ')';
      return;
    case K::Mcp:
      out += " { server_label: ", debug::write_text(out, value.server_label.view());
      out += ", name: ", debug::debug_text(out, value.mcp_name), out += " }";
      return;
    case K::AllowedTools:
      out += "(ToolChoiceAllowed { mode: ", debug::write_text(out, value.allowed.mode.view());
      // The tools list and the optional name above use debug_text, while the plain strings use
      // write_text.
      out += ", tools: ", debug::debug_text(out, value.allowed.tools);
      out += ", type: ", debug::write_text(out, value.allowed.type.view()), out += " })";
      return;
    default: return;
  }
}

}  // namespace ai::provider::open_ai::language_model::responses_api::request
#include "ai/provider/debug_text.h"
