/*
 * Draws frames of a headless window and checks which state each element finds, then checks the ids
 * that such state is filed under. State is keyed by a unique id together with a type; a frame that
 * reads a key carries its state on, and a frame that does not loses it. `Frames::draw` runs one
 * frame and `bump` makes one counting access inside it, so a test reads as a list of frames and
 * the counts found in them. The later tests cover the text, equality and hash of ids, and the
 * wrapper that pushes an id around its child's steps.
 */
#include <gtest/gtest.h>

#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "davi/app/app.h"
#include "davi/components/stateful_element.h"
#include "davi/window/element_id.h"

namespace davi::window::tests {
// Named (not anonymous) so that stop messages carry a stable type name.
struct Clicks {
  int count = 0;
};
}  // namespace davi::window::tests

namespace davi::window {
namespace {

using app::App;
using app::testing::Headless;
using tests::Clicks;

ElementId name(const char* text) { return ElementId::name(xstd::SharedString::from_static(text)); }

// Runs `frame` as the window's drawing for each frame in turn.
struct Frames {
  Headless h;
  WindowHandle handle;
  Frames() {
    handle = h.app.update([](App& app) { return app.attach_window(app::type_id<Clicks>(), nullptr); });
  }
  // Each call draws exactly one frame. The window is looked up by id inside the update, so no
  // window pointer is kept between frames.
  void draw(std::function<void(Window&)> frame) {
    h.app.update([&](App& app) {
      Window* w = app.window(handle.id);
      w->set_root_draw([&](Window& w, App&) { frame(w); });
      w->draw(app).clear();
      // The drawing set above refers to `frame`, which dies when this call returns. An empty
      // drawing takes its place so that a later draw cannot call through the dead reference.
      w->set_root_draw([](Window&, App&) {});
    });
  }
};

// Bumps the state under `id`, answering what it found.
std::optional<int> bump(Window& w, const UniqueElementId& id) {
  // The first half of the returned pair goes back to the caller and the second is stored. With
  // nothing stored, the caller gets none and 1 is kept; the next access gets 1 and 2 is kept.
  return w.with_element_state<Clicks>(id, [](std::optional<Clicks> previous, Window&) {
    std::optional<int> seen = previous ? std::optional<int>(previous->count) : std::nullopt;
    Clicks next{previous ? previous->count + 1 : 1};
    return std::pair{seen, next};
  });
}

TEST(ElementState, StateSurvivesOnlyWhileItsElementIsAccessedEveryFrame) {
  // Per frame: whether the element is drawn, and what it finds.
  struct Row {
    bool drawn;
    std::optional<int> found;
  };
  // Frame 0 finds none and stores 1, frame 1 finds 1 and stores 2. Frame 2 skips the element, so
  // the 2 is dropped and frame 3 starts from none again. The `found` of the skipped row is not
  // compared.
  const Row rows[] = {{true, std::nullopt}, {true, 1}, {false, {}}, {true, std::nullopt}};
  Frames f;
  const UniqueElementId id({name("button")});
  int frame = 0;
  for (const Row& row : rows) {
    f.draw([&](Window& w) {
      if (row.drawn) {
        EXPECT_EQ(bump(w, id), row.found) << "frame " << frame;
      }
    });
    ++frame;
  }
}

TEST(ElementState, SecondAccessInOneFrameSeesTheFirstsStateAndTypesAreIndependent) {
  Frames f;
  const UniqueElementId id({name("list")});
  f.draw([&](Window& w) {
    EXPECT_EQ(bump(w, id), std::nullopt);
    EXPECT_EQ(bump(w, id), 1);
    // The same id with another state type is a separate entry, so the Clicks stored just above
    // must not show up here.
    auto other = w.with_element_state<std::string>(id, [](std::optional<std::string> previous, Window&) {
      return std::pair{previous.has_value(), std::string("text")};
    });
    EXPECT_FALSE(other);
  });
}

TEST(ElementState, NestedAccessOfItsOwnKeyStartsFromNoneAndTheOuterStateWins) {
  Frames f;
  const UniqueElementId id({name("self")});
  f.draw([&](Window& w) {
    // While this callback runs its state is taken out, so the nested `bump` finds none and stores
    // 1. The outer 10 is stored after the callback returns and replaces that 1.
    w.with_element_state<Clicks>(id, [&](std::optional<Clicks>, Window& w) {
      EXPECT_EQ(bump(w, id), std::nullopt);  // the outer box is outside both maps
      return std::pair{0, Clicks{10}};
    });
  });
  // Finding 1 here would mean that the nested access had overwritten the outer one.
  f.draw([&](Window& w) { EXPECT_EQ(bump(w, id), 10); });
}

TEST(ElementState, OptionalFormWithoutAnIdNeverStoresAnything) {
  Frames f;
  // The second frame would be the one to meet the Clicks{1} returned in the first, had it been
  // kept.
  for (int frame = 0; frame < 2; ++frame) {
    f.draw([&](Window& w) {
      // Starts as true so that the check below also fails when the callback is not run at all.
      bool got_state = true;
      // The outer optional says whether there was an id to look under, the inner one whether a
      // state was found there. Without an id the outer one is empty.
      w.with_optional_element_state<Clicks>(std::nullopt, [&](std::optional<std::optional<Clicks>> previous, Window&) {
        got_state = previous.has_value();
        return std::pair{0, std::optional<Clicks>(Clicks{1})};
      });
      EXPECT_FALSE(got_state);
    });
  }
}

TEST(ElementStateDeathTest, BrokenAccessesStopWithTheirMessages) {
  const UniqueElementId id({name("x")});
  EXPECT_DEATH(
      {
        Frames f;
        f.draw([&](Window& w) {
          // With an id given, the callback must hand back a state to store; an empty optional
          // stops the program.
          w.with_optional_element_state<Clicks>(id, [](std::optional<std::optional<Clicks>>, Window&) {
            return std::pair{0, std::optional<Clicks>()};
          });
        });
      },
      "element_state should be present when element_id is provided");
  // A box stored without a state, and a box of another type under the key: neither is made by
  // the window itself, so the test plants them.
  const auto plant_and_read = [&](std::unique_ptr<ElementStateBox> box) {
    // Built inside the lambda, so the window belongs to the child process that is expected to die.
    Frames f;
    f.draw([&](Window& w) {
      // The key names Clicks whatever the box holds, so the `bump` that follows finds the planted
      // box.
      w.next_frame().element_states.emplace(ElementStateKey{id, app::type_id<Clicks>()},
                                            std::move(box));
      (void)bump(w, id);
    });
  };
  // A box without a state looks just like one whose state is in use further up the stack, hence
  // the message about reentrancy.
  EXPECT_DEATH(plant_and_read(std::make_unique<TypedElementStateBox<Clicks>>()),
               "reentrant call to with_element_state for the same state type and element id");
  // The box holds an int under a key for Clicks. The expected text is a regular expression, so its
  // parentheses are escaped.
  EXPECT_DEATH(plant_and_read(std::make_unique<TypedElementStateBox<int>>()),
               "called `Result::unwrap\\(\\)` on an `Err` value: invalid element state type for "
               "id, requested \"davi::window::tests::Clicks\"");
}

TEST(ElementId, UniqueIdsFollowTheIdStackAndPrintTheirPath) {
  Frames f;
  f.draw([&](Window& w) {
    w.push_element_id(ElementId::integer(1));
    std::vector<std::string> children;
    for (const char* child : {"a", "b"}) {
      w.push_element_id(name(child));
      // The path is turned into text while the child's id is still on the stack; after the pop it
      // would end at Integer(1).
      children.push_back(to_string(w.unique_element_id()));
      w.pop_element_id();
      // An element without an id between siblings adds nothing to the path.
    }
    w.pop_element_id();
    EXPECT_EQ(children, (std::vector<std::string>{"UniqueElementId([Integer(1), Name(\"a\")])",
                                                  "UniqueElementId([Integer(1), Name(\"b\")])"}));
  });
}

TEST(ElementId, TextFormsAndEqualityPerKind) {
  struct Case {
    ElementId id;
    const char* text;
  };
  ElementId::Uuid uuid{0x67, 0xe5, 0x50, 0x44, 0x10, 0xb1, 0x42, 0x6f,
                       0x92, 0x47, 0xbb, 0x68, 0x0e, 0x5f, 0xe0, 0xc8};
  const Case cases[] = {
      {ElementId::view(app::EntityId{1, 1}), "View(EntityId(1v1))"},
      {ElementId::integer(42), "Integer(42)"},
      {name("a"), "Name(\"a\")"},
      {ElementId::uuid(uuid), "Uuid(67e55044-10b1-426f-9247-bb680e5fe0c8)"},
      {ElementId::focus_handle(FocusId{2, 1}), "FocusHandle(FocusId(2v1))"},
      {ElementId::named_integer(xstd::SharedString::from_static("row"), 3), "NamedInteger(\"row\", 3)"},
      {ElementId::path("/tmp/x"), "Path(\"/tmp/x\")"},
      {ElementId::code_location({"a.cpp", 3, 5}),
       "CodeLocation(Location { file: \"a.cpp\", line: 3, column: 5 })"},
      {ElementId::named_child(name("a"), xstd::SharedString::from_static("b")),
       "NamedChild(Name(\"a\"), \"b\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_string(c.id), c.text);
    EXPECT_EQ(c.id, c.id);
  }
  // Names compare by text, whether static or counted; kinds never compare equal.
  EXPECT_EQ(name("a"), ElementId::name(xstd::SharedString::copy_of("a")));
  // Equal ids have to hash alike, or a hashed lookup with one would miss an entry stored under the
  // other.
  EXPECT_EQ(name("a").hash(), ElementId::name(xstd::SharedString::copy_of("a")).hash());
  EXPECT_NE(ElementId::integer(1), ElementId::named_integer(xstd::SharedString::from_static(""), 1));
  // Paths compare by element, so equal paths spelled apart must hash alike.
  EXPECT_EQ(ElementId::path("a//b"), ElementId::path("a/b"));
  EXPECT_EQ(ElementId::path("a//b").hash(), ElementId::path("a/b").hash());
}

// What a component's constructor does with the place its caller passes by default.
ElementId made_at(std::source_location where = std::source_location::current()) {
  // A default argument is evaluated at the call, so `where` holds the caller's line and not a line
  // of this function.
  return ElementId::code_location(where);
}

TEST(ElementId, CodeLocationNamesTheCallersPlace) {
  // Each `__LINE__ - 1` below must directly follow the call it measures; a line put between the
  // two makes the expected number wrong.
  const ElementId given = made_at();
  const std::uint32_t given_line = __LINE__ - 1;
  const ElementId bare = ElementId::code_location();
  const std::uint32_t bare_line = __LINE__ - 1;
  const std::string file = std::source_location::current().file_name();
  for (const auto& [id, line] : {std::pair{given, given_line}, std::pair{bare, bare_line}}) {
    SCOPED_TRACE(line);
    EXPECT_NE(to_string(id).find("file: \"" + file + "\", line: " + std::to_string(line) + ","), std::string::npos)
        << to_string(id);
  }
  EXPECT_NE(given, bare);
}

// Records the id path it sees in each step. The vector is borrowed and must outlive the element.
struct ProbeChild {
  std::vector<std::string>* seen;
  int prepaint(Window& w, App&) {
    seen->push_back(to_string(w.unique_element_id()));
    return 0;
  }
  void paint(Window& w, App&) { seen->push_back(to_string(w.unique_element_id())); }
};

// Counts its paints in the element state under its own unique id.
struct BumpChild {
  std::vector<std::optional<int>>* found;
  int prepaint(Window&, App&) { return 0; }
  void paint(Window& w, App&) { found->push_back(bump(w, w.unique_element_id())); }
};

TEST(StatefulElement, ChildStepsRunUnderTheWrappersNameAndTwinsShareState) {
  Frames f;
  std::vector<std::string> seen;
  std::vector<std::optional<int>> found;
  f.h.app.update([&](App& app) {
    Window& w = *app.window(f.handle.id);
    // Stands in for a parent element, so the paths below have two parts.
    w.push_element_id(ElementId::integer(7));
    components::StatefulElement<ProbeChild> element(ProbeChild{&seen}, "card");
    element.prepaint(w, app);
    element.paint(w, app);
    // The wrapper must pop what it pushed in both steps; only the parent's id is left.
    EXPECT_EQ(w.element_id_stack().size(), 1u);
    // Two wrappers with one id under one parent reach one state.
    components::StatefulElement<BumpChild> first(BumpChild{&found}, "card");
    components::StatefulElement<BumpChild> twin(BumpChild{&found}, "card");
    // `first` finds none and stores 1. `twin` then resolves to the same path and finds that 1, as
    // both paint within one frame.
    first.paint(w, app);
    twin.paint(w, app);
    EXPECT_EQ(w.element_id_stack().size(), 1u);
    w.pop_element_id();
  });
  // One entry comes from prepaint and one from paint, both with the same path.
  EXPECT_EQ(seen, (std::vector<std::string>(2, "UniqueElementId([Integer(7), Name(\"card\")])")));
  EXPECT_EQ(found, (std::vector<std::optional<int>>{std::nullopt, 1}));
}

}  // namespace
}  // namespace davi::window
