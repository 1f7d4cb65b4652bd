#pragma once
// The kits' side of rich text: the component value a kit's callbacks return for each block, how
// each value is drawn in the kit of the Theme's variant, and the wrapper that completes a rich
// text's callbacks with the kit's root and the defaults of its look.
//
//   kind                     drawn as
//   Text, Heading            a div: white space from `wrap`, then the Ruravav weight, colour
//                            (alpha step 11 of the colour's palette, the primary one when none)
//                            and size, then the block's own style over them ("Ruravav"; under
//                            "Shadow UI" these come as finished divs)
//   Blockquote               as Text, with a left rule max(4 px x scale, 0.25 rem) in a6 of the
//                            colour's palette (primary when none) and a left padding of 0.5 rem
//                            kept within 12..24 px x scale
//   CodeBlock                the unstyled code block (highlighted by the SyntaxManager global)
//                            with the kit's container, header (a Copy button) and body layers
//   List                     the unstyled list: one marked entry per child
//   table parts              the unstyled table containers
//   Finished                 its div unchanged
//
// The wrapper always replaces the root with a flex column of 1 rem gaps and the selection colour
// with the look's, and fills only the
// callbacks still unset, from radix-themes' or shadcn-ui's rich-text defaults; horizontal rules
// get no default. Values live one frame and are drawn once. Main thread only.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "davi/components/div.h"
#include "headless/components/rich_text/rich_text.h"
#include "headless/typography/list/list_item.h"
#include "radix-themes/components/button/button_props.h"
#include "radix-themes/typography/typography.h"
#include "theme/theme.h"

namespace vantry_ui::components::rich_text::kit {

namespace rt = headless::components::rich_text;
using davi::element::AnyElement;
using davi::style::StyleRefinement;

using radix_themes::typography::TextWeight;

struct Typography {
  enum class Kind : std::uint8_t { Text, Heading, Blockquote };
  Kind kind = Kind::Text;
  StyleRefinement style;
  std::vector<AnyElement> children;
  std::optional<bool> wrap;
  std::optional<TextWeight> weight;
  std::optional<std::uint8_t> size;  // index into the type scale, 0 to 8
  theme::RadixColor color = theme::RadixColor::None;
};

struct CodeBlock {
  xstd::SharedString code;
  ::rich_text::CodeBlockTag tag;
  radix_themes::ButtonRadius radius;
  theme::RadixColor color = theme::RadixColor::None;
  theme::RadixColor text_color = theme::RadixColor::None;
  theme::ColorIntent intent = theme::ColorIntent::Muted;
  StyleRefinement style;
  std::vector<AnyElement> children;
};

// A list: each child becomes one marked entry (bullets, or numbers from `start`).
struct List {
  headless::typography::list::ListContainer container;
  void push_child(AnyElement child) { container.children.push_back(std::move(child)); }
};

class RichTextComponent {
 public:
  using Value = std::variant<davi::components::Div, Typography, CodeBlock, List, rt::TableContainer, rt::TableHeadContainer,
                             rt::TableRowContainer, rt::TableCellContainer>;

  RichTextComponent(Value value, theme::ThemeVariant kit) : value_(std::move(value)), kit_(kit) {}

  void push_child(AnyElement child);
  StyleRefinement& style();
  // Drawn at layout, with the Theme of that frame.
  AnyElement into_any_element() &&;

  const Value& value() const { return value_; }
  Value into_value() && { return std::move(value_); }
  theme::ThemeVariant kit() const { return kit_; }

 private:
  Value value_;
  theme::ThemeVariant kit_;
};

// The element of one component in `kit` (what into_any_element draws).
AnyElement render_component(RichTextComponent::Value value, theme::ThemeVariant kit, davi::window::Window& window,
                            davi::app::App& app);

// The wrapper: the kit root and selection colour (alpha step 5 of the primary palette, Radix
// under "Ruravav", the active polychromy's under "Shadow UI"), then the look's default for
// every callback left unset (19 of them; video, embed and rule have none).
rt::RichTextProps<RichTextComponent> complete_props(rt::RichTextProps<RichTextComponent> props, theme::ThemeVariant kit,
                                                    const theme::Theme& theme);

// The code block layers of each kit, for the Theme as it is.
struct CodeBlockLayers {
  StyleRefinement container, header, body;
};
CodeBlockLayers code_block_layers(const CodeBlock& block, theme::ThemeVariant kit, const theme::Theme& theme);

}  // namespace vantry_ui::components::rich_text::kit
