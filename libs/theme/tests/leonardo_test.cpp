/*
 * Checks the twelve-step colour scales that are computed from one key colour, and their alpha
 * twins, in both modes. A key becomes a ramp from white at position 0 to black at 3000, a search
 * finds the position whose contrast with the mode's background meets each target ratio, and the
 * alpha twin is the colour that gives the same result when laid over that background. Some tests
 * check these properties with a tolerance; another compares bit for bit with a plain search
 * written out here, so a faster search must still give the same floats.
 */
#include "theme/leonardo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>
#include <string_view>

#include <gtest/gtest.h>

#include "leonardo_internal.h"
#include "log_capture.h"
#include "theme/polychromy_theme.h"

namespace theme {
namespace {

using color::Hsla;
using color::Rgba;
using xstd::ThemeMode;
namespace leo = theme::leonardo;

Hsla key(std::string_view text) { return color::rgba_to_hsla(color::parse_hex_color(text).value()); }

// Both backgrounds are neutral, so the red channel stands for all three and serves as the base
// value. The step goes back from Hsla to Rgba first, which adds the rounding that the tolerance
// below allows for.
float contrast_of(const Hsla& step, ThemeMode mode) {
  const Rgba bg = leo::background_of(mode);
  return leo::leonardo_contrast(color::hsla_to_rgba(step), bg, bg.r);
}

constexpr std::string_view kKeys[] = {"#0060de", "#d21f07", "#808080", "#30d158",
                                      "#ffc600", "#8839ef", "#202020", "#eaeaea"};
constexpr ThemeMode kModes[] = {ThemeMode::Light, ThemeMode::Dark};

TEST(Leonardo, GreyWhiteAndBlackKeysGiveNeutralScales) {
  for (ThemeMode mode : kModes) {
    for (std::string_view grey : {"#808080", "#ffffff", "#000000", "#333333"}) {
      const color::ColorScale scale = compute_color_scale_from_leonardo(key(grey), mode);
      for (std::size_t step = 1; step <= 12; ++step) {
        // The compare with 0 is exact, so a grey key that picks up even a rounding-size tint on
        // the ramp fails.
        EXPECT_EQ(scale.step(step).s, 0.0f) << grey << " step " << step;
      }
    }
  }
  // White sits at about 0, black at 3000; the zero-length segment after black gives black.
  EXPECT_NEAR(leo::oklab_position({1, 1, 1, 1}), 0.0f, 0.01f);
  EXPECT_EQ(leo::oklab_position({0, 0, 0, 1}), 3000.0f);
  const leo::ColorRamp black = leo::make_ramp({0, 0, 0, 1});
  // A black key sits at 3000 itself, so the stretch from key to black has no length, and a plain
  // division by it would be 0/0.
  EXPECT_EQ(leo::interpolate_color_ramp(black, 3000.0f), (Rgba{0, 0, 0, 1}));
  // Positions outside 0 to 3000 give the colour of the nearer end, not an extrapolated one.
  EXPECT_EQ(leo::interpolate_color_ramp(black, 5000.0f), (Rgba{0, 0, 0, 1}));
  EXPECT_EQ(leo::interpolate_color_ramp(black, -5.0f), (Rgba{1, 1, 1, 1}));
}

TEST(Leonardo, RampEndsGiveTheContrastDirectionOfEachMode) {
  const Rgba white{1, 1, 1, 1};
  const Rgba black{0, 0, 0, 1};
  const Rgba light_bg = leo::background_of(ThemeMode::Light);
  const Rgba dark_bg = leo::background_of(ThemeMode::Dark);
  EXPECT_EQ(leo::leonardo_contrast(white, light_bg, 1.0f), 1.0f);
  // (1 + 0.05) / (0 + 0.05) = 21.
  EXPECT_NEAR(leo::leonardo_contrast(black, light_bg, 1.0f), 21.0f, 1e-4f);
  EXPECT_GT(leo::leonardo_contrast(white, dark_bg, 0.067f), 1.0f);
  // On the dark background contrast rises towards white and falls below zero on the darker side,
  // so the search has to run the other way than in light mode.
  EXPECT_LT(leo::leonardo_contrast(black, dark_bg, 0.067f), 0.0f);
  // A light colour in a light theme lies on the negative side only when lighter than white:
  // every ramp colour is at least as dark, so the light contrasts are all positive.
  EXPECT_GT(leo::leonardo_contrast({0.5f, 0.5f, 0.5f, 1}, light_bg, 1.0f), 1.0f);
}

TEST(Leonardo, StepsAreMonotoneInContrastAndReachTheirTargets) {
  for (ThemeMode mode : kModes) {
    for (std::string_view text : kKeys) {
      const color::ColorScale scale = compute_color_scale_from_leonardo(key(text), mode);
      // Starting from 0 also demands that step 1 is positive, which matters in dark mode, where
      // black scores below zero.
      float previous = 0.0f;
      for (std::size_t step = 1; step <= 12; ++step) {
        const float c = contrast_of(scale.step(step), mode);
        // For a ratio of 1.04 the target is 1.045, so the search may stop anywhere from 1.035 to
        // 1.055.
        const float target = leo::kTargetRatios[step - 1] + 0.005f;
        // The search stops within 0.01; the round trip through Hsla adds a little rounding.
        EXPECT_NEAR(c, target, 0.0105f) << text << " step " << step;
        EXPECT_GT(c, previous) << text << " step " << step;
        previous = c;
        EXPECT_EQ(scale.step(step).a, 1.0f);
      }
    }
  }
}

TEST(Leonardo, ScalesAreBitForBitRepeatable) {
  for (ThemeMode mode : kModes) {
    const Hsla k = key("#0060de").with_alpha(0.3f);  // the key's alpha plays no part
    EXPECT_EQ(compute_color_scale_from_leonardo(k, mode),
              compute_color_scale_from_leonardo(key("#0060de"), mode));
    EXPECT_EQ(compute_alpha_color_scale(k, mode), compute_alpha_color_scale(key("#0060de"), mode));
  }
}

TEST(Leonardo, AlphaTwinOverTheBackgroundReproducesTheSolidStep) {
  for (ThemeMode mode : kModes) {
    const Rgba bg = leo::background_of(mode);
    for (std::string_view text : kKeys) {
      const color::ColorScale solid = compute_color_scale_from_leonardo(key(text), mode);
      const color::ColorScale alpha = compute_alpha_color_scale(key(text), mode);
      for (std::size_t step = 1; step <= 12; ++step) {
        const Rgba s = color::hsla_to_rgba(solid.step(step));
        const Rgba a = color::hsla_to_rgba(alpha.step(step));
        const float sv[3] = {s.r, s.g, s.b};
        const float av[3] = {a.r, a.g, a.b};
        for (int ch = 0; ch < 3; ++ch) {
          // A channel darker than the dark grey cannot be reached by white over it: clamped.
          if (mode == ThemeMode::Dark && sv[ch] < bg.r) continue;
          // Source-over blending of one channel: white at alpha 0.5 over 0.067 gives 0.5 + 0.0335
          // = 0.5335.
          const float over = av[ch] * a.a + bg.r * (1.0f - a.a);
          EXPECT_NEAR(over, sv[ch], 2e-5f) << text << " step " << step << " channel " << ch;
        }
      }
    }
  }
}

TEST(Leonardo, StepsThatNeedNoOpacityBecomeTransparentBlack) {
  const Rgba light_bg = leo::background_of(ThemeMode::Light);
  const Rgba dark_bg = leo::background_of(ThemeMode::Dark);
  EXPECT_EQ(leo::alpha_step({1, 1, 1, 1}, light_bg), (Rgba{0, 0, 0, 0}));
  // No channel is above 0.067, so laying white over the background cannot help; the result is all
  // zeros, not white with alpha 0.
  EXPECT_EQ(leo::alpha_step({0.067f, 0.05f, 0.0f, 1}, dark_bg), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(leo::alpha_over_background(0.5f, 1.0f), 0.0f);
  // Black over white needs full opacity; white over the grey too.
  EXPECT_EQ(leo::alpha_step({0, 0, 0, 1}, light_bg), (Rgba{0, 0, 0, 1}));
  EXPECT_EQ(leo::alpha_step({1, 1, 1, 1}, dark_bg), (Rgba{1, 1, 1, 1}));
}

// The search exactly as the method states it: the background's luminance, the ramp's ends and
// all 100 moves evaluated afresh, the alpha twin recomputing its solid scale.
color::ColorScale reference_solid(const Hsla& k, ThemeMode mode) {
  const Rgba bg = leo::background_of(mode);
  const leo::ColorRamp ramp = leo::make_ramp(color::hsla_to_rgba(k));
  const auto contrast = [&](float p) {
    return leo::leonardo_contrast(leo::interpolate_color_ramp(ramp, p), bg, bg.r);
  };
  color::ColorScale scale;
  for (std::size_t i = 0; i < 12; ++i) {
    const float target = leo::kTargetRatios[i] + 0.005f;
    // In light mode white scores 1 and black 21, so a larger position means more contrast and the
    // direction is 1; in dark mode the ends are reversed and it is -1.
    const float direction = contrast(0.0f) < contrast(3000.0f) ? 1.0f : -1.0f;
    float position = 1500.0f;
    float step = 1500.0f;
    float c = contrast(position);
    // The step is halved before it is used, so the moves are 750, 375 and so on. The cap of 100
    // ends a search that cannot come within 0.01, and a NaN contrast ends it at once because the
    // comparison is false.
    for (int move = 0; move < 100 && std::fabs(c - target) > 0.01f; ++move) {
      step = step / 2.0f;
      // Below the target the position moves towards more contrast: from 1500 to 2250 in light
      // mode, to 750 in dark mode.
      position = std::clamp(position + (c < target ? step * direction : -step * direction), 0.0f,
                            3000.0f);
      c = contrast(position);
    }
    scale.steps[i] = color::rgba_to_hsla(leo::interpolate_color_ramp(ramp, position));
  }
  return scale;
}

TEST(Leonardo, MatchesThePlainSearchBitForBitOnBuiltInAndSpreadKeys) {
  std::vector<Hsla> keys;
  for (std::string_view text : kKeys) keys.push_back(key(text));
  for (const PolychromyTheme& t : polychromy_themes()) {
    keys.insert(keys.end(), {t.primary, t.secondary, t.danger, t.warning, t.success, t.muted, t.link});
  }
  for (std::uint32_t seed = 1; seed <= 64; ++seed) {
    // Unsigned overflow wraps, so the seeds give the same keys on each run: seed 1 is 0x9e3779b1,
    // and the OR below fills its low byte to make 0x9e3779ff.
    const std::uint32_t v = seed * 2654435761u;  // spread over the cube
    keys.push_back(color::rgba_to_hsla(color::rgba_from_u32(v | 0xffu)));
  }
  for (ThemeMode mode : kModes) {
    for (const Hsla& k : keys) {
      const color::ColorScale solid = reference_solid(k, mode);
      ASSERT_EQ(compute_color_scale_from_leonardo(k, mode), solid) << davi::debug_string(k);
      color::ColorScale alpha;
      for (std::size_t i = 0; i < 12; ++i) {
        // The expected twin starts from the step as stored in Hsla, not from the ramp colour
        // before that conversion; the round trip can change the low bits.
        alpha.steps[i] = color::rgba_to_hsla(
            leo::alpha_step(color::hsla_to_rgba(solid.steps[i]), leo::background_of(mode)));
      }
      ASSERT_EQ(compute_alpha_color_scale(k, mode), alpha) << davi::debug_string(k);
    }
  }
}

TEST(Leonardo, DebugRecordsNameTheInputsAndEveryStep) {
  // The first call of capture() sets the level to error, so it must come before the switch to
  // debug; the take then drops what earlier tests logged.
  testing::CaptureLogger& log = testing::capture();
  log.take();
  xlog::set_max_level(xlog::LevelFilter::debug);
  const color::ColorScale scale = compute_color_scale_from_leonardo(key("#0060de"), ThemeMode::Dark);
  (void)compute_alpha_color_scale(key("#0060de"), ThemeMode::Light);
  // Back to error before the checks, so that a failed ASSERT cannot leave later tests logging at
  // debug.
  xlog::set_max_level(xlog::LevelFilter::error);
  std::vector<std::string> messages;
  for (const testing::CapturedRecord& r : log.take()) {
    EXPECT_EQ(r.target, "theme::compute_color_scale_from_leonardo");
    EXPECT_EQ(r.severity, xlog::severity_of(xlog::Level::debug));
    messages.push_back(r.message);
  }
  // Solid: 4 + 12 x 5; alpha: its solid scale again (4 + 60), then 3 + 12 x 5.
  ASSERT_EQ(messages.size(), 64u + 64u + 63u);
  EXPECT_EQ(messages[0], "input_color=" + davi::debug_string(key("#0060de")));
  EXPECT_EQ(messages[1], "theme_mode=Dark");
  EXPECT_EQ(messages[2], "bg_rgba=rgba(0x111111ff)");
  EXPECT_EQ(messages[3], "base_v=0.067");
  // After the four header records, step n starts at index 4 + 5 x (n - 1): step 1 fills 4 to 8.
  EXPECT_EQ(messages[4], "target_ratio=1.04");
  EXPECT_TRUE(messages[5].starts_with("achieved_contrast=")) << messages[5];
  EXPECT_TRUE(messages[6].starts_with("scale_position=")) << messages[6];
  EXPECT_EQ(messages[7], "ratio=1.04");
  EXPECT_EQ(messages[8], "hsla=" + davi::debug_string(scale.step(1)));
  // 64 records of the dark scale and 64 of the light solid scale come first, so the alpha twin's
  // own records start at 128 and its step 1 at 131.
  EXPECT_EQ(messages[128], "input_color=" + davi::debug_string(key("#0060de")));
  EXPECT_EQ(messages[129], "theme_mode=Light");
  EXPECT_EQ(messages[130], "background=rgba(0xffffffff)");
  EXPECT_TRUE(messages[131].starts_with("alpha=")) << messages[131];
  EXPECT_EQ(messages[132], "step_ix=1");
  EXPECT_EQ(messages.back().substr(0, 5), "hsla=");
}

TEST(Leonardo, NonFiniteKeyEndsEachSearchAtOnceWithNanSteps) {
  // A NaN contrast makes a stop test such as fabs(c - target) > 0.01 false, so no moves are made.
  // Which component ends up as NaN depends on the conversions, hence the check accepts any of the
  // three.
  const float nan = std::nanf("");
  const color::ColorScale scale =
      compute_color_scale_from_leonardo(Hsla{0, 0, nan, 1}, ThemeMode::Light);
  EXPECT_TRUE(std::isnan(scale.step(1).l) || std::isnan(scale.step(1).h) ||
              std::isnan(scale.step(1).s));
}

}  // namespace
}  // namespace theme
