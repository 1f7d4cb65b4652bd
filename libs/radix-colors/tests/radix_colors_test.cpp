/*
 * Pins the palette table and the icon list to known values. The colour tests compare chosen steps
 * with separately parsed hex texts, check entry positions and the alpha scales, and read the
 * shared table from two threads. The icon tests tie enumerator values to asset paths, then check
 * that the elements built from them carry the static path and the caller's location.
 */
#include "radix-colors/radix_colors.h"

#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "radix-colors/radix_icon.h"
#include "radix-colors/radix_icon_svg.h"

namespace radix_colors {
namespace {

using color::hsla_eq;
using color::Hsla;

// Takes the expected text through hex parsing and HSLA conversion, so both sides of a comparison
// are in the same colour form.
Hsla hex(std::string_view text) { return color::rgba_to_hsla(color::parse_hex_color(text).value()); }

TEST(RadixColorTable, PinnedValuesMatchTheirTextsBitForBit) {
  const RadixColorTable& t = radix_color_table();
  struct Case {
    RadixColorIndex color;
    // A pointer to member lets one case list choose between the light, dark and alpha scales of an
    // entry.
    const ColorScale RadixColorEntry::*scale;
    std::size_t step;
    std::string_view text;
  };
  const Case cases[] = {
      {RadixColorIndex::Gray, &RadixColorEntry::light, 1, "#fcfcfcff"},
      {RadixColorIndex::Gray, &RadixColorEntry::light, 12, "#202020ff"},
      {RadixColorIndex::Gray, &RadixColorEntry::dark_alpha, 1, "#00000000"},
      {RadixColorIndex::Slate, &RadixColorEntry::light, 12, "#1c2024ff"},
      {RadixColorIndex::Indigo, &RadixColorEntry::light, 9, "#3e63ddff"},
      {RadixColorIndex::Blue, &RadixColorEntry::dark, 11, "#70b8ffff"},
      {RadixColorIndex::Red, &RadixColorEntry::light, 9, "#e5484dff"},
      {RadixColorIndex::Red, &RadixColorEntry::dark, 9, "#e5484dff"},
  };
  for (const Case& c : cases) {
    // Steps count from 1 to 12, not from 0; the hex text is printed on failure to identify the
    // case.
    EXPECT_TRUE(hsla_eq((t.entry(c.color).*c.scale).step(c.step), hex(c.text))) << c.text;
  }
  // Checks the parsed components directly: "#00000000" must become zero hue, saturation, lightness
  // and alpha.
  EXPECT_TRUE(hsla_eq(t.entry(RadixColorIndex::Gray).dark_alpha.step(1), (Hsla{0, 0, 0, 0})));
  // Red has the same step 9 in light and dark, so those cases cannot tell the two scales apart;
  // Gray's step 9 must differ.
  EXPECT_FALSE(hsla_eq(t.entry(RadixColorIndex::Gray).light.step(9),
                       t.entry(RadixColorIndex::Gray).dark.step(9)));
}

// Positions 5 and 6 straddle the border between the grays and the accents, and 30 is the last
// entry.
TEST(RadixColorTable, EntriesAreInTableOrder) {
  const RadixColorTable& t = radix_color_table();
  EXPECT_EQ(t.entries[0].name, "Gray");
  EXPECT_EQ(t.entries[5].name, "Sand");
  EXPECT_EQ(t.entries[6].name, "Gold");
  EXPECT_EQ(t.entries[21].name, "Indigo");
  EXPECT_EQ(t.entries[30].name, "Sky");
}

TEST(RadixColorTable, BlackAndWhiteAlphaUseTheFixedAlphaBytes) {
  const RadixColorTable& t = radix_color_table();
  const unsigned char alphas[12] = {0x0d, 0x1a, 0x26, 0x33, 0x4d, 0x66,
                                    0x80, 0x99, 0xb3, 0xcc, 0xe6, 0xf2};
  for (std::size_t step = 1; step <= 12; ++step) {
    // Step 1 reads alphas[0], 0x0d, giving 13 / 255, about 0.051; black and white differ only in
    // lightness, 0 against 1.
    const float a = static_cast<float>(alphas[step - 1]) / 255.0f;
    EXPECT_TRUE(hsla_eq(t.black_alpha.step(step), (Hsla{0, 0, 0, a}))) << step;
    EXPECT_TRUE(hsla_eq(t.white_alpha.step(step), (Hsla{0, 0, 1, a}))) << step;
  }
}

TEST(RadixColorTable, ConcurrentFirstReadersShareOneBuiltTable) {
  const RadixColorTable* seen[2] = {nullptr, nullptr};
  // Each thread writes its own slot, and both are joined before the slots are read, so the array
  // needs no lock.
  std::thread a([&] { seen[0] = &radix_color_table(); });
  std::thread b([&] { seen[1] = &radix_color_table(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0]->entries[30].name, "Sky");
  // A second, independent build must give equal dark alpha scales, which shows that parsing the
  // texts is repeatable.
  const RadixColorTable fresh = radix_color_palettes();
  for (std::size_t i = 0; i < kRadixColorCount; ++i) {
    EXPECT_EQ(fresh.entries[i].dark_alpha, seen[0]->entries[i].dark_alpha);
  }
}

// Byte order puts capitals before small letters, so CheckCircled (62) comes before Checkbox (63).
// Adding or removing an icon shifts the values of those sorted after it, and the ids here must
// follow.
TEST(RadixIcon, IdentifiersFollowCamelCaseByteOrderAndPathsAreStatic) {
  struct Case {
    RadixIcon icon;
    std::size_t id;
    std::string_view path;
  };
  const Case cases[] = {
      {RadixIcon::Accessibility, 0, "radix-icons/accessibility.svg"},
      {RadixIcon::Check, 61, "radix-icons/check.svg"},
      {RadixIcon::CheckCircled, 62, "radix-icons/check-circled.svg"},
      {RadixIcon::Checkbox, 63, "radix-icons/checkbox.svg"},
      {RadixIcon::ChevronDown, 64, "radix-icons/chevron-down.svg"},
      {RadixIcon::ChevronRight, 66, "radix-icons/chevron-right.svg"},
      {RadixIcon::Copy, 87, "radix-icons/copy.svg"},
      {RadixIcon::Cross2, 97, "radix-icons/cross-2.svg"},
      {RadixIcon::ExclamationTriangle, 139, "radix-icons/exclamation-triangle.svg"},
      {RadixIcon::InfoCircled, 180, "radix-icons/info-circled.svg"},
      {RadixIcon::Moon, 225, "radix-icons/moon.svg"},
      {RadixIcon::Pause, 240, "radix-icons/pause.svg"},
      {RadixIcon::Play, 251, "radix-icons/play.svg"},
      {RadixIcon::QuestionMarkCircled, 255, "radix-icons/question-mark-circled.svg"},
      {RadixIcon::Sun, 303, "radix-icons/sun.svg"},
      {RadixIcon::ZoomOut, 346, "radix-icons/zoom-out.svg"},
  };
  // ZoomOut, the last case, has id 346, one below the count.
  EXPECT_EQ(kRadixIconCount, 347u);
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<std::size_t>(c.icon), c.id) << c.path;
    EXPECT_EQ(radix_icon_path(c.icon), c.path);
  }
}

// The icon element carries the static path itself (no text built per call) and nothing else.
TEST(RadixIcon, ElementShowsTheIconsStaticPath) {
  for (RadixIcon icon : {RadixIcon::Sun, RadixIcon::CheckCircled, RadixIcon::Cross2}) {
    // Must stay directly above the radix_icon_svg call: the location check below expects that call
    // on the very next line.
    const std::uint_least32_t line = __LINE__ + 1;
    const davi::components::svg::Svg element = radix_icon_svg(icon);
    ASSERT_TRUE(element.path.has_value());
    EXPECT_EQ(element.path->view(), radix_icon_path(icon));
    // Equal data pointers prove that the element refers to the static text itself; the comparison
    // above would also pass for a copy.
    EXPECT_EQ(element.path->view().data(), radix_icon_path(icon).data());
    EXPECT_FALSE(element.external_path.has_value());
    EXPECT_FALSE(element.id().has_value());
    EXPECT_EQ(element.location.line(), line);

    // The wrapper takes its id from the element, and a fresh Svg has none.
    davi::components::StatefulElement<davi::components::svg::Svg> stateful = set_radix_icon(icon);
    EXPECT_EQ(stateful.element_ref().path->view(), radix_icon_path(icon));
    EXPECT_FALSE(stateful.id().has_value());
  }
}

}  // namespace
}  // namespace radix_colors
