#pragma once
// Building a formula's typst source and typesetting it into a paged document.
//
//   color_text       "#rrggbbaa" (each channel round(c × 255), halves away from zero, clamped)
//                    as a JSON string, quotes included
//   font_size_text   the shortest decimal that reads back to the same float, no exponent
//   build_source     page setup, the converter's prelude, the text size and fill, "$formula$"
//   compute_paged_document  convert (parse + print), build and log the source under
//                    "xtypst::xtypst::compute_paged_document" ("typst_text=…"), then typeset the
//                    parsed list with the manager's math font. Errors: the parser's message, or
//                    the typesetter's ("no math font …").
//   measure          the tight box of the first page: the page, widened by every text run (from
//                    its baseline up one text size, across its advances) and every shape.

#include <memory>
#include <string>
#include <string_view>

#include "color/color.h"
#include "xstd/result.h"
#include "xtypst/frame.h"
#include "xtypst/typst_manager.h"

namespace xtypst::xtypst {

std::string color_text(const color::Rgba& rgba);
Rgba8 color_bytes(const color::Rgba& rgba);
std::string font_size_text(float size);
std::string build_source(std::string_view converted, float font_size, std::string_view quoted_color);

xstd::Result<std::shared_ptr<const PagedDocument>> compute_paged_document(
    const typst_manager::TypstManager& manager, std::string_view latex, float font_size, const color::Rgba& color);

struct TightBox {
  double x = 0, y = 0, width = 0, height = 0;  // pixels
};
TightBox measure(const PagedDocument& document);

}  // namespace xtypst::xtypst
