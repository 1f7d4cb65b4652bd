#pragma once
// Test-only HTML rendering of parser events, in the conventions of the CommonMark reference examples
// (cmark's line breaks, `<hr />`, `align=` on table cells). Extension suites written in another
// renderer's conventions are compared after `normalize_html`.

#include <string>
#include <string_view>

#include "markdown/event.h"

namespace markdown::test {

// `tagfilter`: GitHub's filter of a few raw HTML tags (title, script, …), a rendering rule.
std::string render_html(std::string_view source, Options options, bool tagfilter = false);

// Removes line breaks next to tags and spells void tags and alignment one way, so that two
// renderers' HTML for the same structure compares equal.
std::string normalize_html(std::string_view html);

}  // namespace markdown::test
