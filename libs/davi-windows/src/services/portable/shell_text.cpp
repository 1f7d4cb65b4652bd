/*
 * Checks and formats text before it reaches the Windows shell. Two predicates decide whether a URL
 * or path is acceptable. The restart path is a chain: restart_script embeds the program path
 * through powershell_literal, and encoded_command turns a finished script into Base64 for the
 * command line. quote_argument and file_type_patterns stand alone, and no function here keeps
 * state between calls.
 */
#include "services/portable/shell_text.h"

#include <algorithm>
#include <array>

#include <fmt/core.h>

#include "davi/platform/file_type_filter.h"
#include "services/portable/utf16.h"

namespace davi_windows::services {

bool is_openable_url(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  });
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// After the extended prefix is dropped the same drive test applies, so "\\?\UNC\server" fails at
// its second character. "C:file" fails too: without a separator it is relative to the drive's
// current folder.
bool is_local_absolute_path(std::u16string_view path) {
  if (path.starts_with(u"\\\\?\\")) path.remove_prefix(4);
  const auto is_letter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
  return path.size() >= 3 && is_letter(path[0]) && path[1] == u':' &&
         (path[2] == u'\\' || path[2] == u'/');
}

std::string powershell_literal(std::string_view text) {
  // U+2018 to U+201B in UTF-8: E2 80 98 to E2 80 9B.
  std::string out = "'";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') {
      out += "''";
    } else if (i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80' &&
               text[i + 2] >= '\x98' && text[i + 2] <= '\x9B') {
      // The whole three-byte character is written twice, since doubling a single byte would break
      // the UTF-8. Advancing by 2 plus the loop's own step passes over it.
      out.append(text.substr(i, 3));
      out.append(text.substr(i, 3));
      i += 2;
    } else {
      out += text[i];
    }
  }
  out += '\'';
  return out;
}

std::string restart_script(std::uint32_t pid, std::string_view exe_path) {
  // Doubled braces are fmt's escape for literal ones; only the two single pairs are filled in. The
  // path arrives already quoted, so the script must not add quotes around it.
  return fmt::format(
      "\n"
      "            $pidToWaitFor = {}\n"
      "            $exePath = {}\n"
      "\n"
      "            while ($true) {{\n"
      "                $process = Get-Process -Id $pidToWaitFor -ErrorAction SilentlyContinue\n"
      "                if (-not $process) {{\n"
      "                    Start-Process -FilePath $exePath\n"
      "                    break\n"
      "                }}\n"
      "                Start-Sleep -Seconds 0.1\n"
      "            }}\n"
      "            ",
      pid, powershell_literal(exe_path));
}

std::string encoded_command(std::string_view script) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  // Each unit is split low byte first, which fixes the UTF-16LE order whatever the machine's own
  // order.
  for (const char16_t unit : to_utf16(script)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k)
      group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    // n input bytes yield n + 1 characters, and '=' fills the rest. The script "A" is the bytes 41
    // 00, so n is 2 and the result is "QQA=".
    for (std::size_t k = 0; k < 4; ++k)
      out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return out;
}

std::u16string quote_argument(std::u16string_view argument) {
  // An empty argument must still be quoted, as "", or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string_view::npos)
    return std::u16string(argument);
  // Backslashes are literal except before a quote, where they escape: double those runs.
  std::u16string out = u"\"";
  std::size_t backslashes = 0;
  for (const char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes three: two read back as the backslash, the third
    // escapes the quote. Before any other character the run is copied unchanged.
    out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote follows, so a trailing run is doubled; otherwise it would escape that quote
  // and the argument would run on.
  out.append(backslashes * 2, u'\\');
  out += u'"';
  return out;
}

std::vector<std::string> file_type_patterns(std::string_view allowed_extensions) {
  std::vector<std::string> out;
  davi::platform::FileTypeFilterReader reader(allowed_extensions);
  while (auto filter = reader.next()) {
    if (!filter->is_mime) out.push_back(fmt::format("*.{}", filter->text.view()));
  }
  return out;
}

}  // namespace davi_windows::services
