#pragma once
// The query texts of the bundled grammars, compiled into the library from the grammar packages
// (cmake/grammars.cmake writes the definition). A language's highlight query is named after its
// SyntaxLanguage variant ("Rust"), its injection query after the variant with ".injections".

#include <span>
#include <string_view>

namespace syntax::bundled_queries {

struct QueryText {
  std::string_view name;
  std::string_view text;
};

std::span<const QueryText> query_texts();

}  // namespace syntax::bundled_queries
