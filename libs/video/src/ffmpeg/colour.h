#pragma once
// Colour: a decoded 4:2:0 picture (8 or 10 bits, limited or full range, BT.601/BT.709 or
// BT.2020) to the full-range NV12 the renderer samples, in one pass of fixed-point arithmetic.
// The range stretch and, for BT.2020, the re-expression in BT.709 Y'CbCr are one affine map per
// sample, so every kind of picture takes the same path; only the coefficients differ.

#include <cstdint>

#include "davi-linux/render/cpu_renderer.h"

namespace video::ffmpeg {

using davi_linux::render::SurfacePlane;

// A planar 4:2:0 picture as the decoder gives it: strides in bytes; 8-bit samples are bytes,
// 10-bit ones native 16-bit words.
struct Planes420 {
  const std::uint8_t* y = nullptr;
  int y_stride = 0;
  const std::uint8_t* u = nullptr;
  int u_stride = 0;
  const std::uint8_t* v = nullptr;
  int v_stride = 0;
  int width = 0;
  int height = 0;
  int bits = 8;  // 8 or 10
};

// How the samples are to be read.
struct ColourOf420 {
  bool limited_range = true;  // luma 16..235 and chroma 16..240 (scaled by the bit depth)
  bool bt2020 = false;        // re-expressed in BT.709 Y'CbCr; else kept in the stream's matrix
};

// `luma` and `chroma` := `in` as full-range NV12 (luma 0..255, chroma centred on 128). Each
// luma sample takes the chroma of its 2x2 block for the BT.2020 re-expression.
void to_full_range_nv12(const Planes420& in, ColourOf420 colour, SurfacePlane& luma,
                        SurfacePlane& chroma);

// For the tests that hold the pass's two copies to each other: the portable copy whatever the
// processor has, and whether `to_full_range_nv12` runs the AVX2 copy.
void to_full_range_nv12_portable(const Planes420& in, ColourOf420 colour, SurfacePlane& luma,
                                 SurfacePlane& chroma);
bool colour_pass_uses_avx2();

}  // namespace video::ffmpeg
