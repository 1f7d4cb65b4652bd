// The kit's components side by side in each look and appearance, rasterised through the Linux
// text system and the CPU renderer: buttons in every variant (plain, selected, disabled), the
// type scale, text fields (placeholder, filled, disabled), a closed select, the async status icons,
// a rich text line, a toast and the title bar with its caption buttons. Compared with
// tests/golden/kit_gallery_<look>.png (tolerance 2 per channel); VANTRY_UPDATE_KIT_GALLERY=1 writes
// the images instead; look at them before committing them.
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
#include "davi-linux/testing/offscreen_platform.h"
#include "davi-linux/text/freetype_text_system.h"
#include "davi/app/async_status.h"
#include "davi/asset/image_source.h"
#include "davi/components/div.h"
#include "davi/svg/svg_renderer.h"
#include "davi/test/blocks.h"
#include "http-client/http_client.h"
#include "radix-themes/typography/typography.h"
#include "tests/kit_fixture.h"
#include "title-bar/title_bar/title_bar.h"
#include "vantry-ui/components/async_status_icon/async_status_icon.h"
#include "vantry-ui/components/button/button.h"
#include "vantry-ui/components/rich_text/rich_text.h"
#include "vantry-ui/components/select/select.h"
#include "vantry-ui/components/text_field/text_field.h"
#include "vantry-ui/components/toaster/toast.h"
#include "vantry-ui/xinit.h"

namespace vantry_ui {
namespace {

using components::async_status_icon::async_status_icon::AsyncStatusIcon;
using components::async_status_icon::async_status_icon::div_child_async_status_icon;
using components::button::ButtonSize;
using components::button::ButtonVariant;
using components::button::button::Button;
using components::text_field::text_field::div_child_text_field;
using components::text_field::text_field::TextField;
using davi::app::App;
using davi::app::AsyncStatus;
using davi::components::Div;
using davi::components::div;
using davi::geometry::px;
using davi::platform::Bytes;
using davi::platform::offscreen_testing::OffscreenPlatform;
using davi::window::ElementId;
using davi::window::Window;

constexpr int kTolerance = 2;
constexpr int kWidth = 440, kHeight = 370;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The icon sets where the application embeds them from.
class IconFiles final : public davi::asset::AssetSource {
 public:
  xstd::Result<std::optional<Bytes>> load(std::string_view path) const override {
    const std::filesystem::path modules(VANTRY_NODE_MODULES_DIR);
    std::filesystem::path file;
    if (path.starts_with("radix-icons/"))
      file = std::filesystem::path(VANTRY_ASSETS_DIR) / "icons" / path;
    else if (path.starts_with("lucide-icons/"))
      file = modules / "lucide-static/icons" / path.substr(13);
    else if (path.starts_with("tabler-icons/"))
      file = modules / "@tabler/icons/icons/outline" / path.substr(13);
    else
      return std::optional<Bytes>();
    const std::string bytes = read_file(file);
    if (bytes.empty()) return std::optional<Bytes>();
    return std::optional<Bytes>(Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
  }
  xstd::Result<std::vector<xstd::SharedString>> list(std::string_view) const override {
    return std::vector<xstd::SharedString>();
  }
};

ElementId id(std::string name) {
  return ElementId::name(xstd::SharedString::copy_of(name));
}

Div button_row(const char* state) {
  static constexpr std::pair<ButtonVariant, const char*> kVariants[] = {
      {ButtonVariant::Classic, "Classic"}, {ButtonVariant::Solid, "Solid"},
      {ButtonVariant::Soft, "Soft"},       {ButtonVariant::Surface, "Surface"},
      {ButtonVariant::Outline, "Outline"}, {ButtonVariant::Ghost, "Ghost"}};
  Div row = div().flex().flex_row().gap(px(6)).items_center();
  for (const auto& [variant, label] : kVariants) {
    Button b = Button::with_id(id(std::string(state) + label))
                   .variant(variant)
                   .size(ButtonSize::Size1)
                   .selected(std::string_view(state) == "selected")
                   .disabled(std::string_view(state) == "disabled");
    row = div_child_button(std::move(row), button_label(std::move(b), std::string_view(label)));
  }
  return row;
}

Div type_scale(App& app) {
  const theme::Theme& t = theme::global_theme(app);
  Div row = div().flex().flex_row().gap(px(10)).items_end();
  for (std::uint8_t size : {0, 1, 2, 3, 4, 5}) {
    Div d = div();
    d.style().text.refine(radix_themes::typography::radix_text_size({}, size, t));
    (void)std::move(row).child(
        std::move(d).child(xstd::SharedString::copy_of("Aa" + std::to_string(size))));
  }
  return std::move(row).child(std::move(typography::link(app)).child("whoishiring"));
}

Div text_fields() {
  Div row = div().flex().flex_row().gap(px(8));
  TextField empty(id("empty"));
  empty.input().placeholder = xstd::SharedString::from_static("Search");
  TextField filled(id("filled"));
  filled.input().default_value = xstd::SharedString::from_static("hello");
  TextField off = TextField(id("off")).disabled(true);
  off.input().default_value = xstd::SharedString::from_static("disabled");
  for (TextField* f : {&empty, &filled, &off}) {
    (void)std::move(row).child(div_child_text_field(
        div().w(davi::geometry::Length(davi::geometry::AbsoluteLength(px(130)))), std::move(*f)));
  }
  return row;
}

// A closed select beside the status icons.
Div select_and_status_icons(Window& window, App& app) {
  headless::components::button::Button trigger =
      headless::components::button::Button::with_id(id("select")).child("Top stories");
  Div row = div().flex().flex_row().gap(px(8)).items_center().child(
      div()
          .w(davi::geometry::Length(davi::geometry::AbsoluteLength(px(140))))
          .child(
              components::select::select_trigger::select_trigger(std::move(trigger), window, app)));
  (void)std::move(row).child("Status:");
  for (AsyncStatus s : {AsyncStatus::initial(), AsyncStatus::awaiting(), AsyncStatus::succeeded(),
                        AsyncStatus::errored(xstd::SharedString::from_static("offline"))})
    row = div_child_async_status_icon(std::move(row), AsyncStatusIcon(std::move(s)));
  return row;
}

davi::element::AnyElement gallery(Window& window, App& app,
                                  const davi::app::Entity<components::toaster::Toast>& toast) {
  Div root = div();
  root.style().refine(components::window::window_root_style(theme::global_theme(app)));
  return davi::element::into_any_element(
      std::move(root)
          .size_full()
          .flex()
          .flex_col()
          .child(title_bar::title_bar::TitleBar(id("title")).child("Vantry HN"))
          .child(div()
                     .flex()
                     .flex_col()
                     .gap(px(8))
                     .p(px(10))
                     .child(button_row("plain"))
                     .child(button_row("selected"))
                     .child(button_row("disabled"))
                     .child(type_scale(app))
                     .child(text_fields())
                     .child(select_and_status_icons(window, app))
                     .child(components::rich_text::RichText(
                         "RichText",
                         xstd::SharedString::from_static(
                             "Some *emphasis*, `code` and a [link](https://example.com).")))
                     .child(davi::element::view_of(toast.read(app).view))));
}

TEST(KitComponentGallery, EachLookAndAppearanceMatchesItsCommittedImage) {
  auto created = davi_linux::text::FreeTypeTextSystem::create();
  ASSERT_TRUE(created.is_ok());
  std::shared_ptr<davi_linux::text::FreeTypeTextSystem> text = *created;
  std::vector<Bytes> fonts;
  for (const char* f :
       {"ibm-plex-sans/IBMPlexSans-Regular.ttf", "ibm-plex-sans/IBMPlexSans-Bold.ttf",
        "ibm-plex-sans/IBMPlexSans-Italic.ttf", "lilex/Lilex-Regular.ttf"}) {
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
      app.set_global(headless::components::select::SelectElements{});  // as the unstyled kit's
                                                                       // set-up leaves it
      theme::global_theme_mut(app).reduce_motion = true;  // the toast is drawn in place at once
      const auto toast = components::toaster::Toast::create(app);
      components::toaster::toast::toast::set_text_content(
          toast.read(app).state, xstd::SharedString::from_static("Copied to clipboard"));
      root = app.new_entity_value(davi::element::testing::Scripted{
          [toast](Window& window, App& app) { return gallery(window, app, toast); }});
      davi::platform::WindowParams params;
      params.bounds = {{px(0), px(0)}, {px(kWidth), px(kHeight)}};
      return app
          .open_native_window(
              davi::app::type_id<davi::element::testing::Scripted>(), params,
              [&](Window& w, App&) { w.set_root_view(davi::element::view_of(root)); })
          .value();
    });
    for (int i = 0; i < 3; ++i) {  // the toast's presence and the icons' decoding settle
      app.update([&](App& app) { app.window(handle.id)->refresh(); });
    }

    davi_linux::render::CpuRenderer renderer(platform->last_atlas);
    ASSERT_TRUE(renderer.resize(kWidth, kHeight).is_ok());
    app.update([&](App& app) {
      ASSERT_TRUE(renderer.draw(app.window(handle.id)->rendered_frame().scene, false).is_ok());
    });

    const std::string path =
        std::string(VANTRY_UI_TESTS_DIR) + "/golden/kit_gallery_" + look.name + ".png";
    if (std::getenv("VANTRY_UPDATE_KIT_GALLERY") != nullptr) {
      ASSERT_TRUE(renderer.target().write_png(path).is_ok());
      continue;
    }
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> golden(
        stbi_load(path.c_str(), &width, &height, &channels, 4), stbi_image_free);
    ASSERT_TRUE(golden) << "missing golden " << path;
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    const auto& pixels = renderer.target().pixels();
    std::size_t differing = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i)
      if (std::abs(int(pixels[i]) - int(golden.get()[i])) > kTolerance) ++differing;
    if (differing > 0) {
      const std::string actual =
          std::string(::testing::TempDir()) + "kit_gallery_" + look.name + ".actual.png";
      (void)renderer.target().write_png(actual);
      ADD_FAILURE() << differing << " channels differ by more than " << kTolerance
                    << "; drawn image: " << actual;
    }
  }
}

}  // namespace
}  // namespace vantry_ui
