"""The table of layout fixtures that scripts/gen/layout-fixtures turns into NAME.html.

d(style, *children) is a <div>, m(style, words, h) a measured leaf whose words are inline-blocks
of the given widths and height h; fx(name, style, *children) adds a fixture whose root is that
<div> (placed at the viewport origin). A family of fixtures may come from a loop, as long as each
member checks something the others do not.
"""

ROOT_PLACEMENT = "position: absolute; left: 0; top: 0"


class Node:
    def __init__(self, style, children=(), words=None, h=None):
        self.style = style.strip().rstrip(";")
        self.children = list(children)
        self.words = words
        self.h = h


def d(style="", *children):
    return Node(style, children)


def m(style, words, h=10):
    return Node(style, (), words, h)


def items(n, style):
    return [d(style) for _ in range(n)]


def px(value):
    return f"{int(value)}px" if float(value).is_integer() else f"{value}px"


def render(node, depth, attrs=""):
    pad = "  " * depth
    style = f' style="{node.style}"' if node.style else ""
    if node.words is not None:
        words = " ".join(f'<span style="width: {px(w)}; height: {px(node.h)}"></span>' for w in node.words)
        return f"{pad}<div data-measure{style}>{words}</div>\n"
    if not node.children:
        return f"{pad}<div{attrs}{style}></div>\n"
    inner = "".join(render(c, depth + 1) for c in node.children)
    return f"{pad}<div{attrs}{style}>\n{inner}{pad}</div>\n"


TABLE = {}


def fx(name, style, *children):
    if name in TABLE:
        raise ValueError(f"two fixtures named {name}")
    style = style.strip().rstrip(";")
    root = Node(f"{ROOT_PLACEMENT}; {style}" if style else ROOT_PLACEMENT, children)
    TABLE[name] = render(root, 0, ' id="root"')


def build():
    TABLE.clear()
    block()
    flex()
    absolute()
    aspect()
    minmax()
    measure()
    overflow()
    display_none()
    grid()
    return dict(TABLE)


# ---------------------------------------------------------------------------------------------
# Block layout

def block():
    fx("block_stack", "width: 200px; height: 200px",
       d("height: 30px"), d("height: 40px"), d("height: 50px"))
    fx("block_auto_height", "width: 200px",
       d("height: 30px"), d("height: 45.5px"))
    fx("block_fractional_heights", "width: 100px; height: 100px",
       *items(3, "height: 33.33%"))
    fx("block_margin_padding_border", "width: 300px; height: 200px; padding: 10px 20px; border-width: 1px 2px 3px 4px",
       d("height: 30px; margin: 5px 6px 7px 8px; padding: 3px; border-width: 2px"),
       d("height: 20px; margin-left: 15px"))
    fx("block_auto_margins_centre", "width: 300px; height: 100px",
       d("width: 100px; height: 20px; margin: 0 auto"),
       d("width: 100px; height: 20px; margin-left: auto"),
       d("width: 100px; height: 20px; margin-right: auto"))
    fx("block_auto_margins_with_max_width", "width: 300px; height: 100px",
       d("max-width: 120px; height: 20px; margin: 0 auto"))
    fx("block_overconstrained_margins_keep_left", "width: 300px; height: 100px",
       d("width: 100px; height: 20px; margin-left: 50px; margin-right: 50px"))
    fx("block_auto_width_fills_minus_margins", "width: 300px; height: 100px; padding: 5px",
       d("height: 20px; margin: 0 30px 0 10px"))
    fx("block_negative_margins", "width: 200px; height: 200px",
       d("height: 40px"), d("height: 40px; margin-top: -15px; margin-left: -10px"),
       d("height: 20px; margin-right: -30px"))
    fx("block_percent_width_height", "width: 400px; height: 200px",
       d("width: 50%; height: 25%"), d("width: 33.3%; height: 10%"))
    fx("block_percent_padding_uses_width", "width: 400px; height: 300px",
       d("padding: 10% 5%"))
    fx("block_percent_margin_uses_width", "width: 400px; height: 300px",
       d("height: 20px; margin: 10% 25% 0 5%"), d("height: 20px"))
    fx("block_percent_height_of_auto_parent_is_auto", "width: 200px; height: 200px",
       d("", d("height: 50%"), d("height: 30px")))
    fx("block_percent_height_nested_definite", "width: 200px; height: 200px",
       d("height: 50%", d("height: 50%", d("height: 50%; width: 50%"))))
    fx("block_percent_of_content_box", "width: 200px; height: 200px; padding: 20px; border-width: 5px",
       d("width: 50%; height: 50%"))
    fx("block_child_wider_than_parent", "width: 200px; height: 100px",
       d("width: 300px; height: 20px"), d("height: 20px"))
    fx("block_padding_exceeds_width", "width: 200px; height: 100px",
       d("width: 10px; height: 5px; padding: 20px"))
    fx("block_auto_height_from_padding_and_border", "width: 200px",
       d("padding: 7px 0 3px; border-width: 2px"))
    fx("block_nested_auto_heights", "width: 300px",
       d("padding: 10px",
         d("padding: 5px; margin-bottom: 10px", d("height: 20px"), d("height: 15px")),
         d("border-width: 3px", d("height: 12px"))))
    fx("block_nested_padding_three_levels", "width: 300px; height: 300px; padding: 10px",
       d("padding: 10px; height: 100%", d("padding: 10px; height: 100%", d("height: 100%"))))
    fx("block_min_height_over_height", "width: 200px; height: 200px",
       d("height: 20px; min-height: 50px"), d("height: 20px"))
    fx("block_max_height_under_height", "width: 200px; height: 200px",
       d("height: 80px; max-height: 30px"), d("height: 20px"))
    fx("block_min_width_beats_max_width", "width: 200px; height: 200px",
       d("width: 50px; max-width: 60px; min-width: 90px; height: 20px"))
    fx("block_max_width_percent", "width: 300px; height: 100px",
       d("max-width: 40%; height: 20px"))
    fx("block_min_height_on_auto_height", "width: 200px",
       d("min-height: 60px", d("height: 20px")), d("height: 10px"))
    fx("block_max_height_clips_auto_height", "width: 200px",
       d("max-height: 25px", d("height: 20px"), d("height: 20px")), d("height: 10px"))
    fx("block_relative_offset_top_left", "width: 200px; height: 200px",
       d("position: relative; height: 30px; top: 10px; left: 20px"), d("position: relative; height: 30px"))
    fx("block_relative_offset_bottom_right", "width: 200px; height: 200px",
       d("height: 30px; bottom: 10px; right: 20px"), d("height: 30px"))
    fx("block_relative_offset_percent", "width: 200px; height: 200px",
       d("width: 50px; height: 30px; top: 10%; left: 25%"))
    fx("block_relative_top_wins_over_bottom", "width: 200px; height: 200px",
       d("height: 30px; top: 5px; bottom: 50px; left: 5px; right: 50px"))
    fx("block_flex_and_grid_children_fill_width", "width: 250px",
       d("display: flex; height: 20px"),
       d("display: grid; padding: 5px"),
       d("display: block; height: 5px"),
       d("display: flex; margin: 0 10px", d("width: 30px; height: 30px")))
    fx("block_root_shrinks_to_widest_child", "",
       d("width: 120px; height: 20px"), d("width: 80.5px; height: 20px"), d("height: 20px"))
    fx("block_root_padding_no_size", "padding: 10px 15px; border-width: 2px",
       d("width: 50px; height: 20px"))
    # Adjoining vertical margins of blocks collapse; padding, border and new formatting
    # contexts stop them.
    fx("block_margin_collapse_siblings", "width: 200px; height: 300px",
       d("height: 20px; margin-bottom: 20px"), d("height: 20px; margin-top: 30px"),
       d("height: 20px; margin-top: 10px"))
    fx("block_margin_collapse_negative", "width: 200px; height: 300px",
       d("height: 20px; margin-bottom: 20px"), d("height: 20px; margin-top: -10px"),
       d("height: 20px; margin-bottom: -5px"), d("height: 20px; margin-top: -15px"))
    fx("block_margin_collapse_parent_and_first_child", "width: 200px; height: 300px",
       d("height: 10px"),
       d("margin-top: 10px", d("height: 20px; margin-top: 25px")))
    fx("block_margin_collapse_last_child_through_auto_height", "width: 200px; height: 300px",
       d("", d("height: 20px; margin-bottom: 30px")), d("height: 20px"))
    fx("block_margin_collapse_through_empty_block", "width: 200px; height: 300px",
       d("height: 20px"), d("margin-top: 15px; margin-bottom: 25px"), d("height: 20px; margin-top: 5px"))
    fx("block_margin_collapse_blocked_by_padding", "width: 200px; height: 300px",
       d("height: 10px"),
       d("margin-top: 10px; padding-top: 1px", d("height: 20px; margin-top: 25px")))
    fx("block_margin_collapse_blocked_by_border", "width: 200px; height: 300px",
       d("height: 10px"),
       d("margin-top: 10px; border-top-width: 1px", d("height: 20px; margin-top: 25px")))
    fx("block_margin_no_collapse_with_overflow_hidden", "width: 200px; height: 300px",
       d("height: 10px"),
       d("margin-top: 10px; overflow: hidden", d("height: 20px; margin-top: 25px")))
    fx("block_margin_no_collapse_in_flex_container", "width: 200px; height: 300px; display: flex; flex-direction: column",
       d("height: 20px; margin-bottom: 20px"), d("height: 20px; margin-top: 30px"))
    fx("block_margins_inside_flex_item_do_not_escape", "width: 200px; height: 300px; display: flex; align-items: flex-start",
       d("width: 100px", d("height: 20px; margin-top: 15px; margin-bottom: 15px")))


# ---------------------------------------------------------------------------------------------
# Flexbox

def varied(widths, height=20):
    """Items of the given widths whose heights differ too, so cross-axis results tell them apart."""
    steps = (0, 10, 5, 15)
    return [d(f"width: {px(w)}; height: {px(height + steps[i % 4])}") for i, w in enumerate(widths)]


def flex():
    for direction in ("row", "row-reverse", "column", "column-reverse"):
        fx(f"flex_direction_{direction.replace('-', '_')}",
           f"display: flex; flex-direction: {direction}; width: 200px; height: 200px; padding: 5px 10px",
           d("width: 30px; height: 20px; margin: 1px 2px 3px 4px"), d("width: 40px; height: 30px"),
           d("width: 50px; height: 25px"))

    for justify in ("flex-start", "flex-end", "center", "space-between", "space-around",
                    "space-evenly", "start", "end", "stretch"):
        fx(f"flex_justify_{justify.replace('-', '_')}",
           f"display: flex; justify-content: {justify}; width: 300px; height: 100px",
           *varied([40, 50, 60]))
    for justify in ("center", "space-between", "space-around", "space-evenly", "flex-end"):
        fx(f"flex_justify_{justify.replace('-', '_')}_overflowing",
           f"display: flex; justify-content: {justify}; width: 100px; height: 100px",
           *items(3, "width: 50px; height: 20px; flex-shrink: 0"))
    fx("flex_justify_space_between_single_item", "display: flex; justify-content: space-between; width: 200px; height: 50px",
       d("width: 40px; height: 20px"))
    fx("flex_justify_space_around_single_item", "display: flex; justify-content: space-around; width: 200px; height: 50px",
       d("width: 40px; height: 20px"))
    fx("flex_justify_column_space_evenly", "display: flex; flex-direction: column; justify-content: space-evenly; width: 100px; height: 200px",
       *items(3, "height: 20px"))
    fx("flex_justify_row_reverse_flex_start", "display: flex; flex-direction: row-reverse; justify-content: flex-start; width: 200px; height: 50px",
       *varied([30, 40]))
    fx("flex_justify_row_reverse_start", "display: flex; flex-direction: row-reverse; justify-content: start; width: 200px; height: 50px",
       *varied([30, 40]))
    fx("flex_justify_column_reverse_center", "display: flex; flex-direction: column-reverse; justify-content: center; width: 100px; height: 200px",
       *varied([30, 40]))

    for align in ("flex-start", "flex-end", "center", "stretch", "start", "end"):
        fx(f"flex_align_items_{align.replace('-', '_')}",
           f"display: flex; align-items: {align}; width: 300px; height: 100px",
           d("width: 40px; height: 20px"), d("width: 40px"), d("width: 40px; height: 50px; margin-top: 10px"))
    fx("flex_align_items_stretch_respects_max_height", "display: flex; width: 300px; height: 100px",
       d("width: 40px; max-height: 60px"), d("width: 40px; min-height: 120px"), d("width: 40px; margin: 10px 0 5px"))
    fx("flex_align_items_stretch_column", "display: flex; flex-direction: column; width: 200px; height: 200px; padding: 10px",
       d("height: 20px"), d("height: 20px; width: 50px"), d("height: 20px; margin: 0 15px; max-width: 100px"))
    fx("flex_align_items_center_column", "display: flex; flex-direction: column; align-items: center; width: 200px; height: 200px",
       d("height: 20px; width: 50px"), d("height: 20px; width: 71px"), d("height: 20px"))
    fx("flex_align_items_auto_height_row_stretches_to_tallest", "display: flex; width: 300px",
       d("width: 40px; height: 35px"), d("width: 40px"), d("width: 40px; height: 15px; align-self: flex-end"))
    fx("flex_align_self_overrides", "display: flex; align-items: flex-end; width: 300px; height: 100px",
       d("width: 30px; height: 20px; align-self: flex-start"),
       d("width: 30px; height: 20px; align-self: center"),
       d("width: 30px; align-self: stretch"),
       d("width: 30px; height: 20px; align-self: auto"),
       d("width: 30px; height: 20px; align-self: start"),
       d("width: 30px; height: 20px; align-self: end"))
    fx("flex_align_self_column", "display: flex; flex-direction: column; width: 200px; height: 200px",
       d("width: 30px; height: 20px; align-self: flex-end"),
       d("width: 30px; height: 20px; align-self: center"),
       d("height: 20px; align-self: flex-start"),
       d("height: 20px"))

    for align in ("flex-start", "flex-end", "center", "space-around", "space-evenly", "stretch",
                  "start", "end"):
        fx(f"flex_wrap_align_content_{align.replace('-', '_')}",
           f"display: flex; flex-wrap: wrap; align-content: {align}; width: 200px; height: 200px",
           *items(4, "width: 70px; height: 30px"), d("width: 70px"))
    fx("flex_wrap_align_content_space_between", "display: flex; flex-wrap: wrap; align-content: space-between; width: 200px; height: 200px",
       *items(5, "width: 70px; height: 30px"))
    fx("flex_wrap_align_content_stretch_single_line", "display: flex; flex-wrap: wrap; width: 200px; height: 100px",
       d("width: 70px; height: 30px"), d("width: 70px"))
    fx("flex_nowrap_align_content_has_no_effect", "display: flex; flex-wrap: nowrap; align-content: flex-end; width: 200px; height: 100px",
       d("width: 70px; height: 30px"), d("width: 70px"))
    fx("flex_wrap_align_content_center_overflowing", "display: flex; flex-wrap: wrap; align-content: center; width: 100px; height: 50px",
       *items(3, "width: 60px; height: 30px"))
    fx("flex_wrap_align_content_space_between_overflowing", "display: flex; flex-wrap: wrap; align-content: space-between; width: 100px; height: 50px",
       *items(3, "width: 60px; height: 30px"))

    fx("flex_wrap_basic", "display: flex; flex-wrap: wrap; width: 200px; height: 200px; align-content: flex-start",
       *varied([80, 90, 40, 120, 30]))
    fx("flex_wrap_exact_fit_stays_on_line", "display: flex; flex-wrap: wrap; width: 200px; height: 200px; align-content: flex-start",
       *varied([100, 100, 50]))
    fx("flex_wrap_with_gap", "display: flex; flex-wrap: wrap; gap: 10px 20px; width: 200px; height: 200px; align-content: flex-start",
       *items(5, "width: 50px; height: 30px"))
    fx("flex_wrap_with_margins", "display: flex; flex-wrap: wrap; width: 200px; height: 200px; align-content: flex-start",
       *items(4, "width: 60px; height: 30px; margin: 5px 10px"))
    fx("flex_wrap_reverse", "display: flex; flex-wrap: wrap-reverse; width: 200px; height: 200px",
       *varied([80, 90, 40, 120, 30]))
    fx("flex_wrap_reverse_align_content_flex_start", "display: flex; flex-wrap: wrap-reverse; align-content: flex-start; width: 200px; height: 200px",
       *varied([80, 90, 40, 120, 30]))
    fx("flex_wrap_reverse_align_content_start", "display: flex; flex-wrap: wrap-reverse; align-content: start; width: 200px; height: 200px",
       *varied([80, 90, 40, 120, 30]))
    fx("flex_wrap_reverse_align_items_flex_start", "display: flex; flex-wrap: wrap-reverse; align-items: flex-start; align-content: flex-start; width: 200px; height: 200px",
       *varied([80, 90, 40, 120, 30]))
    fx("flex_wrap_column", "display: flex; flex-direction: column; flex-wrap: wrap; width: 200px; height: 100px; align-content: flex-start",
       *varied([30, 40, 50, 60, 70]))
    fx("flex_wrap_reverse_column", "display: flex; flex-direction: column; flex-wrap: wrap-reverse; width: 200px; height: 100px",
       *varied([30, 40, 50, 60, 70]))
    fx("flex_wrap_grow_per_line", "display: flex; flex-wrap: wrap; width: 200px; height: 200px; align-content: flex-start",
       d("width: 80px; height: 20px; flex-grow: 1"), d("width: 80px; height: 20px; flex-grow: 3"),
       d("width: 80px; height: 20px; flex-grow: 1"), d("width: 50px; height: 20px"))
    fx("flex_wrap_item_wider_than_container", "display: flex; flex-wrap: wrap; width: 100px; height: 200px; align-content: flex-start",
       d("width: 30px; height: 20px"), d("width: 150px; height: 20px"), d("width: 30px; height: 20px"))
    fx("flex_wrap_auto_height_container", "display: flex; flex-wrap: wrap; width: 200px",
       *varied([80, 90, 40, 120, 30]))
    fx("flex_wrap_row_reverse", "display: flex; flex-direction: row-reverse; flex-wrap: wrap; width: 200px; height: 200px; align-content: flex-start",
       *varied([80, 90, 40, 120, 30]))

    fx("flex_row_grow", "display: flex; width: 300px; height: 100px",
       d("flex-grow: 1; height: 20px"), d("flex-grow: 2; height: 20px"), d("width: 50px; height: 20px"))
    fx("flex_grow_three_in_hundred", "display: flex; width: 100px; height: 50px",
       *items(3, "flex-grow: 1"))
    fx("flex_grow_seven_in_hundred", "display: flex; width: 100px; height: 50px",
       *items(7, "flex-grow: 1"))
    fx("flex_grow_with_basis", "display: flex; width: 300px; height: 50px",
       d("flex: 1 1 50px"), d("flex: 2 1 20px"), d("flex: 0 0 40px"))
    fx("flex_grow_sum_below_one", "display: flex; width: 300px; height: 50px",
       d("flex-grow: 0.2; width: 50px"), d("flex-grow: 0.3; width: 50px"))
    fx("flex_grow_clamped_by_max_width", "display: flex; width: 300px; height: 50px",
       d("flex-grow: 1; max-width: 50px"), d("flex-grow: 1"), d("flex-grow: 2"))
    fx("flex_grow_with_min_width", "display: flex; width: 300px; height: 50px",
       d("flex-grow: 1; min-width: 200px"), d("flex-grow: 1"), d("flex-grow: 1"))
    fx("flex_grow_padding_and_border_items", "display: flex; width: 300px; height: 50px",
       d("flex: 1 1 0px; padding: 0 20px"), d("flex: 1 1 0px; border-width: 0 10px"), d("flex: 1 1 0px"))
    fx("flex_grow_column", "display: flex; flex-direction: column; width: 100px; height: 300px",
       d("flex-grow: 1"), d("flex-grow: 2; height: 30px"), d("height: 40px"))
    fx("flex_grow_with_gap", "display: flex; column-gap: 15px; width: 300px; height: 50px",
       *items(4, "flex-grow: 1"))
    fx("flex_grow_flex_one_shorthand", "display: flex; width: 300px; height: 50px",
       d("flex: 1; width: 100px"), d("flex: 1"), d("flex: auto; width: 60px"))

    fx("flex_row_shrink", "display: flex; width: 200px; height: 100px",
       d("width: 150px; flex-shrink: 1"), d("width: 150px; flex-shrink: 3"))
    fx("flex_shrink_weighted_by_basis", "display: flex; width: 200px; height: 50px",
       d("flex-basis: 200px"), d("flex-basis: 100px"))
    fx("flex_shrink_zero", "display: flex; width: 200px; height: 50px",
       d("width: 150px; flex-shrink: 0"), d("width: 150px"))
    fx("flex_shrink_clamped_by_min_width", "display: flex; width: 200px; height: 50px",
       d("width: 150px; min-width: 130px"), d("width: 150px"), d("width: 100px"))
    fx("flex_shrink_stops_at_padding_and_border", "display: flex; width: 100px; height: 50px",
       d("width: 100px; padding: 0 40px"), d("width: 100px; border-width: 0 30px"))
    fx("flex_shrink_to_content_min_size", "display: flex; width: 100px; height: 50px",
       d("width: 100px", d("width: 70px; height: 10px")), d("width: 100px"))
    fx("flex_shrink_column", "display: flex; flex-direction: column; width: 100px; height: 100px",
       d("height: 80px"), d("height: 80px; flex-shrink: 3"))
    fx("flex_shrink_sum_below_one", "display: flex; width: 100px; height: 50px",
       d("width: 100px; flex-shrink: 0.25"), d("width: 100px; flex-shrink: 0.25"))
    fx("flex_shrink_fractional_three_items", "display: flex; width: 100px; height: 50px",
       *items(3, "width: 50px"))

    fx("flex_basis_px_overrides_width", "display: flex; width: 300px; height: 50px",
       d("width: 200px; flex-basis: 50px"), d("flex-basis: 70px"))
    fx("flex_basis_percent", "display: flex; width: 300px; height: 50px",
       d("flex-basis: 25%"), d("flex-basis: 50%"))
    fx("flex_basis_auto_uses_width", "display: flex; width: 300px; height: 50px",
       d("flex-basis: auto; width: 80px"), d("flex-basis: auto; width: 40px; flex-grow: 1"))
    fx("flex_basis_zero_with_grow", "display: flex; width: 300px; height: 50px",
       d("flex: 1 1 0px; width: 200px"), d("flex: 1 1 0px"))
    fx("flex_basis_clamped_by_max_width", "display: flex; width: 300px; height: 50px",
       d("flex-basis: 200px; max-width: 80px"), d("flex-basis: 50px; min-width: 90px"))
    fx("flex_basis_content_size", "display: flex; width: 300px; height: 50px",
       d("", d("width: 60px; height: 10px")), d("padding: 0 5px", d("width: 30px; height: 10px")))
    fx("flex_basis_percent_column_definite_height", "display: flex; flex-direction: column; width: 100px; height: 200px",
       d("flex-basis: 25%"), d("flex-basis: 10%; flex-grow: 1"))
    fx("flex_basis_column_uses_height", "display: flex; flex-direction: column; width: 100px; height: 200px",
       d("height: 50px"), d("height: 200px; flex-basis: 40px"))

    fx("flex_auto_margin_pushes_right", "display: flex; width: 300px; height: 50px",
       d("width: 40px; height: 20px"), d("width: 40px; height: 20px; margin-left: auto"), d("width: 40px; height: 20px"))
    fx("flex_auto_margins_centre_item", "display: flex; width: 300px; height: 100px",
       d("width: 40px; height: 20px; margin: auto"))
    fx("flex_auto_margins_share_free_space", "display: flex; width: 300px; height: 50px",
       d("width: 40px; height: 20px; margin-right: auto"), d("width: 40px; height: 20px; margin: 0 auto"),
       d("width: 40px; height: 20px"))
    fx("flex_auto_margins_beat_justify_content", "display: flex; justify-content: center; width: 300px; height: 50px",
       d("width: 40px; height: 20px; margin-left: auto"), d("width: 40px; height: 20px"))
    fx("flex_auto_margin_cross_axis", "display: flex; width: 300px; height: 100px",
       d("width: 40px; height: 20px; margin-top: auto"), d("width: 40px; height: 20px; margin-bottom: auto"),
       d("width: 40px; height: 20px; margin: auto 0"), d("width: 40px; margin-top: auto"))
    fx("flex_auto_margin_column", "display: flex; flex-direction: column; width: 100px; height: 200px",
       d("height: 20px; margin-top: auto"), d("height: 20px; width: 30px; margin-left: auto"))
    fx("flex_auto_margins_ignored_when_overflowing", "display: flex; width: 100px; height: 50px",
       d("width: 80px; height: 20px; flex-shrink: 0; margin-left: auto"), d("width: 80px; height: 20px; flex-shrink: 0"))

    fx("flex_gap_row", "display: flex; column-gap: 12px; width: 300px; height: 50px",
       *varied([40, 50, 60]))
    fx("flex_gap_column", "display: flex; flex-direction: column; row-gap: 7px; width: 100px; height: 200px",
       *items(3, "height: 20px"))
    fx("flex_gap_percent", "display: flex; column-gap: 10%; width: 300px; height: 50px",
       *items(3, "width: 40px"))
    fx("flex_gap_with_space_between", "display: flex; justify-content: space-between; column-gap: 20px; width: 200px; height: 50px",
       *items(3, "width: 40px"))
    fx("flex_gap_shrinks_items", "display: flex; column-gap: 30px; width: 200px; height: 50px",
       *items(3, "width: 70px"))

    fx("flex_min_width_above_basis", "display: flex; width: 300px; height: 50px",
       d("flex-basis: 20px; min-width: 60px"), d("flex-basis: 20px"))
    fx("flex_max_width_below_basis", "display: flex; width: 300px; height: 50px",
       d("flex-basis: 150px; max-width: 60px"), d("flex-basis: 20px"))
    fx("flex_min_height_column_grow", "display: flex; flex-direction: column; width: 100px; height: 200px",
       d("flex-grow: 1; max-height: 50px"), d("flex-grow: 1; min-height: 120px"), d("flex-grow: 1"))
    fx("flex_percent_width_and_height_items", "display: flex; width: 300px; height: 100px",
       d("width: 50%; height: 50%"), d("width: 20%; height: 100%"))
    fx("flex_percent_padding_of_item", "display: flex; width: 300px; height: 100px",
       d("width: 100px; padding: 10%"))
    fx("flex_percent_height_in_stretched_item", "display: flex; width: 300px; height: 100px",
       d("width: 100px", d("height: 50%")), d("width: 100px; align-self: flex-start", d("height: 50%; width: 20px"), d("height: 30px")))
    fx("flex_percent_height_in_grown_column_item", "display: flex; flex-direction: column; width: 100px; height: 200px",
       d("flex-grow: 1", d("height: 50%")), d("height: 40px"))
    fx("flex_percent_height_in_content_sized_column_item", "display: flex; flex-direction: column; width: 100px; height: 200px",
       d("", d("height: 50%"), d("height: 40px")), d("height: 40px"))
    fx("flex_item_relative_offsets", "display: flex; width: 300px; height: 100px",
       d("width: 50px; height: 20px; left: 10px; top: 5px"), d("width: 50px; height: 20px; right: 10px; bottom: 5px"))

    fx("flex_nested_row_in_column", "display: flex; flex-direction: column; width: 300px; height: 200px",
       d("display: flex; height: 50px", d("flex-grow: 1"), d("width: 100px")),
       d("display: flex; flex-grow: 1; justify-content: flex-end", d("width: 50px"), d("width: 30px")))
    fx("flex_nested_column_in_row", "display: flex; width: 300px; height: 200px",
       d("display: flex; flex-direction: column; flex-grow: 1", d("flex-grow: 1"), d("height: 30px")),
       d("display: flex; flex-direction: column; width: 100px; justify-content: center", d("height: 40px")))
    fx("flex_nested_three_levels", "display: flex; width: 400px; height: 300px; padding: 10px",
       d("display: flex; flex-direction: column; flex-grow: 1; padding: 5px; gap: 5px",
         d("display: flex; flex-grow: 1; gap: 5px", d("flex-grow: 1"), d("flex-grow: 2")),
         d("display: flex; height: 50px", d("width: 25%"), d("flex-grow: 1; margin-left: 10px"))),
       d("width: 80px"))
    fx("flex_nested_intrinsic_width", "display: flex; width: 400px; height: 100px; align-items: flex-start",
       d("display: flex; padding: 5px", d("width: 40px; height: 20px"), d("width: 60px; height: 30px")),
       d("display: flex; flex-direction: column", d("width: 40px; height: 20px"), d("width: 60px; height: 30px")))
    fx("flex_block_children_inside_item", "display: flex; width: 300px; height: 100px",
       d("width: 120px", d("height: 20px"), d("height: 30px; margin: 0 10px")), d("flex-grow: 1"))
    fx("flex_column_auto_height_container", "display: flex; flex-direction: column; width: 100px",
       d("height: 20px"), d("height: 30px; margin: 5px 0"), d("padding: 10px"))
    fx("flex_root_intrinsic_size", "display: flex; padding: 4px; gap: 6px",
       d("width: 40px; height: 20px"), d("width: 60.5px; height: 30px"))
    fx("flex_root_intrinsic_size_column", "display: flex; flex-direction: column; gap: 6px",
       d("width: 40px; height: 20px"), d("width: 60.5px; height: 30px"))
    fx("flex_row_reverse_with_margins", "display: flex; flex-direction: row-reverse; width: 300px; height: 50px; padding-left: 20px",
       d("width: 40px; margin-left: 10px"), d("width: 40px; margin-right: 15px"))
    fx("flex_column_reverse_wrap_and_gap", "display: flex; flex-direction: column-reverse; flex-wrap: wrap; gap: 10px; width: 200px; height: 100px; align-content: flex-start",
       *items(4, "width: 40px; height: 30px"))
    flexible_lengths()
    overflow_alignment()


def flexible_lengths():
    """Free space is shared from the flex base sizes; only then are the violators frozen."""
    # Items that are containers themselves size their content apart from their own min/max.
    for kind in ("block", "flex", "grid"):
        fx(f"flex_grow_min_width_violated_{kind}_items", "display: flex; width: 100px; height: 50px",
           d(f"display: {kind}; flex-grow: 1; min-width: 60px"), d(f"display: {kind}; flex-grow: 1"))
        fx(f"flex_grow_min_width_never_violated_{kind}_items", "display: flex; width: 200px; height: 50px",
           d(f"display: {kind}; flex-grow: 1; min-width: 100px"), d(f"display: {kind}; flex-grow: 1"))
        fx(f"flex_grow_column_min_height_percent_{kind}_items", "display: flex; flex-direction: column; width: 100px; height: 200px",
           d(f"display: {kind}; flex-grow: 1; min-height: 60%", d("height: 10px")),
           d(f"display: {kind}; flex-grow: 2; min-height: 10%"))
        fx(f"flex_shrink_max_width_violated_{kind}_items", "display: flex; width: 100px; height: 50px",
           d(f"display: {kind}; flex: 0 1 150px; max-width: 40px"), d(f"display: {kind}; flex: 0 1 100px"))
        fx(f"flex_grow_max_height_column_{kind}_items", "display: flex; flex-direction: column; width: 100px; height: 200px",
           d(f"display: {kind}; flex-grow: 1; max-height: 30px", d("height: 50px")),
           d(f"display: {kind}; flex-grow: 1", d("height: 20px")))
    fx("flex_grow_min_height_auto_height_column", "display: flex; flex-direction: column; width: 100px",
       d("display: flex; flex-grow: 1; min-height: 40px", d("height: 10px")), d("display: flex; height: 20px"))
    fx("flex_grow_max_width_flex_item_content_wider", "display: flex; width: 300px; height: 50px",
       d("display: flex; flex-grow: 1; max-width: 80px", d("width: 150px; flex-shrink: 0")), d("display: flex; flex-grow: 1"))
    fx("flex_grow_min_width_above_content_base", "display: flex; width: 100px; height: 50px",
       d("flex-grow: 1; min-width: 60px", d("width: 30px; height: 10px")), d("flex-grow: 1"))
    fx("flex_grow_column_min_height_percent", "display: flex; flex-direction: column; width: 100px; height: 200px",
       d("flex-grow: 1; min-height: 60%"), d("flex-grow: 2; min-height: 10%"))
    fx("flex_grow_column_min_height_violated", "display: flex; flex-direction: column; width: 100px; height: 100px",
       d("flex-grow: 1; min-height: 60px"), d("flex-grow: 1"))
    fx("flex_grow_column_reverse_min_height", "display: flex; flex-direction: column-reverse; width: 100px; height: 150px",
       d("flex-grow: 1; min-height: 40px"), d("flex-grow: 3; min-height: 20px"), d("height: 10px"))
    fx("flex_grow_measured_min_width", "display: flex; width: 200px; height: 50px",
       m("flex-grow: 1; min-width: 120px", [30, 30]), m("flex-grow: 1", [20]))
    fx("flex_grow_max_width_and_min_width", "display: flex; width: 300px; height: 50px",
       d("flex-grow: 1; max-width: 40px"), d("flex-grow: 1; min-width: 150px"), d("flex-grow: 2"))
    fx("flex_shrink_max_width_violated", "display: flex; width: 100px; height: 50px",
       d("flex: 0 1 150px; max-width: 40px"), d("flex: 0 1 100px"))
    fx("flex_shrink_column_min_height_violated", "display: flex; flex-direction: column; width: 100px; height: 100px",
       d("flex: 0 1 100px; min-height: 70px"), d("flex: 0 1 100px"))
    fx("flex_grow_min_width_in_auto_width_column_item", "display: flex; flex-direction: column; width: 100px; height: 100px",
       d("display: flex", d("flex-grow: 1; min-width: 60px; height: 10px"), d("flex-grow: 1; height: 10px")))


def overflow_alignment():
    """Distributed alignment that overflows falls back: space-around and space-evenly to safe
    centre (the container's start edge, whatever the flex direction), the others to flex-start."""
    for direction in ("row-reverse", "column-reverse"):
        size = "width: 102px; height: 50px" if direction == "row-reverse" else "width: 50px; height: 102px"
        item = "width: 40px; height: 20px" if direction == "row-reverse" else "width: 20px; height: 40px"
        for justify in ("space-around", "space-evenly", "space-between", "center", "flex-start"):
            fx(f"flex_justify_{justify.replace('-', '_')}_overflowing_{direction.replace('-', '_')}",
               f"display: flex; flex-direction: {direction}; justify-content: {justify}; {size}",
               *items(3, f"{item}; flex-shrink: 0"))
    for align in ("space-around", "space-evenly"):
        fx(f"flex_wrap_align_content_{align.replace('-', '_')}_overflowing",
           f"display: flex; flex-wrap: wrap; align-content: {align}; width: 100px; height: 50px",
           *items(3, "width: 60px; height: 30px"))
        fx(f"flex_wrap_reverse_align_content_{align.replace('-', '_')}_overflowing",
           f"display: flex; flex-wrap: wrap-reverse; align-content: {align}; width: 100px; height: 50px",
           *items(3, "width: 60px; height: 30px"))
    fx("flex_wrap_row_reverse_space_around_line_overflowing",
       "display: flex; flex-direction: row-reverse; flex-wrap: wrap; justify-content: space-around; align-content: flex-start; width: 100px; height: 100px",
       d("width: 120px; height: 20px"), *items(2, "width: 30px; height: 20px"))
    fx("flex_column_wrap_reverse_align_content_space_evenly_overflowing",
       "display: flex; flex-direction: column; flex-wrap: wrap-reverse; align-content: space-evenly; width: 50px; height: 100px",
       *items(3, "width: 30px; height: 60px"))
    fx("flex_abs_static_position_space_around_overflowing",
       "display: flex; flex-direction: row-reverse; justify-content: space-around; width: 100px; height: 50px",
       d("position: absolute; width: 150px; height: 20px"))
    fx("grid_justify_content_space_around_overflowing",
       "display: grid; grid-template-columns: 80px 80px; justify-content: space-around; width: 100px; height: 50px",
       d(""), d(""))


# ---------------------------------------------------------------------------------------------
# Absolute positioning (the parent is the containing block: every div is position: relative)

def absolute():
    fx("abs_insets_all_edges", "width: 300px; height: 200px",
       d("position: absolute; top: 10px; right: 20px; bottom: 30px; left: 40px"))
    fx("abs_left_right_stretch_width", "width: 300px; height: 200px",
       d("position: absolute; left: 10px; right: 30px; top: 5px; height: 20px"))
    fx("abs_top_bottom_stretch_height", "width: 300px; height: 200px",
       d("position: absolute; top: 10px; bottom: 30px; left: 5px; width: 20px"))
    fx("abs_left_with_width", "width: 300px; height: 200px",
       d("position: absolute; left: 25px; top: 0; width: 50px; height: 20px"))
    fx("abs_right_with_width", "width: 300px; height: 200px",
       d("position: absolute; right: 25px; top: 0; width: 50px; height: 20px"))
    fx("abs_bottom_with_height", "width: 300px; height: 200px",
       d("position: absolute; bottom: 15px; left: 0; width: 50px; height: 20px"))
    fx("abs_right_bottom_only", "width: 300px; height: 200px",
       d("position: absolute; right: 0; bottom: 0; width: 30px; height: 30px"))
    fx("abs_overconstrained_left_and_top_win", "width: 300px; height: 200px",
       d("position: absolute; left: 10px; right: 10px; top: 10px; bottom: 10px; width: 50px; height: 40px"))
    fx("abs_percent_insets", "width: 300px; height: 200px",
       d("position: absolute; left: 10%; top: 25%; right: 50%; bottom: 5%"))
    fx("abs_percent_size", "width: 300px; height: 200px",
       d("position: absolute; left: 0; top: 0; width: 33%; height: 12.5%"))
    fx("abs_insets_from_padding_box", "width: 300px; height: 200px; padding: 20px; border-width: 5px 10px",
       d("position: absolute; left: 0; top: 0; width: 50%; height: 50%"),
       d("position: absolute; right: 0; bottom: 0; width: 30px; height: 30px"))
    fx("abs_auto_margins_centre", "width: 300px; height: 200px",
       d("position: absolute; left: 0; right: 0; top: 0; bottom: 0; width: 100px; height: 50px; margin: auto"))
    fx("abs_margins_with_insets", "width: 300px; height: 200px",
       d("position: absolute; left: 10px; right: 10px; top: 10px; height: 30px; margin: 5px 15px"))
    fx("abs_min_max_with_insets", "width: 300px; height: 200px",
       d("position: absolute; left: 10px; right: 10px; top: 0; height: 20px; max-width: 100px"),
       d("position: absolute; left: 100px; right: 100px; top: 50px; bottom: 120px; min-width: 150px; min-height: 60px"))
    fx("abs_negative_insets", "width: 300px; height: 200px",
       d("position: absolute; left: -20px; top: -10px; width: 50px; height: 50px"))
    fx("abs_auto_size_from_children", "width: 300px; height: 200px",
       d("position: absolute; left: 10px; top: 10px; padding: 5px", d("width: 60px; height: 20px"), d("width: 30px; height: 10px")))
    fx("abs_empty_auto_size_is_padding", "width: 300px; height: 200px",
       d("position: absolute; right: 10px; bottom: 10px; padding: 4px 6px; border-width: 1px"))
    fx("abs_does_not_affect_block_siblings", "width: 300px; height: 200px",
       d("height: 20px"), d("position: absolute; left: 0; top: 0; width: 100px; height: 100px"), d("height: 20px"))
    fx("abs_static_position_in_block", "width: 300px; height: 200px; padding: 10px",
       d("height: 30px"), d("position: absolute; width: 40px; height: 40px"))
    fx("abs_in_flex_not_a_flex_item", "display: flex; width: 300px; height: 100px; gap: 10px",
       d("flex-grow: 1"), d("position: absolute; left: 50px; top: 20px; width: 40px; height: 40px"), d("flex-grow: 1"))
    fx("abs_in_flex_static_position_justify_center", "display: flex; justify-content: center; align-items: center; width: 300px; height: 100px",
       d("position: absolute; width: 40px; height: 20px"))
    fx("abs_in_flex_static_position_flex_end", "display: flex; justify-content: flex-end; align-items: flex-end; width: 300px; height: 100px; padding: 10px",
       d("position: absolute; width: 40px; height: 20px"))
    fx("abs_in_flex_only_top_set", "display: flex; justify-content: flex-end; width: 300px; height: 100px",
       d("position: absolute; top: 5px; width: 40px; height: 20px"))
    fx("abs_in_flex_align_self_center", "display: flex; width: 300px; height: 100px",
       d("position: absolute; left: 0; width: 40px; height: 20px; align-self: center"))
    fx("abs_nested_containing_blocks", "width: 300px; height: 300px",
       d("position: absolute; left: 50px; top: 50px; width: 200px; height: 200px; padding: 10px",
         d("margin-top: 20px; height: 100px",
           d("position: absolute; right: 10px; bottom: 10px; width: 20px; height: 20px"))))
    fx("abs_aspect_ratio_from_width", "width: 300px; height: 200px",
       d("position: absolute; left: 0; top: 0; width: 80px; aspect-ratio: 2 / 1"))
    fx("abs_aspect_ratio_from_insets", "width: 300px; height: 200px",
       d("position: absolute; left: 10px; right: 190px; top: 0; aspect-ratio: 4 / 1"))
    fx("abs_aspect_ratio_from_height", "width: 300px; height: 200px",
       d("position: absolute; left: 0; bottom: 0; height: 50px; aspect-ratio: 3 / 2"))
    fx("abs_in_overflow_hidden_parent", "width: 300px; height: 200px",
       d("width: 100px; height: 100px; overflow: hidden",
         d("position: absolute; left: 50px; top: 50px; width: 100px; height: 100px")))
    fx("abs_in_grid_area", "display: grid; grid-template-columns: repeat(3, minmax(0, 1fr)); grid-template-rows: repeat(2, minmax(0, 1fr)); width: 300px; height: 200px",
       d("position: absolute; grid-column-start: 2; grid-row-start: 2; left: 10px; top: 10px; right: 10px; bottom: 10px"))
    fx("abs_in_grid_without_placement", "display: grid; grid-template-columns: repeat(3, minmax(0, 1fr)); width: 300px; height: 200px; padding: 10px",
       d("height: 20px"), d("position: absolute; right: 0; top: 0; width: 30px; height: 30px"))


# ---------------------------------------------------------------------------------------------
# Aspect ratio

def aspect():
    fx("aspect_width_gives_height", "width: 300px; height: 300px",
       d("width: 100px; aspect-ratio: 2 / 1"), d("height: 10px"))
    fx("aspect_height_gives_width", "width: 300px; height: 300px",
       d("height: 60px; aspect-ratio: 3 / 2"))
    fx("aspect_auto_width_block_fills", "width: 300px; height: 300px; padding: 0 50px",
       d("aspect-ratio: 4 / 1"))
    fx("aspect_ignored_when_both_sizes_set", "width: 300px; height: 300px",
       d("width: 100px; height: 20px; aspect-ratio: 1 / 1"))
    fx("aspect_fractional_16_9", "width: 300px; height: 300px",
       d("width: 100px; aspect-ratio: 16 / 9"))
    fx("aspect_percent_width", "width: 300px; height: 300px",
       d("width: 50%; aspect-ratio: 3 / 1"))
    fx("aspect_applies_to_border_box", "width: 300px; height: 300px",
       d("width: 100px; padding: 10px; border-width: 5px; aspect-ratio: 2 / 1"))
    fx("aspect_clamped_by_max_height", "width: 300px; height: 300px",
       d("width: 200px; max-height: 50px; aspect-ratio: 1 / 1"))
    fx("aspect_min_height_grows_width", "width: 300px; height: 300px; display: flex; align-items: flex-start",
       d("height: 20px; min-height: 40px; aspect-ratio: 2 / 1"))
    fx("aspect_flex_row_item_width_gives_height", "display: flex; align-items: flex-start; width: 300px; height: 200px",
       d("width: 60px; aspect-ratio: 2 / 1"), d("flex-grow: 1; aspect-ratio: 4 / 1"))
    fx("aspect_flex_row_stretch", "display: flex; width: 300px; height: 200px",
       d("width: 60px; aspect-ratio: 2 / 1"), d("width: 20px"))
    fx("aspect_flex_column_height_gives_width", "display: flex; flex-direction: column; align-items: flex-start; width: 300px; height: 200px",
       d("height: 50px; aspect-ratio: 2 / 1"), d("flex-basis: 30px; aspect-ratio: 1 / 1"))
    fx("aspect_flex_row_inside_column", "display: flex; flex-direction: column; width: 300px; height: 300px",
       d("display: flex", d("flex: 2; aspect-ratio: 1 / 1"), d("flex: 1", d("flex: 1; aspect-ratio: 1 / 1"))))
    fx("aspect_flex_row_inside_column_nested_flex", "display: flex; flex-direction: column; width: 300px; height: 300px",
       d("display: flex", d("flex: 2; aspect-ratio: 1 / 1"), d("display: flex; flex: 1", d("flex: 1; aspect-ratio: 1 / 1"))))
    # The automatic minimum of an item with a ratio is its stretched cross size transferred.
    fx("aspect_flex_row_min_from_stretched_height", "display: flex; width: 300px; height: 300px",
       d("flex: 2; aspect-ratio: 1 / 1"), d("display: flex; flex: 1", d("flex: 1; aspect-ratio: 1 / 1")))
    fx("aspect_flex_row_auto_height_nested", "display: flex; width: 300px",
       d("flex: 2; aspect-ratio: 1 / 1"), d("display: flex; flex: 1", d("flex: 1; aspect-ratio: 1 / 1")))
    # The flex-1 item is a column holding a flex-1 item with a ratio. The row's stretch gives
    # the column a definite height, which flexes the inner item, but a column's width counts
    # only what its items' own heights transfer: the inner item is as wide as its column.
    column = "display: flex; flex-direction: column"
    row = lambda style="display: flex": d(style, d("flex: 2; aspect-ratio: 1 / 1"),
                                           d(f"{column}; flex: 1", d("flex: 1; aspect-ratio: 1 / 1")))
    fx("aspect_flex_row_column_item", "display: flex; width: 300px; height: 300px",
       *row().children)
    fx("aspect_flex_row_inside_column_column_item", f"{column}; width: 300px; height: 300px", row())
    fx("aspect_flex_row_inside_column_column_item_wrapped", f"{column}; width: 300px; height: 300px",
       d("", row()))
    fx("aspect_flex_row_inside_column_column_item_flex_wrapper", f"{column}; width: 300px; height: 300px",
       d("display: flex; flex: 1", row("display: flex; flex: 1")))
    fx("aspect_flex_row_inside_column_column_item_scroll_wrapper", f"{column}; width: 300px; height: 300px",
       d("overflow: hidden; flex: 1", row()))
    fx("aspect_flex_row_inside_column_column_item_width_from_parent", "width: 300px; height: 300px",
       d(f"{column}; height: 300px", row()))
    fx("aspect_flex_row_inside_column_leaves", "display: flex; flex-direction: column; width: 300px; height: 300px",
       d("display: flex", d("flex: 2; aspect-ratio: 1 / 1"), d("flex: 1; aspect-ratio: 1 / 1")))
    fx("aspect_flex_row_min_content_wider_than_ratio", "display: flex; width: 100px; height: 20px",
       m("flex: 1; aspect-ratio: 1 / 1", [60, 30]), d("flex: 3"))
    fx("aspect_flex_column_stretched_width", "display: flex; flex-direction: column; width: 200px; height: 300px",
       d("aspect-ratio: 4 / 1"), d("height: 20px"))
    fx("aspect_grid_item", "display: grid; grid-template-columns: repeat(2, minmax(0, 1fr)); width: 200px; height: 300px; align-items: start",
       d("aspect-ratio: 1 / 1"), d("aspect-ratio: 2 / 1"))
    fx("aspect_root_from_width", "width: 120px; aspect-ratio: 3 / 1",
       d("height: 10px"))


# ---------------------------------------------------------------------------------------------
# Minimum, maximum and percentage sizes

def minmax():
    fx("minmax_min_width_above_width", "width: 300px; height: 200px",
       d("width: 50px; min-width: 80px; height: 20px"))
    fx("minmax_max_width_below_width", "width: 300px; height: 200px",
       d("width: 150px; max-width: 90px; height: 20px"))
    fx("minmax_min_beats_max", "width: 300px; height: 200px",
       d("min-width: 100px; max-width: 50px; min-height: 40px; max-height: 10px"))
    fx("minmax_percent_min_max", "width: 300px; height: 200px",
       d("width: 10%; min-width: 20%; height: 90%; max-height: 30%"))
    fx("minmax_root_clamped", "width: 500px; max-width: 200px; height: 10px; min-height: 50px",
       d("height: 10px"))
    fx("minmax_percent_min_height_of_auto_parent_is_ignored", "width: 300px; height: 200px",
       d("", d("min-height: 50%; height: 10px")))
    fx("minmax_percent_chain", "width: 400px; height: 400px",
       d("width: 50%; height: 50%", d("width: 50%; height: 50%", d("width: 50%; height: 50%"))))
    fx("minmax_percent_fractional", "width: 100px; height: 100px",
       d("width: 33.333%; height: 66.667%"))
    fx("minmax_flex_max_width_redistributes", "display: flex; width: 300px; height: 50px",
       d("flex-grow: 1; max-width: 40px"), d("flex-grow: 1; max-width: 70px"), d("flex-grow: 1"))
    fx("minmax_flex_min_width_takes_from_others", "display: flex; width: 300px; height: 50px",
       d("flex-grow: 1; min-width: 150px"), d("flex-grow: 3"))
    fx("minmax_flex_shrink_min_height_column", "display: flex; flex-direction: column; width: 100px; height: 100px",
       d("height: 80px; min-height: 70px"), d("height: 80px"))
    fx("minmax_flex_max_height_cross_axis", "display: flex; width: 300px; height: 100px",
       d("width: 50px; max-height: 40%"), d("width: 50px; min-height: 110%"))
    fx("minmax_flex_percent_basis_and_max", "display: flex; width: 400px; height: 50px",
       d("flex-basis: 50%; max-width: 30%"), d("flex-basis: 10%; min-width: 25%"), d("flex-grow: 1"))
    fx("minmax_percent_in_flex_auto_height_column", "display: flex; flex-direction: column; width: 200px",
       d("height: 50%; width: 50%"), d("height: 20px"))
    fx("minmax_abs_percent_min_max", "width: 300px; height: 200px",
       d("position: absolute; left: 0; right: 0; top: 0; bottom: 0; max-width: 50%; max-height: 25%"))
    fx("minmax_max_width_on_auto_margins_flex", "display: flex; width: 300px; height: 50px",
       d("flex-grow: 1; max-width: 100px; margin: 0 auto"))
    fx("minmax_min_size_larger_than_container", "width: 100px; height: 100px",
       d("min-width: 150px; min-height: 150px"))
    fx("minmax_zero_max_size", "width: 100px; height: 100px",
       d("width: 50px; height: 50px; max-width: 0px; max-height: 0px"), d("height: 10px"))


# ---------------------------------------------------------------------------------------------
# Measured leaves (text-like content sized by the words it holds)

SENTENCE = [30, 40, 30, 50, 20, 60, 25]
SHORT = [20, 35.5, 15]


def measure():
    fx("measure_block_wraps", "width: 100px; height: 200px",
       m("", [30, 40, 30, 50, 20]))
    fx("measure_block_single_word_wider_than_box", "width: 100px; height: 200px",
       m("", [40, 130, 30, 20]))
    fx("measure_block_exact_fit_one_line", "width: 100px; height: 200px",
       m("", [25, 25, 50]))
    fx("measure_block_padding_narrows_lines", "width: 120px; height: 200px",
       m("padding: 10px 15px; border-width: 2px", SENTENCE, 12))
    fx("measure_block_explicit_width", "width: 300px; height: 200px",
       m("width: 90px", SENTENCE), m("width: 50%", SENTENCE, 15))
    fx("measure_block_explicit_height", "width: 100px; height: 200px",
       m("height: 15px", SENTENCE), m("", SHORT))
    fx("measure_block_max_width", "width: 300px; height: 200px",
       m("max-width: 110px", SENTENCE))
    fx("measure_block_min_height", "width: 300px; height: 200px",
       m("min-height: 30px", SHORT), m("", SHORT))
    fx("measure_block_line_heights", "width: 80px; height: 200px",
       m("", [30, 30, 30], 17.5), m("", [50, 50], 8))
    fx("measure_block_auto_height_parent", "width: 100px",
       m("", SENTENCE), m("margin-top: 5px", SHORT, 14))
    fx("measure_flex_row_max_content", "display: flex; align-items: flex-start; width: 300px; height: 100px",
       m("", [30, 40.5]), m("", [20, 20, 20]))
    fx("measure_flex_row_shrinks_and_wraps", "display: flex; align-items: flex-start; width: 150px; height: 100px",
       m("", SENTENCE), m("", SHORT))
    fx("measure_flex_row_stretch_to_tallest", "display: flex; width: 150px; height: 100px",
       m("", SENTENCE), m("", SHORT))
    fx("measure_flex_row_auto_height_container", "display: flex; width: 150px",
       m("", SENTENCE), m("", SHORT), d("width: 20px"))
    fx("measure_flex_row_min_content_floor", "display: flex; align-items: flex-start; width: 60px; height: 100px",
       m("", [50, 20, 20]), m("", [45, 10]))
    fx("measure_flex_row_grow_basis_zero", "display: flex; align-items: flex-start; width: 200px; height: 100px",
       m("flex: 1 1 0px", SENTENCE), m("flex: 1 1 0px", SHORT))
    fx("measure_flex_row_with_fixed_sibling", "display: flex; align-items: flex-start; width: 200px; height: 100px",
       d("width: 100px; height: 10px"), m("flex-grow: 1", SENTENCE))
    fx("measure_flex_row_gap_and_padding", "display: flex; align-items: flex-start; gap: 10px; padding: 10px; width: 220px; height: 100px",
       m("padding: 5px", SENTENCE), m("", SHORT))
    fx("measure_flex_column_stretched_width", "display: flex; flex-direction: column; width: 90px; height: 200px",
       m("", SENTENCE), m("", SHORT))
    fx("measure_flex_column_align_start", "display: flex; flex-direction: column; align-items: flex-start; width: 90px; height: 200px",
       m("", SENTENCE), m("", SHORT))
    fx("measure_flex_column_align_center", "display: flex; flex-direction: column; align-items: center; width: 300px; height: 200px",
       m("", SENTENCE), m("", SHORT))
    fx("measure_flex_column_grow", "display: flex; flex-direction: column; width: 90px; height: 200px",
       m("flex-grow: 1", SENTENCE), m("", SHORT))
    fx("measure_flex_wrap_items", "display: flex; flex-wrap: wrap; align-content: flex-start; width: 150px; height: 200px",
       m("", [40, 30]), m("", [50, 20]), m("", [60]), m("", SENTENCE))
    fx("measure_flex_wrap_column", "display: flex; flex-direction: column; flex-wrap: wrap; align-content: flex-start; width: 200px; height: 50px",
       m("", [40, 30]), m("", [50, 20]), m("", [60], 20), m("", [30, 30]))
    fx("measure_flex_min_width_overrides_min_content", "display: flex; align-items: flex-start; width: 60px; height: 100px",
       m("min-width: 0px", [50, 20]), m("", [45]))
    fx("measure_root_max_content", "",
       m("", SENTENCE))
    fx("measure_root_flex_max_content", "display: flex; gap: 5px",
       m("", SENTENCE), m("", SHORT, 20))
    fx("measure_root_column_widest_child", "display: flex; flex-direction: column",
       m("", SENTENCE), m("", SHORT, 20))
    fx("measure_root_max_width_wraps", "max-width: 100px",
       m("", SENTENCE))
    fx("measure_root_wraps_at_viewport_width", "",
       m("", [150] * 10, 12))
    fx("measure_abs_shrink_to_fit_narrow_parent", "width: 300px; height: 200px",
       d("width: 90px; height: 100px",
         m("position: absolute; left: 0; top: 0", SENTENCE)))
    fx("measure_abs_shrink_to_fit_wide_parent", "width: 300px; height: 200px",
       m("position: absolute; right: 10px; top: 0", SENTENCE))
    fx("measure_abs_between_insets", "width: 300px; height: 200px",
       m("position: absolute; left: 100px; right: 110px; top: 0", SENTENCE))
    fx("measure_nested_flex_intrinsic", "display: flex; align-items: flex-start; width: 400px; height: 200px",
       d("display: flex; padding: 5px", m("", SHORT), m("", [25, 25])),
       d("display: flex; flex-direction: column; padding: 5px", m("", SENTENCE), m("", SHORT)))
    fx("measure_nested_flex_shrinks_inner_leaves", "display: flex; align-items: flex-start; width: 150px; height: 200px",
       d("display: flex; flex-grow: 1; gap: 5px", m("", SENTENCE), m("", SENTENCE)),
       d("width: 30px; height: 30px"))
    fx("measure_nested_column_min_content_floor", "display: flex; align-items: flex-start; width: 50px; height: 200px",
       d("display: flex; flex-direction: column", m("", [30, 60]), m("", [20, 20])), d("width: 40px; height: 10px"))
    fx("measure_block_in_flex_item", "display: flex; width: 200px; height: 200px",
       d("width: 80px", m("", SENTENCE), m("", SHORT)), d("flex-grow: 1", m("", SENTENCE)))
    fx("measure_leaf_with_aspect_ratio", "width: 100px; height: 200px",
       m("aspect-ratio: 4 / 1", SHORT))


# ---------------------------------------------------------------------------------------------
# Overflow: a scroll container's automatic minimum size is 0, other boxes keep their content's

def overflow():
    for value in ("visible", "hidden", "scroll", "clip"):
        fx(f"overflow_{value}_flex_item_min_size", "display: flex; width: 100px; height: 50px",
           d(f"overflow: {value}", d("width: 80px; height: 10px")), d("width: 80px"))
    fx("overflow_hidden_column_item_min_size", "display: flex; flex-direction: column; width: 100px; height: 100px",
       d("overflow: hidden", d("height: 80px")), d("height: 80px"))
    fx("overflow_visible_column_item_min_size", "display: flex; flex-direction: column; width: 100px; height: 100px",
       d("", d("height: 80px")), d("height: 80px"))
    fx("overflow_scroll_both_axes_mixed", "display: flex; width: 100px; height: 50px",
       d("overflow-x: hidden; overflow-y: scroll", d("width: 80px; height: 10px")), d("width: 80px"))
    fx("overflow_hidden_measured_leaf_shrinks_below_min_content", "display: flex; align-items: flex-start; width: 60px; height: 100px",
       m("overflow: hidden", [50, 20]), m("", [45]))
    fx("overflow_hidden_grow_basis_zero_ignores_content", "display: flex; width: 200px; height: 50px",
       d("flex: 1 1 0px; overflow: hidden", d("width: 180px; height: 10px")), d("flex: 1 1 0px"))
    fx("overflow_visible_grow_basis_zero_keeps_content", "display: flex; width: 200px; height: 50px",
       d("flex: 1 1 0px", d("width: 180px; height: 10px")), d("flex: 1 1 0px"))
    fx("overflow_hidden_block_size_ignores_children", "width: 200px; height: 200px",
       d("height: 50px; overflow: hidden", d("height: 120px; width: 300px")), d("height: 20px"))
    fx("overflow_scroll_auto_height_fits_children", "width: 200px; height: 200px",
       d("overflow: scroll", d("height: 30px"), d("height: 40px")))
    fx("overflow_scroll_takes_no_scrollbar_space", "width: 200px; height: 100px",
       d("overflow: scroll; height: 50px", d("height: 200px")))
    fx("overflow_hidden_grid_item_in_min_content_track", "display: grid; grid-template-columns: repeat(2, minmax(min-content, 1fr)); width: 100px; height: 50px",
       d("overflow: hidden", d("width: 90px; height: 10px")), d("", d("width: 40px; height: 10px")))
    fx("overflow_hidden_nested_flex_leaves", "display: flex; width: 150px; height: 100px; align-items: flex-start",
       d("display: flex; overflow: hidden; flex-grow: 1", m("", SENTENCE), m("", SENTENCE)),
       d("width: 50px; height: 20px"))


# ---------------------------------------------------------------------------------------------
# display: none

def display_none():
    fx("display_none_in_block_stack", "width: 200px; height: 200px",
       d("height: 20px"), d("display: none; height: 30px; margin: 10px"), d("height: 20px"))
    fx("display_none_in_flex_takes_no_gap", "display: flex; column-gap: 10px; width: 200px; height: 50px",
       d("flex-grow: 1"), d("display: none; flex-grow: 1"), d("flex-grow: 1"))
    fx("display_none_children_have_no_boxes", "width: 200px; height: 200px",
       d("display: none; padding: 10px", d("height: 20px", d("height: 10px")), m("", SHORT)), d("height: 20px"))
    fx("display_none_in_grid_takes_no_cell", "display: grid; grid-template-columns: repeat(3, minmax(0, 1fr)); width: 300px; height: 100px",
       d("height: 20px"), d("display: none"), d("height: 20px"), d("height: 20px"))
    fx("display_none_absolute", "width: 200px; height: 200px",
       d("display: none; position: absolute; left: 10px; top: 10px; width: 20px; height: 20px"))
    fx("display_none_flex_container_with_wrap", "display: flex; flex-wrap: wrap; width: 100px; height: 100px; align-content: flex-start",
       d("width: 60px; height: 20px"), d("display: none; width: 60px; height: 20px"), d("width: 30px; height: 20px"))


# ---------------------------------------------------------------------------------------------
# Grid: equal tracks of three kinds, line/span/auto placement, implicit auto rows

def fr(n):
    return f"repeat({n}, minmax(0, 1fr))"


def min_fr(n):
    return f"repeat({n}, minmax(min-content, 1fr))"


def max_content(n):
    return f"repeat({n}, minmax(0, max-content))"


def grid():
    fx("grid_repeat_zero_fr", f"display: grid; grid-template-columns: {fr(3)}; width: 100px; height: 100px",
       *items(5, "height: 20px"))
    fx("grid_zero_fr_seven_columns", f"display: grid; grid-template-columns: {fr(7)}; width: 100px; height: 30px",
       *items(7, ""))
    fx("grid_zero_fr_rows_definite_height", f"display: grid; grid-template-rows: {fr(3)}; width: 100px; height: 100px",
       *items(3, ""))
    fx("grid_zero_fr_rows_and_columns", f"display: grid; grid-template-columns: {fr(2)}; grid-template-rows: {fr(2)}; width: 200px; height: 100px",
       *items(4, ""))
    fx("grid_zero_fr_columns_shrink_below_content", f"display: grid; grid-template-columns: {fr(3)}; width: 90px; height: 50px",
       d("", d("width: 200px; height: 10px")), d(""), m("", SENTENCE))
    fx("grid_zero_fr_rows_auto_height_container", f"display: grid; grid-template-rows: {fr(2)}; width: 100px",
       d("height: 20px"), d("height: 50px"))
    fx("grid_min_content_fr_columns", f"display: grid; grid-template-columns: {min_fr(3)}; width: 300px; height: 100px",
       m("", SENTENCE), m("", SHORT), d(""))
    fx("grid_min_content_fr_overflowing_content", f"display: grid; grid-template-columns: {min_fr(3)}; width: 100px; height: 100px",
       m("", [80, 20]), d(""), d(""))
    fx("grid_min_content_fr_rows", f"display: grid; grid-template-rows: {min_fr(2)}; width: 60px; height: 100px",
       m("", SENTENCE), d(""))
    fx("grid_max_content_columns", f"display: grid; grid-template-columns: {max_content(3)}; width: 300px; height: 100px",
       m("", [30, 40]), m("", SHORT), d("", d("width: 25px; height: 10px")))
    fx("grid_max_content_columns_shrink_when_too_wide", f"display: grid; grid-template-columns: {max_content(3)}; width: 100px; height: 100px",
       m("", [30, 40]), m("", [50, 20]), d("", d("width: 25px; height: 10px")))
    fx("grid_max_content_columns_justify_center", f"display: grid; grid-template-columns: {max_content(2)}; justify-content: center; width: 300px; height: 100px",
       m("", [30, 40]), m("", SHORT))
    fx("grid_max_content_columns_justify_space_between", f"display: grid; grid-template-columns: {max_content(3)}; justify-content: space-between; width: 300px; height: 100px",
       m("", [30, 40]), m("", SHORT), m("", [10]))
    fx("grid_max_content_rows", f"display: grid; grid-template-rows: {max_content(2)}; width: 100px; height: 200px",
       m("", SENTENCE), m("", SHORT))
    fx("grid_root_intrinsic_max_content", f"display: grid; grid-template-columns: {max_content(2)}",
       m("", [30, 40]), m("", SHORT), m("", [10]))
    fx("grid_root_intrinsic_zero_fr", f"display: grid; grid-template-columns: {fr(3)}",
       d("width: 40px; height: 20px"), d("width: 10px; height: 10px"), d("height: 5px"))

    fx("grid_column_line_placement", f"display: grid; grid-template-columns: {fr(4)}; width: 400px; height: 100px",
       d("grid-column-start: 2; grid-column-end: 4"), d("grid-column-start: 4"))
    fx("grid_column_span", f"display: grid; grid-template-columns: {fr(4)}; width: 400px; height: 100px",
       d("grid-column: span 3"), d(""), d("grid-column: span 2"), d(""))
    fx("grid_row_span", f"display: grid; grid-template-columns: {fr(2)}; grid-template-rows: {fr(3)}; width: 200px; height: 300px",
       d("grid-row: span 2"), d(""), d(""), d(""))
    fx("grid_negative_line", f"display: grid; grid-template-columns: {fr(3)}; grid-template-rows: {fr(2)}; width: 300px; height: 200px",
       d("grid-column-start: 1; grid-column-end: -1"), d("grid-column-start: -2; grid-row-start: 2"))
    fx("grid_start_with_span_end", f"display: grid; grid-template-columns: {fr(4)}; width: 400px; height: 100px",
       d("grid-column-start: 2; grid-column-end: span 2"), d(""))
    fx("grid_end_line_only", f"display: grid; grid-template-columns: {fr(4)}; width: 400px; height: 100px",
       d("grid-column-end: 3"), d("grid-column-end: 5"))
    fx("grid_row_and_column_lines", f"display: grid; grid-template-columns: {fr(3)}; grid-template-rows: {fr(3)}; width: 300px; height: 300px",
       d("grid-row: 2 / 4; grid-column: 2 / 4"), d("grid-row-start: 1; grid-column-start: 3"), d(""))
    fx("grid_auto_placement_skips_occupied_cells", f"display: grid; grid-template-columns: {fr(3)}; width: 300px; height: 200px",
       d("grid-column-start: 2; grid-row-start: 1"), d(""), d(""), d(""), d(""))
    fx("grid_auto_span_wraps_to_next_row", f"display: grid; grid-template-columns: {fr(3)}; width: 300px; height: 200px",
       d(""), d(""), d("grid-column: span 2"), d(""))
    fx("grid_span_wider_than_template_adds_columns", f"display: grid; grid-template-columns: {fr(2)}; width: 200px; height: 100px",
       d("grid-column: span 3; height: 20px"), d("height: 20px"))
    fx("grid_line_beyond_template_adds_column", f"display: grid; grid-template-columns: {fr(2)}; width: 200px; height: 100px",
       d("grid-column-start: 4", d("width: 30px; height: 10px")), d(""))
    fx("grid_implicit_rows_auto_height", f"display: grid; grid-template-columns: {fr(2)}; width: 200px",
       d("height: 20px"), d("height: 35px"), d("height: 10px"))
    fx("grid_implicit_row_by_line", f"display: grid; grid-template-columns: {fr(2)}; grid-template-rows: {fr(2)}; width: 200px; height: 200px",
       d("grid-row-start: 4; height: 20px"), d(""))
    fx("grid_implicit_rows_stretch_in_definite_height", f"display: grid; grid-template-columns: {fr(2)}; width: 200px; height: 200px",
       d("height: 20px"), d(""), d(""))

    fx("grid_gap_columns_and_rows", f"display: grid; grid-template-columns: {fr(3)}; grid-template-rows: {fr(2)}; column-gap: 10px; row-gap: 20px; width: 300px; height: 200px",
       *items(6, ""))
    fx("grid_gap_percent", f"display: grid; grid-template-columns: {fr(3)}; column-gap: 5%; width: 300px; height: 100px",
       *items(3, ""))
    fx("grid_gap_with_span", f"display: grid; grid-template-columns: {fr(3)}; gap: 10px; width: 320px; height: 100px",
       d("grid-column: span 2"), d(""), d(""))
    fx("grid_padding_and_border", f"display: grid; grid-template-columns: {fr(2)}; width: 200px; height: 100px; padding: 10px 20px; border-width: 5px",
       *items(3, ""))
    fx("grid_item_margins", f"display: grid; grid-template-columns: {fr(2)}; width: 200px; height: 100px",
       d("margin: 5px 10px"), d("margin-left: auto; width: 40px; height: 20px"), d("margin: auto; width: 40px; height: 20px"))
    fx("grid_item_percent_size_of_area", f"display: grid; grid-template-columns: {fr(2)}; grid-template-rows: {fr(2)}; width: 200px; height: 100px",
       d("width: 50%; height: 50%"), d("grid-row: span 2; height: 25%"))

    for align in ("start", "end", "center", "stretch"):
        fx(f"grid_align_items_{align}", f"display: grid; grid-template-columns: {fr(2)}; align-items: {align}; width: 200px; height: 100px",
           d("height: 20px"), d(""), m("", SENTENCE))
    fx("grid_align_self", f"display: grid; grid-template-columns: {fr(4)}; width: 400px; height: 100px",
       d("height: 20px; align-self: end"), d("height: 20px; align-self: center"), d("align-self: start"), d("height: 20px; align-self: stretch"))
    for align in ("center", "end", "space-between", "space-evenly"):
        fx(f"grid_align_content_{align.replace('-', '_')}", f"display: grid; grid-template-columns: {fr(2)}; align-content: {align}; width: 200px; height: 200px",
           d("height: 20px"), d("height: 30px"), d("height: 10px"))
    fx("grid_justify_content_end_max_content", f"display: grid; grid-template-columns: {max_content(2)}; justify-content: end; width: 200px; height: 50px",
       d("", d("width: 30px; height: 10px")), d("", d("width: 50px; height: 10px")))

    fx("grid_in_flex_item", f"display: flex; width: 300px; height: 100px",
       d(f"display: grid; grid-template-columns: {fr(2)}; flex-grow: 1", d(""), d("")), d("width: 100px"))
    fx("grid_flex_items_inside_cells", f"display: grid; grid-template-columns: {fr(2)}; width: 200px; height: 100px",
       d("display: flex; justify-content: center; align-items: center", d("width: 20px; height: 20px")),
       d("display: flex; flex-direction: column", d("flex-grow: 1"), d("height: 10px")))
    fx("grid_span_across_min_content_tracks", f"display: grid; grid-template-columns: {min_fr(3)}; width: 100px; height: 100px",
       m("grid-column: span 2", [130]), m("", [20]), d(""), d(""))
    fx("grid_span_across_max_content_tracks", f"display: grid; grid-template-columns: {max_content(3)}; width: 300px; height: 100px",
       m("", [30]), m("grid-column: span 2", [40, 60]), m("", [50]), d(""), m("", [20]))
    fx("grid_min_content_track_nested_flex", f"display: grid; grid-template-columns: {min_fr(2)}; width: 60px; height: 100px",
       d("display: flex; gap: 4px", m("", [30, 20]), m("", [25])), m("", SHORT))
    fx("grid_mixed_kinds_rows_and_columns", f"display: grid; grid-template-columns: {min_fr(2)}; grid-template-rows: {max_content(2)}; width: 120px; height: 150px",
       m("", SENTENCE), m("", SHORT), d(""), m("", [70]))
