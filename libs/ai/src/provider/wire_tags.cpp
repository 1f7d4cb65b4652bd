/*
 * Turns a wire tag into the index of a variant in a TagTable: names go through the table and its
 * catch-all, while buffered input may also give the index itself.
 */
#include "ai/provider/wire_tags.h"

#include <string>

#include "xjson/codec.h"

namespace ai::provider::wire_tags {

namespace {

xstd::Result<std::size_t> decode_name(const TagTable& table, std::string_view tag) {
  if (std::optional<std::size_t> index = table.find(tag)) return *index;
  if (table.catch_all) return *table.catch_all;
  return xstd::make_error(xjson::unknown_variant(tag, table.tags));
}

}  // namespace

xstd::Result<std::size_t> decode_tag(const TagTable& table, std::string_view tag) {
  return decode_name(table, tag);
}

xstd::Result<std::size_t> decode_tag(const TagTable& table, xjson::NodeRef tag) {
  const xjson::Node& node = tag.node();
  if (node.kind == xjson::Kind::String) return decode_name(table, tag.string());
  // Only buffered input may carry the index as a number, and the catch-all does not apply to it:
  // with a table size of 3, 2 passes and 3 is an error.
  if (node.kind == xjson::Kind::Unsigned && table.source == TagSource::Buffered) {
    if (node.u < table.size()) return static_cast<std::size_t>(node.u);
    return xstd::make_error(
        xjson::invalid_value(xjson::detail::integer_text(node.u),
                             "variant index 0 <= i < " + std::to_string(table.size())));
  }
  return xstd::make_error(xjson::invalid_type(tag, "variant identifier"));
}

}  // namespace ai::provider::wire_tags
