// Theme construction.
//
//   BM_BuildTheme             what start-up pays for the Theme from the saved choices once the
//                             shared tables exist: the polychromy list copied (36 themes with
//                             their 16 scales each), the Radix palettes, sizes, name lookups.
//   BM_LoadPolychromyThemes   the once-per-process build of every polychromy theme: 21 packs
//                             read, 36 x 7 Leonardo solid scales and their alpha twins.
//   BM_RadixColorPalettes     the once-per-process Radix table: 1,512 hex texts.
//   BM_LeonardoSolidScale / BM_LeonardoAlphaScale   one scale.

#include <benchmark/benchmark.h>

#include "radix-colors/radix_colors.h"
#include "theme/leonardo.h"
#include "theme/theme.h"

namespace {

void BM_BuildTheme(benchmark::State& state) {
  (void)theme::polychromy_themes();  // the shared tables are built once per process
  (void)theme::default_light_polychromy();
  (void)theme::default_dark_polychromy();
  const theme::ThemeChoices choices{.variant = theme::ThemeVariant::ShadowUI,
                                    .light_polychromy_name = "Catppuccin Latte",
                                    .dark_polychromy_name = "Tokyo Night",
                                    .scale = std::nullopt};
  for (auto _ : state) {
    theme::Theme t = theme::Theme::build(choices);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_BuildTheme)->Unit(benchmark::kMicrosecond);

void BM_LoadPolychromyThemes(benchmark::State& state) {
  for (auto _ : state) {
    auto themes = theme::load_polychromy_themes();
    benchmark::DoNotOptimize(themes);
  }
}
BENCHMARK(BM_LoadPolychromyThemes)->Unit(benchmark::kMillisecond);

void BM_RadixColorPalettes(benchmark::State& state) {
  for (auto _ : state) {
    auto table = radix_colors::radix_color_palettes();
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_RadixColorPalettes)->Unit(benchmark::kMicrosecond);

void BM_LeonardoSolidScale(benchmark::State& state) {
  const color::Hsla key = color::rgba_to_hsla(color::rgba_from_u32(0x0060deff));
  for (auto _ : state) {
    auto scale = theme::compute_color_scale_from_leonardo(key, xstd::ThemeMode::Dark);
    benchmark::DoNotOptimize(scale);
  }
}
BENCHMARK(BM_LeonardoSolidScale)->Unit(benchmark::kMicrosecond);

void BM_LeonardoAlphaScale(benchmark::State& state) {
  const color::Hsla key = color::rgba_to_hsla(color::rgba_from_u32(0x0060deff));
  for (auto _ : state) {
    auto scale = theme::compute_alpha_color_scale(key, xstd::ThemeMode::Light);
    benchmark::DoNotOptimize(scale);
  }
}
BENCHMARK(BM_LeonardoAlphaScale)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
