#pragma once
// ToolChoice: how the model may use the offered tools. Three choices are bare strings, the rest
// objects told apart by `type`; the allowed-tools form writes its `type` last.

#include <optional>
#include <string>
#include <vector>

#include "xjson/codec.h"
#include "xstd/shared_string.h"

namespace ai::provider::open_ai::language_model::responses_api::request {

struct ToolChoiceAllowed {
  xstd::SharedString mode;
  std::vector<xjson::Value> tools;
  xstd::SharedString type;
};

struct ToolChoice {
  enum class Kind {
    None, Auto, Required, FileSearch, WebSearchPreview, WebSearchPreview2025_03_11,
    ComputerUsePreview, CodeInterpreter, ImageGeneration, Function, Mcp, Custom, ApplyPatch,
    Shell, AllowedTools
  };
  Kind kind = Kind::Auto;
  xstd::SharedString name;          // Function, Custom: the tool's name
  xstd::SharedString server_label;  // Mcp
  std::optional<xstd::SharedString> mcp_name;
  ToolChoiceAllowed allowed;        // AllowedTools

  friend bool operator==(const ToolChoice&, const ToolChoice&);
};

bool decode_json(xjson::Tag<ToolChoice>, xjson::Decoder& d, xjson::NodeRef node, ToolChoice& out);
void encode_json(xjson::Tag<ToolChoice>, xjson::Writer& w, const ToolChoice& value);
void debug_render(xjson::Tag<ToolChoice>, std::string& out, const ToolChoice& value);

}  // namespace ai::provider::open_ai::language_model::responses_api::request
