# The bundled grammars and their queries, by npm package. Sets SYNTAX_GRAMMAR_SOURCES (parser.c
# and scanner.c of each grammar) and SYNTAX_QUERIES_SOURCE (a generated source holding every
# query text, see src/bundled_queries.h). A package's own copy of a grammar it builds on (the C
# grammar under tree-sitter-cpp) wins over the top-level one, since its queries name that copy's
# node types.
set(nm ${SYNTAX_NODE_MODULES})
set(SYNTAX_GRAMMAR_SOURCES "")

# syntax_grammar(DIR): DIR/src/parser.c and, when present, DIR/src/scanner.c.
function(syntax_grammar dir)
  if(NOT EXISTS ${nm}/${dir}/src/parser.c)
    message(FATAL_ERROR "syntax: ${nm}/${dir}/src/parser.c is missing; run scripts/setup")
  endif()
  set(files ${nm}/${dir}/src/parser.c)
  if(EXISTS ${nm}/${dir}/src/scanner.c)
    list(APPEND files ${nm}/${dir}/src/scanner.c)
  endif()
  # Scanners shared between two grammars (TypeScript's) include the runtime's parser header
  # from outside their src folder; each grammar brings its own copy of that header.
  set_source_files_properties(${files} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                              PROPERTIES INCLUDE_DIRECTORIES ${nm}/${dir}/src)
  set(sources ${SYNTAX_GRAMMAR_SOURCES} ${files})
  set(SYNTAX_GRAMMAR_SOURCES ${sources} PARENT_SCOPE)
endfunction()

foreach(dir IN ITEMS
    tree-sitter-json tree-sitter-bash tree-sitter-c tree-sitter-c-sharp tree-sitter-cpp
    tree-sitter-css tree-sitter-embedded-template tree-sitter-elixir tree-sitter-go
    tree-sitter-html tree-sitter-java tree-sitter-javascript tree-sitter-jsdoc tree-sitter-make
    @tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown
    @tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown-inline
    tree-sitter-python tree-sitter-ruby tree-sitter-rust tree-sitter-scala
    @derekstride/tree-sitter-sql tree-sitter-swift @tree-sitter-grammars/tree-sitter-toml
    tree-sitter-typescript/typescript tree-sitter-typescript/tsx
    @tree-sitter-grammars/tree-sitter-yaml @tree-sitter-grammars/tree-sitter-zig)
  syntax_grammar(${dir})
endforeach()

# The package of a grammar that another package builds on: its nested copy, else the top one.
function(syntax_dependency out owner package)
  if(EXISTS ${nm}/${owner}/node_modules/${package}/package.json)
    set(${out} ${owner}/node_modules/${package} PARENT_SCOPE)
  else()
    set(${out} ${package} PARENT_SCOPE)
  endif()
endfunction()
syntax_dependency(cpp_c tree-sitter-cpp tree-sitter-c)
syntax_dependency(ts_js tree-sitter-typescript tree-sitter-javascript)

set(md @tree-sitter-grammars/tree-sitter-markdown)
# QUERY-NAME FILE...: the files are joined in order into one query text. Highlight queries are
# named after the language, injection queries after the language with ".injections".
set(syntax_queries
  "Json|tree-sitter-json/queries/highlights.scm"
  "Bash|tree-sitter-bash/queries/highlights.scm"
  "C|tree-sitter-c/queries/highlights.scm"
  "CSharp|tree-sitter-c-sharp/queries/highlights.scm"
  "Cpp|${cpp_c}/queries/highlights.scm|tree-sitter-cpp/queries/highlights.scm"
  "Cpp.injections|tree-sitter-cpp/queries/injections.scm"
  "Css|tree-sitter-css/queries/highlights.scm"
  "Ejs|tree-sitter-embedded-template/queries/highlights.scm"
  "Ejs.injections|tree-sitter-embedded-template/queries/injections-ejs.scm"
  "Erb|tree-sitter-embedded-template/queries/highlights.scm"
  "Erb.injections|tree-sitter-embedded-template/queries/injections-erb.scm"
  "Elixir|tree-sitter-elixir/queries/highlights.scm"
  "Elixir.injections|tree-sitter-elixir/queries/injections.scm"
  "Go|tree-sitter-go/queries/highlights.scm"
  "Html|tree-sitter-html/queries/highlights.scm"
  "Html.injections|tree-sitter-html/queries/injections.scm"
  "Java|tree-sitter-java/queries/highlights.scm"
  "Javascript|tree-sitter-javascript/queries/highlights.scm|tree-sitter-javascript/queries/highlights-jsx.scm|tree-sitter-javascript/queries/highlights-params.scm"
  "Javascript.injections|tree-sitter-javascript/queries/injections.scm"
  "Jsdoc|tree-sitter-jsdoc/queries/highlights.scm"
  "Make|tree-sitter-make/queries/highlights.scm"
  "Markdown|${md}/tree-sitter-markdown/queries/highlights.scm"
  "Markdown.injections|${md}/tree-sitter-markdown/queries/injections.scm"
  "MarkdownInline|${md}/tree-sitter-markdown-inline/queries/highlights.scm"
  "MarkdownInline.injections|${md}/tree-sitter-markdown-inline/queries/injections.scm"
  "Python|tree-sitter-python/queries/highlights.scm"
  "Ruby|tree-sitter-ruby/queries/highlights.scm"
  "Rust|tree-sitter-rust/queries/highlights.scm"
  "Rust.injections|tree-sitter-rust/queries/injections.scm"
  "Scala|tree-sitter-scala/queries/highlights.scm"
  "Sql|@derekstride/tree-sitter-sql/queries/highlights.scm"
  "Swift|tree-sitter-swift/queries/highlights.scm"
  "Swift.injections|tree-sitter-swift/queries/injections.scm"
  "Toml|@tree-sitter-grammars/tree-sitter-toml/queries/highlights.scm"
  "Tsx|tree-sitter-typescript/queries/highlights.scm|${ts_js}/queries/highlights-jsx.scm|${ts_js}/queries/highlights.scm"
  "Tsx.injections|${ts_js}/queries/injections.scm"
  "Typescript|tree-sitter-typescript/queries/highlights.scm|${ts_js}/queries/highlights.scm"
  "Typescript.injections|${ts_js}/queries/injections.scm"
  "Yaml|@tree-sitter-grammars/tree-sitter-yaml/queries/highlights.scm"
  "Zig|@tree-sitter-grammars/tree-sitter-zig/queries/highlights.scm"
  "Zig.injections|@tree-sitter-grammars/tree-sitter-zig/queries/injections.scm")

# Written at configure time; an edited or reinstalled query file configures again.
set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/bundled_queries.cpp)
set(arrays "")
set(entries "")
set(n 0)
foreach(query_entry IN LISTS syntax_queries)
  string(REPLACE "|" ";" query_files "${query_entry}")
  list(POP_FRONT query_files name)
  set(hex "")
  foreach(file IN LISTS query_files)
    if(NOT EXISTS ${nm}/${file})
      message(FATAL_ERROR "syntax: ${nm}/${file} is missing; run scripts/setup")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${nm}/${file})
    file(READ ${nm}/${file} file_hex HEX)
    string(APPEND hex "${file_hex}0a")
  endforeach()
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "const char kQuery${n}[] = {${bytes}};\n")
  string(APPEND entries "    {\"${name}\", std::string_view(kQuery${n}, ${size})},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(CONFIGURE OUTPUT ${out} CONTENT "// Generated by libs/syntax/cmake/grammars.cmake from the query files of the grammar packages in
// node_modules; do not edit. Configure the build again to regenerate it.
#include \"bundled_queries.h\"

namespace syntax::bundled_queries {
namespace {
${arrays}
constexpr QueryText kQueries[] = {
${entries}};
}  // namespace

std::span<const QueryText> query_texts() { return kQueries; }

}  // namespace syntax::bundled_queries
" @ONLY)
set(SYNTAX_QUERIES_SOURCE ${out})
