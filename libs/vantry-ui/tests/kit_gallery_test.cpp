// The kit's components side by side in each look and appearance, rasterised through the Linux
// text system and the CPU renderer: buttons in every variant (plain, selected, disabled), the
// type scale, text fields (placeholder, filled, disabled), a closed select, the async status icons,
// a rich text line with a code block, a toast and the title bar with its caption buttons. Compared with
// tests/golden/kit_gallery_<look>.png (tolerance 2 per channel); VANTRY_UPDATE_GOLDENS=1 writes
// the images instead; look at them before committing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "davi-linux/render/cpu_renderer.h"
#include "davi-linux/testing/offscreen_platform.h"
#include "davi-linux/testing/png_golden.h"
#include "davi-linux/text/freetype_text_system.h"
#include "davi/app/async_status.h"
#include "davi/asset/image_source.h"
#include "davi/components/div.h"
#include "davi/svg/svg_renderer.h"
#include "davi/test/blocks.h"
#include "http-client/http_client.h"
#include "radix-themes/typography/typography.h"
#include "tests/icon_files.h"
#include "tests/kit_fixture.h"
#include "title-bar/title_bar/title_bar.h"
#include "vantry-ui/components/async_status_icon/async_status_icon.h"
#include "vantry-ui/components/button/button.h"
#include "vantry-ui/components/rich_text/rich_text.h"
#include "vantry-ui/components/select/select.h"
#include "vantry-ui/components/text_field/text_field.h"
#include "vantry-ui/components/toaster/toast.h"
#include "vantry-ui/xinit.h"
#include "headless/xinit.h"

namespace vantry_ui::kit_gallery_test {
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

// Draws the kit's components into one tall picture per look and compares that picture with a
// committed PNG. The row builders return element trees that gallery() stacks under a title bar,
// while in_root() wraps a single piece of content for the strips below. LookApp turns such a
// builder into pixels: it opens a window, lets it settle, may move or press the pointer, then
// renders the last frame on the CPU. The test makes the toast and the select list before drawing
// and blits the strips from top to bottom, so the order of its draw calls is the layout of the
// golden.
constexpr int kWidth = 440, kHeight = 460;

// The name is copied because it is a parameter that ends with this call, while the id lives on in
// the element.
ElementId id(std::string name) {
  return ElementId::name(xstd::SharedString::copy_of(name));
}

// `state` does two jobs. It prefixes the ids, so "plain" and "selected" give plainSolid and
// selectedSolid, and the rows can share a window without equal ids. It is also compared with
// "selected" and "disabled" to set those flags; another word, such as "plain", "hovered" or
// "pressed", leaves both off.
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
    // The row is moved in and comes back as the result, so it has to be assigned again on each
    // pass.
    row = div_child_button(std::move(row), button_label(std::move(b), std::string_view(label)));
  }
  return row;
}

Div type_scale(App& app) {
  const theme::Theme& t = theme::global_theme(app);
  Div row = div().flex().flex_row().gap(px(10)).items_end();
  // Each sample shows its size in its text, Aa0 to Aa5, and has a div of its own so that its text
  // style stays off its neighbours. child() is called for its effect on `row`, and its result is
  // dropped.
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
  // The fields are reached through pointers so that they can be moved out: a braced list of
  // TextField values would offer const elements. After the loop the three locals are spent.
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
  // `s` is a copy, since the elements of a braced list are const; the copy is what gets moved into
  // the icon.
  for (AsyncStatus s : {AsyncStatus::initial(), AsyncStatus::awaiting(), AsyncStatus::succeeded(),
                        AsyncStatus::errored(xstd::SharedString::from_static("offline"))})
    row = div_child_async_status_icon(std::move(row), AsyncStatusIcon(std::move(s)));
  return row;
}

davi::element::AnyElement gallery(Window& window, App& app,
                                  const davi::app::Entity<components::toaster::Toast>& toast) {
  // The root's style comes from the theme that is global when the tree is built, so a look must be
  // installed before the first drawing. The toast is an entity made by the caller and shown
  // through its view, so building this tree again makes no second toast.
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
                             "Some *emphasis*, `code` and a [link](https://example.com).\n\n"
                             "```cpp\nint answer = 42; // \"kit\"\n```\n")))
                     .child(davi::element::view_of(toast.read(app).view))));
}

using Build = std::function<davi::element::AnyElement(Window&, App&)>;
using davi_linux::render::RenderTarget;

// The gallery's rows and the strips below it that show what the pointer does.
constexpr int kRowHeight = 40, kTitleHeight = 34, kSelectHeight = 176;
// This is 460 + 2 * 40 + 2 * 34 + 176 = 784. The test checks that its strips add up to this
// height, so adding, dropping or resizing a strip means changing the sum too.
constexpr int kTotalHeight = kHeight + 2 * kRowHeight + 2 * kTitleHeight + kSelectHeight;

// One look's application over the offscreen platform; every drawing opens a window of its own.
class LookApp {
 public:
  LookApp(std::shared_ptr<davi::platform::PlatformTextSystem> text, const testing::Look& look)
      : platform_(std::make_shared<OffscreenPlatform>(davi::test::TestPlatform::create(), std::move(text))),
        app_(davi::app::Application::create(platform_)) {
    // The Theme comes from install_look, so the reduce_motion change has to follow it. The select
    // elements are chosen by variant here as well, which ties a LookApp to the one look it was
    // made with.
    app_.update([&](App& app) {
      testing::install_icon_files(app);
      testing::install_look(app, look);
      headless::xinit(app);
      app.set_global(select_elements(look.variant));
      theme::global_theme_mut(app).reduce_motion = true;  // the toast is drawn in place at once
    });
  }
  davi::app::Application& application() { return app_; }

  // Draws `build` in a w×h window. With `targets`, first finds the hitboxes that `targets` picks
  // from the window's first frame, then for each puts the pointer on its centre (pressing the left
  // button when asked) in a window of its own, and keeps the pixels that changed: every target
  // in its hovered or pressed state in one picture.
  RenderTarget draw(Build build, int w, int h,
                    std::function<std::vector<davi::geometry::Bounds<davi::geometry::Pixels>>(
                        const std::vector<davi::window::Hitbox>&)> targets = nullptr,
                    bool press = false) {
    std::vector<davi::window::Hitbox> hitboxes;
    // This picture has no pointer in it. It supplies the hitboxes and stays unchanged as the
    // reference for the comparisons below, while the changes are gathered in the copy `out`.
    RenderTarget base = draw_at(build, w, h, std::nullopt, false, &hitboxes);
    if (!targets) return base;
    RenderTarget out = base;
    // One more window is drawn per target, so six targets cost seven drawings. If `targets` picks
    // nothing, the result equals the base.
    for (const auto& b : targets(hitboxes)) {
      // For example, a hitbox at x 8 with width 60 puts the pointer at 8 + 60 * 0.5 = 38.
      const davi::geometry::Point<davi::geometry::Pixels> centre{b.origin.x + b.size.width * 0.5f,
                                                                 b.origin.y + b.size.height * 0.5f};
      const RenderTarget one = draw_at(build, w, h, centre, press, nullptr);
      // The comparison is with `base`, not `out`: a place this target leaves alone keeps what an
      // earlier target changed there. Where two targets change the same place, the later one wins.
      // One index serves all three pictures because they were drawn with the same w and h.
      for (std::size_t i = 0; i < out.pixels().size(); ++i)
        if (one.pixels()[i] != base.pixels()[i]) out.pixels()[i] = one.pixels()[i];
    }
    return out;
  }

 private:
  RenderTarget draw_at(const Build& build, int w, int h,
                       std::optional<davi::geometry::Point<davi::geometry::Pixels>> pointer, bool press,
                       std::vector<davi::window::Hitbox>* hitboxes) {
    const davi::window::WindowHandle handle = app_.update([&](App& app) {
      // roots_ keeps the root entity of each window opened here until the LookApp itself goes.
      roots_.push_back(app.new_entity_value(davi::element::testing::Scripted{build}));
      davi::platform::WindowParams params;
      params.bounds = {{px(0), px(0)}, {px(static_cast<float>(w)), px(static_cast<float>(h))}};
      const auto root = roots_.back();
      return app
          .open_native_window(davi::app::type_id<davi::element::testing::Scripted>(), params,
                              [root](Window& win, App&) { win.set_root_view(davi::element::view_of(root)); })
          .value();
    });
    // Both are read right after the window opens, because the platform is shared and the next
    // draw_at opens another window on it.
    davi::platform::offscreen_testing::OffscreenWindow* native = platform_->last_window;
    const std::shared_ptr<davi_linux::render::CpuAtlas> atlas = platform_->last_atlas;
    for (int i = 0; i < 3; ++i) {  // presence animations and icon decoding settle
      app_.update([&](App& app) { app.window(handle.id)->refresh(); });
    }
    if (pointer) {
      // The position is given both to the native window and in the event, so the two agree when
      // the window is drawn again.
      native->pointer = *pointer;
      app_.update([&](App& app) {
        Window& win = *app.window(handle.id);
        (void)win.dispatch_event(davi::platform::MouseMoveEvent{*pointer, std::nullopt, {}}, app);
        // The press follows the move to the same point, and no release is sent, so the picture
        // shows the button held down.
        if (press) {
          (void)win.dispatch_event(
              davi::platform::MouseDownEvent{*pointer, 1, davi::platform::MouseButton::left(), {}, false}, app);
        }
      });
      // The settling frames above were drawn before the events, so new ones are needed to show
      // their effect; the last frame is the one rendered.
      for (int i = 0; i < 2; ++i) app_.update([&](App& app) { app.window(handle.id)->refresh(); });
    }
    davi_linux::render::CpuRenderer renderer(atlas);
    // EXPECT is used because the ASSERT macros of GoogleTest return without a value and do not
    // compile in a function that returns a RenderTarget.
    EXPECT_TRUE(renderer.resize(w, h).is_ok());
    app_.update([&](App& app) {
      // `frame` is a reference into the window, so the scene is drawn and the hitboxes are copied
      // out within this update.
      const auto& frame = app.window(handle.id)->rendered_frame();
      EXPECT_TRUE(renderer.draw(frame.scene, false).is_ok());
      if (hitboxes != nullptr) *hitboxes = frame.hitboxes;
    });
    return renderer.target();
  }

  // Declared before app_, which is built from it. Members are destroyed in reverse order: first
  // the entities in roots_, then the application, then this reference to the platform.
  std::shared_ptr<OffscreenPlatform> platform_;
  davi::app::Application app_;
  std::vector<davi::app::Entity<davi::element::testing::Scripted>> roots_;
};

// The window's root look around `content`, full size.
Build in_root(std::function<Div(Window&, App&)> content) {
  // The closure owns `content` and calls it anew on each build. That matters because draw() uses
  // the same Build for its base window and for one window per target.
  return [content = std::move(content)](Window& window, App& app) {
    Div root = div();
    root.style().refine(components::window::window_root_style(theme::global_theme(app)));
    return davi::element::into_any_element(std::move(root).size_full().child(content(window, app)));
  };
}

// Hitboxes smaller than the window, left to right: the controls of a strip.
std::vector<davi::geometry::Bounds<davi::geometry::Pixels>> controls(const std::vector<davi::window::Hitbox>& hs,
                                                                     float min_x, float max_height) {
  // The height limit is exclusive and min_x is inclusive. With a limit of 40, a hitbox as tall as
  // a 40 pixel strip is left out, and so is one 120 or more wide. The vertical position is not
  // looked at.
  std::vector<davi::geometry::Bounds<davi::geometry::Pixels>> out;
  for (const auto& h : hs)
    if (h.bounds.origin.x.value >= min_x && h.bounds.size.height.value < max_height &&
        h.bounds.size.width.value < 120)
      out.push_back(h.bounds);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.origin.x < b.origin.x; });
  // unique removes equal bounds only where they are neighbours, so it has to come after the sort.
  // A repeated hitbox would cost another window for the same picture.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// An open list under its trigger, the pointer on its second row.
Div open_select(Window& window, App& app, const davi::app::Entity<components::select::select_content::select_content::SelectContent>& list) {
  headless::components::button::Button trigger =
      headless::components::button::Button::with_id(id("open-select")).child("Top stories");
  // The list is placed as an ordinary child below the trigger, so it shows without a click on the
  // trigger.
  return div()
      .p(px(10))
      .w(davi::geometry::Length(davi::geometry::AbsoluteLength(px(200))))
      .flex()
      .flex_col()
      .gap(px(4))
      .child(components::select::select_trigger::select_trigger(std::move(trigger), window, app))
      .child(davi::element::view_of(list));
}

// Copies whole rows of four values per pixel to the left edge of `into`, starting at row y.
// Nothing is checked here: `into` must be at least as wide as `from` and have at least y +
// from.height() rows.
void blit(RenderTarget& into, const RenderTarget& from, int y) {
  for (int row = 0; row < from.height(); ++row)
    std::copy_n(from.row(row), static_cast<std::size_t>(from.width()) * 4, into.row(y + row));
}

TEST(KitComponentGallery, EachLookAndAppearanceMatchesItsCommittedImage) {
  auto created = davi_linux::testing::text_system_with_fonts(
      {"ibm-plex-sans/IBMPlexSans-Regular.ttf", "ibm-plex-sans/IBMPlexSans-Bold.ttf",
       "ibm-plex-sans/IBMPlexSans-Italic.ttf", "lilex/Lilex-Regular.ttf"});
  // Stops the test before the result is dereferenced below.
  ASSERT_TRUE(created.is_ok());
  std::shared_ptr<davi_linux::text::FreeTypeTextSystem> text = *created;

  for (const testing::Look& look : testing::all_looks()) {
    SCOPED_TRACE(look.name);
    LookApp la(text, look);
    // The toast is made once per look, in an update of its own, so the build function can capture
    // the entity and be called repeatedly.
    const auto toast = la.application().update([](App& app) {
      const auto t = components::toaster::Toast::create(app);
      components::toaster::toast::toast::set_text_content(t.read(app).state,
                                                          xstd::SharedString::from_static("Copied to clipboard"));
      return t;
    });
    using components::select::select_content::select_content::SelectContent;
    const auto list = la.application().update([](App& app) {
      const auto l = SelectContent::create(app);
      // Row 0 is selected while the pointer later goes to row 1, so the strip shows a selected and
      // a hovered row side by side.
      SelectContent::set_selected(l, 0, app);
      SelectContent::set_intent(l, theme::ColorIntent::Primary, app);
      for (const char* label : {"Top stories", "New stories", "Best stories"}) {
        // from_static fits here because the labels are string literals. The text is both the row's
        // id, so labels must differ, and the value captured by the label function, which outlives
        // this loop pass.
        const xstd::SharedString text = xstd::SharedString::from_static(label);
        SelectContent::append_row(
            l,
            components::select::select_item::select_item(
                headless::components::select::SelectItem::new_item(ElementId::name(text))
                    .label(std::make_shared<const std::function<std::vector<davi::element::AnyElement>(Window&, App&)>>(
                        [text](Window&, App&) {
                          std::vector<davi::element::AnyElement> children;
                          children.push_back(davi::element::into_any_element(text));
                          return children;
                        })),
                app),
            app);
      }
      return l;
    });

    // A hitbox covering the full strip is 40 high and fails the exclusive limit, which leaves the
    // smaller ones inside it.
    const auto buttons = [](const std::vector<davi::window::Hitbox>& hs) { return controls(hs, 0, kRowHeight); };
    // Takes the right half of the bar, from x = 220. The added 1 lets a hitbox of the full 34
    // pixels pass, as 34 < 35, while one spanning the bar still fails on width.
    const auto captions = [](const std::vector<davi::window::Hitbox>& hs) {
      return controls(hs, kWidth / 2.0f, kTitleHeight + 1.0f);
    };
    const Build title = in_root([](Window&, App&) {
      return div().child(title_bar::title_bar::TitleBar(id("title")).child("Vantry HN"));
    });
    // "hovered" and "pressed" set no flag in button_row, so these buttons are built plain and
    // their look comes from the pointer alone.
    const auto row = [](const char* state) {
      return in_root([state](Window&, App&) { return div().p(px(8)).child(button_row(state)); });
    };

    auto composite = RenderTarget::create(kWidth, kTotalHeight);
    ASSERT_TRUE(composite.is_ok());
    RenderTarget& out = composite.value();
    int y = 0;
    // `y` is the running offset: the strips start at 0, 460, 500, 540, 574 and 608, and the last
    // ends at 784.
    const auto add = [&](const RenderTarget& strip) {
      blit(out, strip, y);
      y += strip.height();
    };
    add(la.draw([toast](Window& window, App& app) { return gallery(window, app, toast); }, kWidth, kHeight));
    add(la.draw(row("hovered"), kWidth, kRowHeight, buttons));
    add(la.draw(row("pressed"), kWidth, kRowHeight, buttons, /*press=*/true));
    add(la.draw(title, kWidth, kTitleHeight, captions));
    add(la.draw(title, kWidth, kTitleHeight, captions, /*press=*/true));
    add(la.draw(in_root([list](Window& window, App& app) { return open_select(window, app, list); }), kWidth,
                kSelectHeight, [](const std::vector<davi::window::Hitbox>& hs) {
                  // The list's rows lie below the trigger; the second one is hovered.
                  std::vector<davi::geometry::Bounds<davi::geometry::Pixels>> rows;
                  // A hitbox that starts at the top of the window fails the first test, and a
                  // container 40 or more high fails the second.
                  for (const auto& h : hs)
                    if (h.bounds.origin.y.value > 50 && h.bounds.size.height.value < 40) rows.push_back(h.bounds);
                  // Sorted by y so that index 1 means the second row from the top, whatever order
                  // the frame lists its hitboxes in.
                  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.origin.y < b.origin.y; });
                  // With fewer than two rows found, the list is returned as it is, so one row is
                  // hovered or none.
                  if (rows.size() > 1) return std::vector{rows[1]};
                  return rows;
                }));
    // Catches a strip height that no longer matches kTotalHeight before the picture is compared
    // with the golden or written over it.
    ASSERT_EQ(y, kTotalHeight);

    const std::string path = std::string(VANTRY_UI_TESTS_DIR) + "/golden/kit_gallery_" + look.name + ".png";
    davi_linux::testing::expect_png_golden(out, path, std::string("kit_gallery_") + look.name);
  }
}

}  // namespace
}  // namespace vantry_ui::kit_gallery_test
