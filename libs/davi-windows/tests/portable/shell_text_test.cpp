/*
 * Exact-text checks for the helpers that prepare or vet what goes to the Windows shell: the
 * restart script with its quoting and encoding, command-line arguments, links and paths that may
 * be opened, file dialog patterns and UTF-16 conversion. Most tests walk a table of inputs with
 * expected results and print the failing input. Nothing is launched; only returned strings and
 * verdicts are compared.
 */
#include "services/portable/shell_text.h"

#include <gtest/gtest.h>

#include "services/portable/utf16.h"

namespace davi_windows::services {
namespace {

TEST(RestartScript, WaitsForTheProcessThenStartsTheProgramOnce) {
  // The whole script is compared, leading newline and trailing indentation included, so a change
  // in whitespace alone fails. Its loop polls until Get-Process finds nothing for the id, then
  // starts the program and breaks, which is why it starts once.
  EXPECT_EQ(restart_script(4242, "C:\\Program Files\\Vantry\\vantry.exe"),
            "\n"
            "            $pidToWaitFor = 4242\n"
            "            $exePath = 'C:\\Program Files\\Vantry\\vantry.exe'\n"
            "\n"
            "            while ($true) {\n"
            "                $process = Get-Process -Id $pidToWaitFor -ErrorAction SilentlyContinue\n"
            "                if (-not $process) {\n"
            "                    Start-Process -FilePath $exePath\n"
            "                    break\n"
            "                }\n"
            "                Start-Sleep -Seconds 0.1\n"
            "            }\n"
            "            ");
}

// A folder name may hold anything PowerShell would expand or end a string at; inside a
// single-quoted literal only quote characters matter, and each is doubled.
TEST(RestartScript, ThePathIsASingleQuotedLiteralWhateverItHolds) {
  // PowerShell also accepts the typographic quotes U+2018, U+2019 and U+201B as single quotes, so
  // the last two rows expect those doubled too. Double quotes, dollar signs and backticks pass
  // through unchanged.
  struct Case {
    const char* path;
    const char* literal;
  } cases[] = {
      {"C:\\a\\$(Remove-Item C:\\x)\\b.exe", "'C:\\a\\$(Remove-Item C:\\x)\\b.exe'"},
      {"C:\\O'Brien\\b.exe", "'C:\\O''Brien\\b.exe'"},
      {"C:\\x\";calc;\"\\b.exe", "'C:\\x\";calc;\"\\b.exe'"},
      {"C:\\it\xE2\x80\x99s';calc;'\\b.exe", "'C:\\it\xE2\x80\x99\xE2\x80\x99s'';calc;''\\b.exe'"},
      {"C:\\\xE2\x80\x98q\xE2\x80\x9B\\`$env:TEMP`.exe",
       "'C:\\\xE2\x80\x98\xE2\x80\x98q\xE2\x80\x9B\xE2\x80\x9B\\`$env:TEMP`.exe'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(powershell_literal(c.path), c.literal) << c.path;
    // The newline in the searched text shows that the literal ends its line, with nothing of the
    // path spilling past it.
    EXPECT_NE(restart_script(1, c.path).find(std::string("$exePath = ") + c.literal + "\n"),
              std::string::npos)
        << c.path;
  }
}

// "a" becomes the bytes 61 00, hence "YQA=". In the last case é gives E9 00 and the surrogate pair
// D83D DE00 gives 3D D8 00 DE: six bytes, so eight characters without padding.
TEST(RestartScript, EncodedCommandIsBase64OfUtf16LittleEndian) {
  EXPECT_EQ(encoded_command("a"), "YQA=");
  EXPECT_EQ(encoded_command("ab"), "YQBiAA==");
  EXPECT_EQ(encoded_command("abc"), "YQBiAGMA");
  EXPECT_EQ(encoded_command("\xC3\xA9\xF0\x9F\x98\x80"), "6QA92ADe");  // é, U+1F600
}

// Backslashes are doubled only where a quote follows. In the sixth row two backslashes before a
// quote become four, plus one to escape the quote. A trailing backslash is doubled so that it does
// not escape the closing quote, and an empty argument needs a pair of quotes to exist at all.
TEST(CommandLine, ArgumentsQuotedAsCommandLineToArgvReadsThem) {
  struct Case {
    std::u16string_view in, out;
  } cases[] = {
      {u"plain", u"plain"},
      {u"", u"\"\""},
      {u"two words", u"\"two words\""},
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"C:\\dir with space\\", u"\"C:\\dir with space\\\\\""},
      {u"a\\\\\"b c", u"\"a\\\\\\\\\\\"b c\""},
      {u"C:\\no\\spaces", u"C:\\no\\spaces"},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_argument(c.in), c.out) << from_utf16_lossy(c.in);
}

// The scheme decides, whatever its letter case. A bare "https" without a colon and an empty scheme
// are both refused.
TEST(ShellAllowList, OnlyWebAndMailLinksOpen) {
  struct Case {
    const char* url;
    bool opens;
  } cases[] = {
      {"https://news.ycombinator.com/item?id=1", true},
      {"HTTP://example.com", true},
      {"mailto:someone@example.com", true},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"ms-settings:privacy", false},
      {"search-ms:query=x&crumb=location:\\\\evil\\share", false},
      {"javascript:alert(1)", false},
      {"://x", false},
      {"https", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_openable_url(c.url), c.opens) << c.url;
}

TEST(ShellAllowList, OnlyAbsoluteLocalPathsOpenAsFiles) {
  struct Case {
    std::u16string_view path;
    bool opens;
  } cases[] = {
      {u"C:\\Users\\me\\notes.txt", true},   {u"d:/data/report.pdf", true},
      {u"\\\\?\\C:\\very\\long", true},       {u"notes.txt", false},
      {u"C:notes.txt", false},               {u"\\\\server\\share\\x.exe", false},
      {u"\\\\.\\PhysicalDrive0", false},     {u"https://example.com", false},
      {u"\\\\?\\UNC\\server\\share", false}, {u"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_local_absolute_path(c.path), c.opens) << from_utf16_lossy(c.path);
}

TEST(FileDialog, ExtensionsBecomePatternsAndMediaTypesAreLeftOut) {
  // The dot and the space in front are dropped and JPG is lower-cased, while the empty item, the
  // one with a slash and the one with an inner dot yield no pattern.
  EXPECT_EQ(file_type_patterns(".png, JPG,,image/png,tar.gz"),
            (std::vector<std::string>{"*.png", "*.jpg"}));
  EXPECT_TRUE(file_type_patterns("").empty());
}

TEST(Utf16, RoundTripsAndRejectsUnpairedSurrogates) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";
  EXPECT_EQ(to_utf16(text), u"a\u00e9\U0001F600z");
  EXPECT_EQ(from_utf16(to_utf16(text)).value(), text);
  // A high surrogate with no low one after it: the strict conversion fails, the lossy one puts a
  // single U+FFFD in its place.
  const std::u16string broken = {u'a', char16_t(0xD800), u'b'};
  EXPECT_FALSE(from_utf16(broken).is_ok());
  // The literal is split because a hex escape would otherwise take the following b as another
  // digit.
  EXPECT_EQ(from_utf16_lossy(broken), "a\xEF\xBF\xBD" "b");
  // From here each rejected byte yields its own U+FFFD, so a cut-off two-byte start gives two, not
  // one.
  EXPECT_EQ(to_utf16("\xFF"), u"\uFFFD");
  EXPECT_EQ(to_utf16("\xC0\xAF"), u"\uFFFD\uFFFD");            // overlong "/"
  EXPECT_EQ(to_utf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // a surrogate
  EXPECT_EQ(to_utf16("\xE2\x82"), u"\uFFFD\uFFFD");            // cut short
}

}  // namespace
}  // namespace davi_windows::services
