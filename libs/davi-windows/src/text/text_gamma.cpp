/*
 * Reads the system's DirectWrite gamma and contrast settings and turns a display gamma into four
 * blend ratios. The first call of text_gamma_params() runs read_system_params(), which passes the
 * reported gamma through gamma_ratios_for(); later calls return the same stored object. A failure
 * on the way is logged and leaves a complete set of defaults, so callers have no error to handle.
 */
#include "win32.h"

#include <dwrite_3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "services/win_util.h"
#include "text/text_gamma.h"
#include "logs.h"
#include "xlog/log.h"

namespace davi_windows::text {

namespace {


// Correction rows for gamma 1.0 to 2.2 in steps of a tenth.
constexpr float kGammaRows[13][4] = {
    {0.000000f, 0.000000f, 0.000000f, 0.000000f},   {0.004150f, -0.020175f, 0.055675f, -0.018775f},
    {0.008750f, -0.044000f, 0.108125f, -0.034250f}, {0.013575f, -0.070525f, 0.157550f, -0.046900f},
    {0.018475f, -0.099075f, 0.204175f, -0.057175f}, {0.023325f, -0.129025f, 0.248150f, -0.065400f},
    {0.028025f, -0.159875f, 0.289700f, -0.071925f}, {0.032500f, -0.191225f, 0.328975f, -0.077000f},
    {0.036725f, -0.222775f, 0.366100f, -0.080850f}, {0.040675f, -0.254250f, 0.401275f, -0.083675f},
    {0.044325f, -0.285500f, 0.434625f, -0.085650f}, {0.047700f, -0.316300f, 0.466250f, -0.086900f},
    {0.050775f, -0.346600f, 0.496275f, -0.087525f},
};

// Coverage and colour arrive in 8-bit steps; the table is in those units.
constexpr float kNorm13 = 65536.0f / (255.0f * 255.0f) * 4.0f;
// About 4.0157, for the second and fourth columns; kNorm13, about 4.0314, belongs to the first and
// third.
constexpr float kNorm24 = 256.0f / 255.0f * 4.0f;

constexpr float kDefaultGamma = 1.8f;
constexpr float kDefaultGrayscaleContrast = 1.0f;
constexpr float kDefaultEnhancedContrast = 0.5f;

TextGammaParams read_system_params() {
  // Filled with defaults first, so the early return hands back a usable set. Each later COM step
  // runs only if the one before it succeeded, which keeps the first failing HRESULT for the log.
  TextGammaParams params{gamma_ratios_for(kDefaultGamma), kDefaultGrayscaleContrast, kDefaultEnhancedContrast};
  services::ComRef<IDWriteFactory5> factory;
  HRESULT hr = DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory5),
                                   reinterpret_cast<IUnknown**>(factory.put()));
  services::ComRef<IDWriteRenderingParams> rendering;
  if (SUCCEEDED(hr) && factory) hr = factory->CreateRenderingParams(rendering.put());
  services::ComRef<IDWriteRenderingParams1> rendering1;
  if (SUCCEEDED(hr) && rendering) hr = rendering->QueryInterface(__uuidof(IDWriteRenderingParams1), rendering1.put_void());
  if (FAILED(hr) || !rendering1) {
    kTextLog.error("text gamma: the system's rendering parameters cannot be read (HRESULT {:#010x}); using the defaults",
               static_cast<unsigned>(hr));
    return params;
  }
  // Reached only with all interfaces in hand, so system values and defaults are never mixed.
  params.gamma_ratios = gamma_ratios_for(rendering1->GetGamma());
  params.grayscale_enhanced_contrast = rendering1->GetGrayscaleEnhancedContrast();
  params.subpixel_enhanced_contrast = rendering1->GetEnhancedContrast();
  return params;
}

}  // namespace

std::array<float, 4> gamma_ratios_for(float gamma) {
  // NaN compares false everywhere and lands on the first row.
  const float tenths = std::round(gamma * 10.0f);
  // Clamped before use as an index: 1.8 gives 18 tenths and row 8, 2.5 gives row 12, 0.9 gives row
  // 0.
  const int row = tenths >= 22.0f ? 12 : tenths > 10.0f ? static_cast<int>(tenths) - 10 : 0;
  const float* r = kGammaRows[row];
  return {r[0] * kNorm13, r[1] * kNorm24, r[2] * kNorm13, r[3] * kNorm24};
}

const TextGammaParams& text_gamma_params() {
  static const TextGammaParams params = read_system_params();  // thread-safe one-time init
  return params;
}

}  // namespace davi_windows::text
