// Loading image sources: fetching through the HTTP client (status, size cap), embedded assets,
// SVG fallback, and every failure ending as an error value with its display text.

#include "davi/image/image_loader.h"

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "xlog/capture_logger.h"

namespace davi::image::image_loader_test {
namespace {

// The loader tests hand a Resource to load(), which puts a FakeClient and a renderer over OneAsset
// into the services, starts load_resource and polls its future once. That single poll is enough
// only because both fakes answer immediately. The result is either a shared image or an
// ImageCacheError, and error_of turns it into text that can be compared. Other tests call
// bad_status_body, decode_image, log_asset_failure and SvgRenderer directly, without the client.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(DAVI_FIXTURES_DIR) + "/image/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Serves fixed answers by URI; a body of `endless` bytes is streamed in 64 KiB reads.
struct Answer {
  std::uint16_t status = 200;
  std::string body;
  // Any value above zero wins over `body`, which is then ignored.
  std::size_t endless = 0;
};

// Produces its bytes on demand, so a body larger than the download cap never has to sit in memory.
// It is ready on every poll and returns 0 once the count is used up.
class StreamReader final : public http_client::AsyncReader {
 public:
  explicit StreamReader(std::size_t left) : left_(left) {}
  scheduler::Poll<xstd::Result<std::size_t>> poll_read(scheduler::Context&, std::span<char> buffer) override {
    // With 100 bytes left and a 64-byte buffer the reads return 64, 36 and then 0.
    const std::size_t n = std::min(left_, buffer.size());
    std::fill_n(buffer.data(), n, 'x');
    left_ -= n;
    return xstd::Result<std::size_t>(n);
  }

 private:
  std::size_t left_;
};

// Looks answers up by the full URI text. The table is never changed and each request gets its own
// body reader, so the same URI can be requested repeatedly with the same outcome.
class FakeClient final : public http_client::HttpClient {
 public:
  explicit FakeClient(std::map<std::string, Answer> answers) : answers_(std::move(answers)) {}
  std::optional<http_client::HeaderValue> user_agent() const override { return std::nullopt; }
  std::optional<http_client::Uri> proxy() const override { return std::nullopt; }
  http_client::ResponseFuture send(http_client::Request request) const override {
    const auto it = answers_.find(request.uri.to_string());
    // A URI absent from the table stands for a failed connection: the future yields an error and
    // no response, unlike a 404, which is a response with a status.
    if (it == answers_.end()) return http_client::failed_response(xstd::make_error("connection refused"));
    http_client::Response response;
    response.status = it->second.status;
    if (it->second.endless > 0) {
      response.body = http_client::AsyncBody(std::make_unique<StreamReader>(it->second.endless));
    } else {
      response.body = http_client::AsyncBody(it->second.body);
    }
    // An already completed future, which lets load() finish in one poll.
    return scheduler::Ready<xstd::Result<http_client::Response>>(std::move(response));
  }

 private:
  std::map<std::string, Answer> answers_;
};

// Gives the three outcomes a source can have: an asset, an error, and a successful result that
// holds nothing.
class OneAsset final : public asset::AssetSource {
 public:
  xstd::Result<std::optional<platform::Bytes>> load(std::string_view path) const override {
    if (path == "icons/dot.svg") {
      // The returned Bytes borrow this text, so it must outlive the call; static storage
      // guarantees that.
      static constexpr std::string_view kSvg =
          "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='2'>"
          "<rect width='4' height='2' fill='#ff0000' fill-opacity='0.5'/></svg>";
      return std::optional<platform::Bytes>(platform::Bytes::borrowed(
          {reinterpret_cast<const std::uint8_t*>(kSvg.data()), kSvg.size()}));
    }
    if (path == "broken") return xstd::make_error("disk on fire");
    return std::optional<platform::Bytes>();
  }
  xstd::Result<std::vector<xstd::SharedString>> list(std::string_view) const override {
    return std::vector<xstd::SharedString>();
  }
};

// Runs one load to its end without an executor. Nothing here reacts to the waker, so a future that
// is still pending after the first poll would never be resumed; a fake that answers later would
// need a polling loop.
ImageLoadResult load(Resource resource, std::map<std::string, Answer> answers = {}) {
  ImageLoadServices services{std::make_shared<FakeClient>(std::move(answers)),
                             std::make_shared<svg::SvgRenderer>(std::make_shared<OneAsset>())};
  auto future = load_resource(std::move(resource), std::move(services));
  scheduler::Waker waker;
  scheduler::Context cx(waker);
  auto poll = future.poll(cx);
  EXPECT_TRUE(poll.is_ready()) << "the fake answers at once";
  return poll.take();
}

// Success becomes "loaded", so an unexpected success shows up as a readable mismatch against the
// expected error text.
std::string error_of(const ImageLoadResult& result) {
  const auto* error = std::get_if<ImageCacheError>(&result);
  return error ? error->display() : "loaded";
}

TEST(ImageLoader, RemoteImagesDecodeOrEndInTheirErrorState) {
  const std::string png = fixture("still.png");
  // The corrupt answer is the first half of a valid PNG. The huge one is a single byte over the
  // cap, the smallest size that must be refused. The "nowhere" URI used below is left out on
  // purpose.
  const std::map<std::string, Answer> server = {
      {"https://img.test/ok.png", {200, png}},
      {"https://img.test/missing.png", {404, "Not Found\r\nserver: test\n"}},
      {"https://img.test/blank.png", {500, " \t \n"}},
      {"https://img.test/corrupt.png", {200, png.substr(0, png.size() / 2)}},
      {"https://img.test/huge.png", {200, "", kMaxImageDownloadBytes + 1}},
  };
  const auto result = load(Resource::uri(xstd::SharedString::from_static("https://img.test/ok.png")), server);
  // Must stop the test on failure, since std::get on the other alternative would throw.
  ASSERT_TRUE(std::holds_alternative<SharedRenderImage>(result)) << error_of(result);
  EXPECT_EQ(std::get<SharedRenderImage>(result)->size(0), (std::pair<std::uint32_t, std::uint32_t>{6, 4}));
  EXPECT_EQ(std::get<SharedRenderImage>(result)->scale_factor(), 1.0f);

  const struct {
    const char* uri;
    const char* display_starts;
  } failures[] = {
      {"https://img.test/missing.png",
       "unexpected http status for https://img.test/missing.png: 404, body: Not Found"},
      {"https://img.test/blank.png", "unexpected http status for https://img.test/blank.png: 500, body: "},
      {"https://img.test/corrupt.png", "image error: PNG: "},
      {"https://img.test/huge.png", "IO error: "},
      {"https://img.test/nowhere.png", "error: connection refused"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.uri);
    const std::string display = error_of(load(Resource::uri(xstd::SharedString::copy_of(f.uri)), server));
    EXPECT_EQ(display.substr(0, std::string_view(f.display_starts).size()), f.display_starts) << display;
  }
  // The loop above compares only the beginning of the text; this full comparison proves that the
  // second body line, "server: test", is dropped.
  EXPECT_EQ(error_of(load(Resource::uri(xstd::SharedString::from_static("https://img.test/missing.png")), server)),
            "unexpected http status for https://img.test/missing.png: 404, body: Not Found");
}

TEST(ImageLoader, BadStatusBodyKeepsTheFirstLineLossilyDecodedAndTrimmed) {
  // The blank case uses a no-break and an ideographic space, so trimming has to know Unicode
  // whitespace, not just ASCII. Each of the stray bytes ff and fe becomes its own replacement
  // character, while the cut sequence e2 82 becomes a single one.
  const struct {
    std::string body;
    std::string expected;
  } cases[] = {
      {"first\r\nsecond", "first"},
      {"only line  \t", "only line"},
      {" \u00a0\u3000\n", ""},
      {"", ""},
      {"caf\xc3\xa9 \xff\xfe ok\n", "caf\u00e9 \ufffd\ufffd ok"},
      {"cut \xe2\x82", "cut \ufffd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(bad_status_body({reinterpret_cast<const std::uint8_t*>(c.body.data()), c.body.size()}),
              c.expected);
  }
}

TEST(ImageLoader, EmbeddedSvgIsRasterisedAtHalfItsSizeAndMissingAssetsSaySo) {
  const auto svg = load(Resource::embedded(xstd::SharedString::from_static("icons/dot.svg")));
  ASSERT_TRUE(std::holds_alternative<SharedRenderImage>(svg)) << error_of(svg);
  const auto& image = *std::get<SharedRenderImage>(svg);
  EXPECT_EQ(image.scale_factor(), 2.0f);
  ASSERT_EQ(image.frame_count(), 1u);
  // The pixel size equals the document's 4 × 2 although the scale factor is 2; rendering at double
  // size would give 8 × 4.
  EXPECT_EQ(image.size(0), (std::pair<std::uint32_t, std::uint32_t>{4, 2}));
  // Half-transparent red, premultiplied by the rasteriser, comes back straight in B, G, R, A.
  const auto px = image.as_bytes(0).first(4);
  EXPECT_EQ(px[0], 0);
  // Premultiplied, this red is about 128. Dividing by the alpha of 128/255 brings it back to 255,
  // so a missing division falls far outside the tolerance.
  EXPECT_NEAR(px[2], 255, 2);
  EXPECT_NEAR(px[3], 128, 1);

  // One path has no asset and the other fails to load, yet both give the same text: "disk on fire"
  // does not reach the display.
  for (const char* path : {"icons/none.svg", "broken"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(error_of(load(Resource::embedded(xstd::SharedString::copy_of(path)))),
              std::string("asset error: Embedded resource not found: ") + path);
  }
  // Neither the URI nor a signature names an image format, so the bytes reach the SVG parser and
  // its error is the one reported.
  const std::map<std::string, Answer> server = {{"https://img.test/x", {200, "<svg><unclosed"}}};
  EXPECT_EQ(error_of(load(Resource::uri(xstd::SharedString::from_static("https://img.test/x")), server)),
            "svg error: svg parse error");
}

TEST(ImageLoader, FilesAndInMemoryImagesDecodeWithFreshIds) {
  const auto file = load(Resource::path(std::string(DAVI_FIXTURES_DIR) + "/image/anim.gif"));
  ASSERT_TRUE(std::holds_alternative<SharedRenderImage>(file)) << error_of(file);
  EXPECT_EQ(std::get<SharedRenderImage>(file)->frame_count(), 3u);
  EXPECT_EQ(error_of(load(Resource::path("/no/such/file.png"))).substr(0, 10), "IO error: ");

  const svg::SvgRenderer renderer(std::make_shared<OneAsset>());
  const std::string webp = fixture("still.webp");
  platform::Image image{platform::ImageFormat::Webp, {webp.begin(), webp.end()}, 1};
  const auto a = decode_image(image, renderer);
  const auto b = decode_image(image, renderer);
  ASSERT_TRUE(std::holds_alternative<SharedRenderImage>(a));
  ASSERT_TRUE(std::holds_alternative<SharedRenderImage>(b));
  // The same Image decoded twice gets two ids, so an id identifies one decoding and not the
  // content.
  EXPECT_NE(std::get<SharedRenderImage>(a)->id(), std::get<SharedRenderImage>(b)->id());
  EXPECT_NE(std::get<SharedRenderImage>(a)->id(), std::get<SharedRenderImage>(file)->id());
  image.format = platform::ImageFormat::Png;  // declared wrongly: decoding fails, as Other
  // The corrupt download above is reported as "image error: "; a failure in decode_image carries
  // the plain prefix.
  EXPECT_EQ(error_of(decode_image(image, renderer)).substr(0, 7), "error: ");
}

TEST(ImageLoader, ResourcesFromTextAndTheirKeys) {
  EXPECT_EQ(Resource::from_text("https://a.test/x.png").kind, Resource::Kind::Uri);
  EXPECT_EQ(Resource::from_text("icons/x.svg").kind, Resource::Kind::Embedded);
  // The same text as two kinds: two different keys.
  const auto uri = Resource::uri(xstd::SharedString::from_static("x"));
  const auto embedded = Resource::embedded(xstd::SharedString::from_static("x"));
  EXPECT_NE(uri.hash(), embedded.hash());
  // One string is static and the other a copy, so the hash must depend on the characters and not
  // on their address.
  EXPECT_EQ(uri.hash(), Resource::uri(xstd::SharedString::copy_of("x")).hash());
}

TEST(ImageLoader, TheAssetLoggerLogsFailuresAndPassesResultsOn) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  // Set the level and drain earlier records before logging: a leftover record would break the
  // count of exactly one below.
  xlog::set_max_level(xlog::LevelFilter::error);
  (void)log->take();
  ImageCacheError error;
  error.kind = ImageCacheError::Kind::Asset;
  error.text = "Embedded resource not found: a";
  // The error comes back unchanged, so the call can sit in the middle of a result's path.
  const auto passed = log_asset_failure(error);
  EXPECT_EQ(error_of(passed), "asset error: Embedded resource not found: a");
  const auto records = log->take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, "davi::asset::asset_logger");
  EXPECT_EQ(records[0].message, "Failed to load asset: asset error: Embedded resource not found: a");
}

}  // namespace
}  // namespace davi::image::image_loader_test

namespace davi::svg {
namespace {

// A view without a copy: the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(SvgRenderer, PixmapSizesFollowTheWidthAndRefuseEmptyOrAbsurdResults) {
  const SvgRenderer renderer(std::make_shared<asset::NoAssets>());
  constexpr std::string_view k24 =
      "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'><rect width='24' height='24'/></svg>";
  // A width of 48 over a document width of 24 is a scale of 2, so the height becomes 48 and the
  // requested 10 has no effect.
  auto sized = renderer.render_pixmap(bytes_of(k24), SvgSizeDevice{{{48}, {10}}});
  ASSERT_TRUE(sized.is_ok()) << sized.error().to_string();
  EXPECT_EQ(sized->width, 48u);
  EXPECT_EQ(sized->height, 48u);  // the height follows the document, not the request

  // The sizes fail on the scaled dimensions: 16384 × 16384 is 268,435,456 pixels. The long path
  // sits in a harmless 24 × 24 document, so a size check alone would let it through; it needs the
  // separate geometry check with its own message.
  const struct {
    const char* name;
    std::string_view svg;
    const char* error;
  } refused[] = {
      {"half a pixel at scale 1",
       "<svg xmlns='http://www.w3.org/2000/svg' width='0.5' height='0.5'/>", "svg invalid size"},
      {"not a document", "<svg", "svg parse error"},
      {"16384 × 16384: over the pixel cap",
       "<svg xmlns='http://www.w3.org/2000/svg' width='16384' height='16384'/>", "svg invalid size"},
      {"a path a billion billion pixels long",
       "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>"
       "<path d='M5 2.5h14777777777777777777777777777777777v9z' stroke='black'/></svg>",
       "svg geometry out of range"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // Scale 1 keeps the document's own dimensions, so each refusal is due to the document and not
    // to the requested size.
    auto result = renderer.render_pixmap(bytes_of(c.svg), SvgSizeScale{1.0f});
    ASSERT_FALSE(result.is_ok());
    EXPECT_EQ(result.error().message(), c.error);
  }
}

}  // namespace
}  // namespace davi::svg
