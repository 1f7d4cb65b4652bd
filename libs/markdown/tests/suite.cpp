/*
 * Splits an example file into records with a line-driven state machine: outside text, Markdown
 * input, expected HTML. Headings met outside examples set the section that later examples copy,
 * and the closing fence stores the finished record. A file that cannot be opened yields an empty
 * list.
 */
#include "suite.h"

#include <fstream>
#include <sstream>

namespace markdown::test {
namespace {

std::string tabs(std::string s) {
  static const std::string arrow = "\u2192";
  for (std::size_t p = s.find(arrow); p != std::string::npos; p = s.find(arrow, p + 1))
    s.replace(p, arrow.size(), "\t");
  return s;
}

}  // namespace

std::vector<Example> read_suite(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Example> examples;
  std::string line, section;
  const std::string fence(32, '`');
  enum { outside, markdown, html } state = outside;
  Example current;
  while (std::getline(in, line)) {
    if (state == outside) {
      if (line.rfind(fence + " example", 0) == 0) {
        current = Example{};
        current.number = static_cast<int>(examples.size()) + 1;
        current.section = section;
        std::size_t word = fence.size() + 8;
        // The fence and " example" fill 40 characters, so an extension starts at index 41, after
        // one space; a bare opening line leaves it empty.
        if (line.size() > word) current.extension = line.substr(word + 1);
        state = markdown;
      } else if (line.rfind("#", 0) == 0) {
        std::size_t k = line.find_first_not_of('#');
        if (k != std::string::npos && line[k] == ' ') section = line.substr(k + 1);
      }
    } else if (state == markdown) {
      if (line == ".") state = html;
      else current.markdown += tabs(line) + "\n";
    } else {
      // A "." line in this state is ordinary HTML, since the split has already happened.
      if (line == fence) {
        examples.push_back(current);
        state = outside;
      } else {
        current.html += tabs(line) + "\n";
      }
    }
  }
  return examples;
}

}  // namespace markdown::test
