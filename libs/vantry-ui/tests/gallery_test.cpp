// A small gallery of the kit's looks rasterised through the Linux text system and the CPU
// renderer: for each look a window root holding a link, a tooltip box and a toast with its close
// icon, compared with the committed PNG (tolerance 2 per channel, as the rasteriser's own
// goldens). VANTRY_UPDATE_KIT_GALLERY=1 writes the images instead; look at them before
// committing them.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "davi-linux/render/cpu_renderer.h"
#include "davi-linux/text/freetype_text_system.h"
#include "davi/asset/image_source.h"
#include "davi/components/div.h"
#include "davi/svg/svg_renderer.h"
#include "davi/test/blocks.h"
#include "http-client/http_client.h"
#include "tests/kit_fixture.h"
#include "davi-linux/testing/offscreen_platform.h"
#include "vantry-ui/components/toaster/toast.h"
#include "vantry-ui/xinit.h"

namespace vantry_ui {
namespace {

using davi::app::App;
using davi::components::Div;
using davi::components::div;
using davi::geometry::px;
using davi::platform::Bytes;
using davi::platform::offscreen_testing::OffscreenPlatform;
using davi::window::Window;

constexpr int kTolerance = 2;
constexpr int kWidth = 360, kHeight = 150;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The icon sets where the application embeds them from: radix in the repository, lucide from
// its npm package.
class IconFiles final : public davi::asset::AssetSource {
 public:
  xstd::Result<std::optional<Bytes>> load(std::string_view path) const override {
    std::filesystem::path file;
    if (path.starts_with("radix-icons/")) file = std::filesystem::path(VANTRY_ASSETS_DIR) / "icons" / path;
    else if (path.starts_with("lucide-icons/"))
      file = std::filesystem::path(VANTRY_NODE_MODULES_DIR) / "lucide-static/icons" / path.substr(13);
    else return std::optional<Bytes>();
    const std::string bytes = read_file(file);
    if (bytes.empty()) return std::optional<Bytes>();
    return std::optional<Bytes>(Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
  }
  xstd::Result<std::vector<xstd::SharedString>> list(std::string_view) const override {
    return std::vector<xstd::SharedString>();
  }
};

davi::element::AnyElement gallery(Window& window, App& app, const davi::app::Entity<components::toaster::Toast>& toast) {
  Div root = div();
  root.style().refine(components::window::window_root_style(theme::global_theme(app)));
  Div link = typography::link(app);
  link.interactivity.element_id = davi::window::ElementId::name(xstd::SharedString::from_static("User"));
  Div tip = (*tooltip_builder())(div(), window, app);
  return davi::element::into_any_element(
      std::move(root)
          .size_full()
          .flex()
          .flex_col()
          .gap(px(8))
          .p(px(12))
          .child(div().flex().flex_row().gap(px(16)).items_center().child(std::move(link).child("whoishiring")).child(
              std::move(tip).child("Toggle sidebar")))
          .child(davi::element::view_of(toast.read(app).view)));
}

TEST(KitGallery, EachLookRasterisedMatchesItsCommittedImage) {
  auto created = davi_linux::text::FreeTypeTextSystem::create();
  ASSERT_TRUE(created.is_ok());
  std::shared_ptr<davi_linux::text::FreeTypeTextSystem> text = *created;
  std::vector<Bytes> fonts;
  for (const char* f : {"ibm-plex-sans/IBMPlexSans-Regular.ttf", "ibm-plex-sans/IBMPlexSans-Bold.ttf"}) {
    const std::string bytes = read_file(std::filesystem::path(VANTRY_ASSETS_DIR) / "fonts" / f);
    fonts.push_back(Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
  }
  ASSERT_TRUE(text->add_fonts(std::move(fonts)).is_ok());

  for (const testing::Look& look : testing::all_looks()) {
    SCOPED_TRACE(look.name);
    auto platform = std::make_shared<OffscreenPlatform>(davi::test::TestPlatform::create(), text);
    davi::app::Application app = davi::app::Application::create(platform);
    davi::app::Entity<davi::element::testing::Scripted> root;
    const davi::window::WindowHandle handle = app.update([&](App& app) {
      app.set_global(davi::asset::ImageServices(davi::image::ImageLoadServices{
          std::make_shared<http_client::NoopHttpClient>(),
          std::make_shared<davi::svg::SvgRenderer>(std::make_shared<IconFiles>())}));
      testing::install_look(app, look);
      theme::global_theme_mut(app).reduce_motion = true;  // the toast is drawn in place at once
      const auto toast = components::toaster::Toast::create(app);
      components::toaster::toast::toast::set_text_content(
          toast.read(app).state, xstd::SharedString::from_static("Story is not loaded yet"));
      root = app.new_entity_value(davi::element::testing::Scripted{
          [toast](Window& window, App& app) { return gallery(window, app, toast); }});
      davi::platform::WindowParams params;
      params.bounds = {{px(0), px(0)}, {px(kWidth), px(kHeight)}};
      return app
          .open_native_window(davi::app::type_id<davi::element::testing::Scripted>(), params,
                              [&](Window& w, App&) { w.set_root_view(davi::element::view_of(root)); })
          .value();
    });
    for (int i = 0; i < 3; ++i) {  // the toast's presence and the icon's decoding settle
      app.update([&](App& app) { app.window(handle.id)->refresh(); });
    }

    davi_linux::render::CpuRenderer renderer(platform->last_atlas);
    ASSERT_TRUE(renderer.resize(kWidth, kHeight).is_ok());
    app.update([&](App& app) { ASSERT_TRUE(renderer.draw(app.window(handle.id)->rendered_frame().scene, false).is_ok()); });

    const std::string path = std::string(VANTRY_UI_TESTS_DIR) + "/golden/gallery_" + look.name + ".png";
    if (std::getenv("VANTRY_UPDATE_KIT_GALLERY") != nullptr) {
      ASSERT_TRUE(renderer.target().write_png(path).is_ok());
      continue;
    }
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> golden(stbi_load(path.c_str(), &width, &height, &channels, 4),
                                                    stbi_image_free);
    ASSERT_TRUE(golden) << "missing golden " << path;
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    const auto& pixels = renderer.target().pixels();
    std::size_t differing = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i)
      if (std::abs(int(pixels[i]) - int(golden.get()[i])) > kTolerance) ++differing;
    if (differing > 0) {
      const std::string actual = std::string(::testing::TempDir()) + "gallery_" + look.name + ".actual.png";
      (void)renderer.target().write_png(actual);
      ADD_FAILURE() << differing << " channels differ by more than " << kTolerance << "; drawn image: " << actual;
    }
  }
}

}  // namespace
}  // namespace vantry_ui
