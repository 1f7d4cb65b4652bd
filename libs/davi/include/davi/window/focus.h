#pragma once
// Focus: counted handles on the entries of the App's focus map, and each frame's tab order.
//
//   FocusMap        a generational slot map of entries {live-handle count, tab index, tab stop}
//                   behind a reader-writer lock. Slot 0 is never used; a live slot's generation
//                   is odd, so generation 0 can mean "no focus" and a released id never matches.
//   FocusHandle     one counted handle. Copying takes another count (the copy reads the tab
//                   fields from the entry), destruction gives it back; the entry itself is
//                   released by the App after the first effect flush that finds it uncounted,
//                   and every window focused on it loses its focus then.
//   WeakFocusHandle an id plus a weak reference to the map; upgrade() while the id is live.
//   TabStopMap      the focusable elements one frame painted, ordered for Tab and Shift-Tab:
//                   by path (the tab indices of the open tab groups, then the handle's own),
//                   compared element by element, a prefix first; then by insertion.
//
// Counts change under the shared lock with atomic operations, so handles may be copied and
// dropped on any thread; creating entries, changing tab fields and releasing take the exclusive
// lock. TabStopMap is main-thread only.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "davi/window/element_id.h"

namespace davi::window {

class Window;

struct FocusIdHash {
  std::size_t operator()(FocusId id) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{id.index} << 32) | id.generation);
  }
};

class FocusMap {
 public:
  // The largest slot count; one more slot stops the program.
  static constexpr std::uint64_t kMaxSlots = 4294967295ull;

  FocusMap();
  FocusMap(const FocusMap&) = delete;
  FocusMap& operator=(const FocusMap&) = delete;

  // A new entry with one count, tab index 0, not a tab stop.
  FocusId insert();
  // Adds one count when the id is live and its count is not zero.
  bool try_retain(FocusId id) const;
  // Gives one count back; false when the slot no longer holds the id.
  bool release_one(FocusId id) const;
  bool is_live(FocusId id) const;
  // The entry's tab fields, when the id is live.
  std::optional<std::pair<std::int64_t, bool>> tab_fields(FocusId id) const;
  void set_tab_index(FocusId id, std::int64_t index);
  void set_tab_stop(FocusId id, bool tab_stop);
  // Releases every entry without handles; answers their ids.
  std::vector<FocusId> release_unreferenced();
  std::size_t len() const;

 private:
  struct Slot {
    std::uint32_t generation = 0;
    bool occupied = false;
    mutable std::atomic<std::int64_t> ref_count{0};
    std::int64_t tab_index = 0;
    bool tab_stop = false;
  };
  const Slot* find(FocusId id) const;  // under a lock
  Slot* find(FocusId id) {
    return const_cast<Slot*>(static_cast<const FocusMap*>(this)->find(id));
  }

  mutable std::shared_mutex lock_;
  std::deque<Slot> slots_;  // a deque: growing never moves an atomic
  std::vector<std::uint32_t> free_;
  std::size_t len_ = 0;
};

class WeakFocusHandle;

class FocusHandle {
 public:
  // A handle on a fresh entry of `map`.
  static FocusHandle create(std::shared_ptr<FocusMap> map);
  // A handle on `id` when it is still live.
  static std::optional<FocusHandle> upgrade(FocusId id, const std::weak_ptr<FocusMap>& map);

  FocusHandle(const FocusHandle& other);
  FocusHandle& operator=(const FocusHandle& other);
  FocusHandle(FocusHandle&& other) noexcept = default;
  FocusHandle& operator=(FocusHandle&& other) noexcept;
  ~FocusHandle();

  FocusId id() const { return id_; }
  std::int64_t tab_index() const { return tab_index_; }
  bool is_tab_stop() const { return tab_stop_; }
  // Stored in the handle and, while the id is live, in its entry.
  void set_tab_index(std::int64_t index);
  void set_tab_stop(bool tab_stop);
  FocusHandle&& tab_index(std::int64_t index) && {
    set_tab_index(index);
    return std::move(*this);
  }
  FocusHandle&& tab_stop(bool tab_stop) && {
    set_tab_stop(tab_stop);
    return std::move(*this);
  }
  WeakFocusHandle downgrade() const;

  // The window's focus is this handle's id.
  bool is_focused(const Window& window) const;
  // The focused element is this one or lies inside it (in the last drawn frame).
  bool contains_focused(const Window& window) const;
  // This element is focused or lies inside the focused one.
  bool within_focused(const Window& window) const;

  friend bool operator==(const FocusHandle& a, const FocusHandle& b) { return a.id_ == b.id_; }

 private:
  FocusHandle(FocusId id, std::shared_ptr<FocusMap> map, std::int64_t tab_index, bool tab_stop)
      : id_(id), map_(std::move(map)), tab_index_(tab_index), tab_stop_(tab_stop) {}
  void drop();

  FocusId id_;
  std::shared_ptr<FocusMap> map_;  // null only in a moved-from handle
  std::int64_t tab_index_ = 0;
  bool tab_stop_ = false;
};

class WeakFocusHandle {
 public:
  WeakFocusHandle(FocusId id, std::weak_ptr<FocusMap> map) : id_(id), map_(std::move(map)) {}
  FocusId id() const { return id_; }
  std::optional<FocusHandle> upgrade() const { return FocusHandle::upgrade(id_, map_); }

 private:
  FocusId id_;
  std::weak_ptr<FocusMap> map_;
};

// [Tab order]

struct TabStopNode {
  std::vector<std::int64_t> path;  // open tab groups' indices, outermost first, then the handle's
  std::uint64_t index = 0;         // position of the insertion in the history
  bool tab_stop = false;
};

// Path element by element (a prefix first), then insertion order.
struct TabStopOrder {
  bool operator()(const TabStopNode& a, const TabStopNode& b) const;
};

class TabStopMap {
 public:
  struct Insert {
    FocusHandle handle;
  };
  struct Group {
    std::int64_t tab_index = 0;
  };
  struct GroupEnd {};
  using Operation = std::variant<Insert, Group, GroupEnd>;

  // Registers a painted focusable element; a second insertion of an id replaces its node.
  void insert(const FocusHandle& handle);
  // Handles inserted until the matching end_group sort under `tab_index` first.
  void begin_group(std::int64_t tab_index);
  void end_group();
  // Applies recorded operations again (a cached view's reused paint range).
  void replay(const Operation& operation);

  std::optional<TabStopNode> node(FocusId id) const;
  // The nearest tab stop after (before) `node`, without wrapping.
  std::optional<TabStopNode> next(const TabStopNode& node) const;
  std::optional<TabStopNode> prev(const TabStopNode& node) const;
  std::optional<TabStopNode> first() const;
  std::optional<TabStopNode> last() const;
  // The handle an Insert at `index` of the history recorded; none for group entries.
  std::optional<FocusHandle> handle_at(std::size_t index) const;

  const std::vector<Operation>& history() const { return history_; }
  bool empty() const { return count_ == 0; }
  void clear();

 private:
  // Kept across frames: a frame's insertions reuse the entries (and their paths' storage) of
  // the frames before, so painting focusable elements allocates nothing once the lists have
  // grown. Both index lists stay sorted while the map is built (each insertion finds its place
  // by binary search), so no query ever sorts.
  struct Entry {
    FocusId id;
    TabStopNode node;
  };
  // The first position in order_ whose node does not sort before `node`.
  std::vector<std::size_t>::const_iterator order_position(const TabStopNode& node) const;

  std::vector<Operation> history_;
  std::vector<Entry> entries_;  // the first count_ are this frame's, in insertion order
  std::size_t count_ = 0;
  std::vector<std::size_t> by_id_;  // the latest entry of each id, by id
  std::vector<std::size_t> order_;  // the latest entry of each id, in tab order
  std::vector<std::int64_t> current_path_;
};

}  // namespace davi::window
