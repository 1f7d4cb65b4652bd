// Source normalisation: what a player may open and the file URL a path becomes.
#include <gtest/gtest.h>

#include "video/source.h"

namespace video::source {
namespace {

// One expected string serves both outcomes: the exclamation mark sorts refusals from URLs, which
// works because no URL in the table starts with one.
struct Case {
  const char* source;
  PathStyle style;
  const char* url_or_error;  // "!" + error text for a refusal
};

// The style decides what counts as absolute: a drive path passes as Windows and is refused as
// Posix, a path like /home/u/a.mp4 the reverse. Scheme names are compared with case, so HTTPS is
// unsupported.
TEST(Source, NormalisesWebUrlsFileUrlsAndAbsolutePaths) {
  const Case cases[] = {
      {"https://example.com/a.mp4", PathStyle::Windows, "https://example.com/a.mp4"},
      {"  http://example.com/a.mp4\n", PathStyle::Posix, "http://example.com/a.mp4"},
      {"file:///C:/v/a.mp4", PathStyle::Windows, "file:///C:/v/a.mp4"},
      {"C:\\Videos\\my clip.mp4", PathStyle::Windows, "file:///C:/Videos/my%20clip.mp4"},
      {"d:/a b/\xc3\xa9t\xc3\xa9#1.webm", PathStyle::Windows, "file:///d:/a%20b/%C3%A9t%C3%A9%231.webm"},
      {"\\\\server\\share\\v.mp4", PathStyle::Windows, "file://server/share/v.mp4"},
      {"/home/u/my clip.mp4", PathStyle::Posix, "file:///home/u/my%20clip.mp4"},
      {"/a//b/./c.mp4", PathStyle::Posix, "file:///a/b/./c.mp4"},
      {"rtsp://cam/1", PathStyle::Windows, "!unsupported media scheme: rtsp (rtsp://cam/1)"},
      {"javascript:alert(1)", PathStyle::Posix, "!unsupported media scheme: javascript (javascript:alert(1))"},
      {"HTTPS://example.com/a.mp4", PathStyle::Posix, "!unsupported media scheme: HTTPS (HTTPS://example.com/a.mp4)"},
      {"clip.mp4", PathStyle::Windows, "!invalid file path: clip.mp4"},
      {"videos\\clip.mp4", PathStyle::Windows, "!invalid file path: videos\\clip.mp4"},
      {"/home/u/a.mp4", PathStyle::Windows, "!invalid file path: /home/u/a.mp4"},
      {"C:\\a.mp4", PathStyle::Posix, "!invalid file path: C:\\a.mp4"},
      {"https://", PathStyle::Posix, "!invalid media URL: https://"},
      {"https://exa mple.com/a.mp4", PathStyle::Posix, "!invalid media URL: https://exa mple.com/a.mp4"},
      {"", PathStyle::Posix, "!invalid file path: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const auto r = normalize_source(c.source, c.style);
    const std::string want = c.url_or_error;
    if (want.starts_with('!')) {
      // The value is streamed only when the check fails, which is exactly when r holds one.
      ASSERT_TRUE(r.is_err()) << *r;
      EXPECT_EQ(r.error().to_string(), want.substr(1));
    } else {
      ASSERT_TRUE(r.is_ok()) << r.error().to_string();
      EXPECT_EQ(*r, want);
    }
  }
}

}  // namespace
}  // namespace video::source
