// The published example suites, rendered through the test renderer.

#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "html_renderer.h"
#include "markdown/parser.h"
#include "suite.h"

namespace markdown::test {
namespace {

// One fixture file and how to run it; the settings hold for every example in the file.
struct SuiteCase {
  // Path below MARKDOWN_FIXTURES_DIR. It is also the first half of the keys in kKnownFailures, so
  // renaming a fixture means changing its keys there too.
  const char* file;
  // Extensions can change how plain text parses, so a suite gets the set its expected HTML was
  // written for, not simply all of them.
  Options options;
  bool normalize;  // expected HTML from a renderer with other line-break conventions
  bool tagfilter = false;  // for the examples marked "tagfilter" (all of them in an unmarked suite)
};

// The extension suites come from a parser whose tests switch every extension on except smart
// punctuation, metadata blocks and the older footnotes, which their own suites add.
constexpr Options kExtensionBase =
    Options::tables | Options::footnotes | Options::strikethrough | Options::tasklists |
    Options::heading_attributes | Options::math | Options::gfm | Options::definition_list;

// Entries that leave out the last field get no suite-wide tag filter; single examples can still
// ask for it through their own marking.
const SuiteCase kSuites[] = {
    {"commonmark-0.31.2.txt", Options::none, false},
    {"gfm/cmark-gfm-core.txt", Options::tables | Options::strikethrough | Options::tasklists, false},
    {"gfm/cmark-gfm-extensions.txt",
     Options::tables | Options::strikethrough | Options::tasklists | Options::footnotes, true, true},
    {"gfm/cmark-gfm-regression.txt", Options::tables | Options::strikethrough, false},
    {"gfm/cmark-gfm-smart_punct.txt", Options::smart_punctuation, false},
    {"extensions/blockquotes_tags.txt", kExtensionBase, true},
    {"extensions/definition_lists.txt", kExtensionBase, true},
    {"extensions/footnotes.txt", kExtensionBase, true},
    {"extensions/old_footnotes.txt", kExtensionBase | Options::footnotes | Options::old_footnotes, true},
    {"extensions/gfm_tasklist.txt", kExtensionBase, true},
    {"extensions/heading_attrs.txt", kExtensionBase, true},
    {"extensions/math.txt", kExtensionBase, true},
    {"extensions/metadata_blocks.txt", kExtensionBase | Options::yaml_style_metadata_blocks | Options::pluses_delimited_metadata_blocks, true},
    {"extensions/smart_punct.txt", kExtensionBase | Options::smart_punctuation, true},
    {"extensions/strikethrough.txt", kExtensionBase, true},
    {"extensions/table.txt", kExtensionBase, true},
};

// Examples that fail on purpose, each with its reason: "file#number".
const std::map<std::string, std::string> kKnownFailures = {
    {"gfm/cmark-gfm-core.txt#621",
     "bare URLs and e-mail addresses are linked by the rich text conversion's link finder, not by the parser"},
    {"gfm/cmark-gfm-core.txt#622",
     "bare URLs and e-mail addresses are linked by the rich text conversion's link finder, not by the parser"},
    {"gfm/cmark-gfm-core.txt#623",
     "bare URLs and e-mail addresses are linked by the rich text conversion's link finder, not by the parser"},
    {"gfm/cmark-gfm-core.txt#624",
     "bare URLs and e-mail addresses are linked by the rich text conversion's link finder, not by the parser"},
    {"gfm/cmark-gfm-core.txt#625",
     "bare URLs and e-mail addresses are linked by the rich text conversion's link finder, not by the parser"},
    {"gfm/cmark-gfm-core.txt#626",
     "bare URLs and e-mail addresses are linked by the rich text conversion's link finder, not by the parser"},
    {"gfm/cmark-gfm-core.txt#627",
     "bare URLs and e-mail addresses are linked by the rich text conversion's link finder, not by the parser"},
    {"gfm/cmark-gfm-core.txt#628",
     "bare URLs and e-mail addresses are linked by the rich text conversion's link finder, not by the parser"},
    {"gfm/cmark-gfm-core.txt#629",
     "bare URLs and e-mail addresses are linked by the rich text conversion's link finder, not by the parser"},
    {"gfm/cmark-gfm-core.txt#630",
     "bare URLs and e-mail addresses are linked by the rich text conversion's link finder, not by the parser"},
    {"gfm/cmark-gfm-core.txt#631",
     "bare URLs and e-mail addresses are linked by the rich text conversion's link finder, not by the parser"},
    {"gfm/cmark-gfm-core.txt#645",
     "the GFM reference text predates CommonMark 0.31's HTML comment rule, which we follow"},
    {"gfm/cmark-gfm-core.txt#646",
     "the GFM reference text predates CommonMark 0.31's HTML comment rule, which we follow"},
    {"gfm/cmark-gfm-extensions.txt#19",
     "bare URLs and e-mail addresses are linked by the rich text conversion's link finder, not by the parser"},
    {"gfm/cmark-gfm-extensions.txt#20",
     "bare URLs and e-mail addresses are linked by the rich text conversion's link finder, not by the parser"},
    {"gfm/cmark-gfm-extensions.txt#23",
     "cmark-gfm renders footnotes as one closing section with back-references; the events keep definitions in place"},
    {"gfm/cmark-gfm-extensions.txt#24",
     "bare URLs and e-mail addresses are linked by the rich text conversion's link finder, not by the parser"},
    {"gfm/cmark-gfm-extensions.txt#25",
     "bare URLs and e-mail addresses are linked by the rich text conversion's link finder, not by the parser"},
    {"gfm/cmark-gfm-regression.txt#13",
     "cmark-gfm's closing footnote section (as extensions#23)"},
    {"extensions/definition_lists.txt#16",
     "a definition whose marker is followed by 5+ spaces takes list-item indentation rules here, so its code keeps 2 spaces"},
    {"extensions/heading_attrs.txt#40",
     "CommonMark strips trailing tabs from an ATX heading; that suite keeps them"},
    {"extensions/math.txt#45",
     "math spans at the brace-counting limit follow other rules there"},
    {"extensions/math.txt#46",
     "that parser stops counting brace pairs after 255; here every pair counts"},
    {"extensions/old_footnotes.txt#3",
     "the older footnotes' unindented continuation of a definition is not built"},
    {"extensions/old_footnotes.txt#7",
     "as old_footnotes#3"},
};

// Renders each example and compares it with the expected HTML, holding the outcome against
// kKnownFailures in both directions: an unlisted example that fails is an error, and so is a
// listed one that passes. Mismatches don't stop the run, so one run shows all of them together
// with the pass counts by section.
TEST(MarkdownConformance, EveryExampleOfEverySuiteRendersAsExpected) {
  for (const SuiteCase& suite : kSuites) {
    // Adds the file name to any failure raised in this pass of the loop, including the bare
    // assertion on `examples` below.
    SCOPED_TRACE(suite.file);
    auto examples = read_suite(std::string(MARKDOWN_FIXTURES_DIR) + "/" + suite.file);
    // Without this, a suite that yields no examples would pass with nothing checked. ASSERT leaves
    // the whole test, so the suites after it don't run either.
    ASSERT_FALSE(examples.empty());
    std::map<std::string, std::pair<int, int>> sections;  // passed, total
    // The map sorts sections by name; this list keeps the order in which they first appear in the
    // file, for the report.
    std::vector<std::string> order;
    int passed = 0;
    for (const Example& ex : examples) {
      // The filter is on when either the suite or the example asks for it, so a marked example in
      // the core suite is filtered while its neighbours are not.
      std::string got = render_html(ex.markdown, suite.options, suite.tagfilter || ex.extension == "tagfilter");
      // Both sides go through the same normalization, so only differences it doesn't cover count.
      // The other suites must match byte for byte, line breaks included.
      bool ok = suite.normalize ? normalize_html(got) == normalize_html(ex.html) : got == ex.html;
      // Has to come before the lookup below, because operator[] inserts the section and it would
      // then never look new.
      if (!sections.contains(ex.section)) order.push_back(ex.section);
      auto& counts = sections[ex.section];
      ++counts.second;
      // Gives keys such as "gfm/cmark-gfm-core.txt#621", which must match the spelling in
      // kKnownFailures exactly.
      std::string key = fmt::format("{}#{}", suite.file, ex.number);
      // Only the key matters to the test; the reason stored with it is for readers.
      bool known = kKnownFailures.contains(key);
      if (ok) {
        ++counts.first;
        ++passed;
        // Keeps the list honest: once an example renders correctly, its entry has to go, or a
        // later regression in it would be hidden.
        EXPECT_FALSE(known) << key << " passes now: drop it from the known failures";
      } else if (!known) {
        // Non-fatal, so the loop goes on. A known failure reaches neither branch and shows up only
        // as a lower count in the report.
        ADD_FAILURE() << key << " (" << ex.section << ")\n--- markdown\n" << ex.markdown
                      << "--- expected\n" << ex.html << "--- got\n" << got;
      }
    }
    // Printed for passing suites too, so a known failure stays visible as, say, 24/25 in its
    // section.
    std::string report = fmt::format("{}: {}/{} passed\n", suite.file, passed, examples.size());
    for (const auto& name : order)
      report += fmt::format("  {:<50} {}/{}\n", name, sections[name].first, sections[name].second);
    std::fputs(report.c_str(), stdout);
  }
}

}  // namespace
}  // namespace markdown::test
