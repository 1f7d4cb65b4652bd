#pragma once
// HistoryManager: the undo and redo stacks of one editor, generic over its entry type, with
// time-based grouping: pushes made within `group_interval` of the previous push share a group
// number, and undo and redo take a whole group at a time.
//
// Contract
// - push: reads the clock; when the clock has not gone backwards since the previous push and
//   either there is no interval or more time than the interval has passed, the group number
//   goes up by one (a gap exactly equal to the interval keeps the group). The oldest entry is
//   dropped when the undo stack is full. The redo stack is left alone: a new edit after an undo
//   keeps the undone groups redoable at their recorded positions.
// - undo / redo: take the newest entry off their stack and, while an entry of its group remains
//   anywhere on that stack, the newest remaining one too; the taken list (newest first) goes
//   onto the other stack in reverse, so the newest entry ends on top again. Empty stack: an
//   empty list and no change.
// - `ignore`: while set, pushes are dropped (the editor sets it while it applies what undo or
//   redo returned, so replaying edits records nothing).
// - The clock is injected: tests drive it by hand. Single-threaded.

#include <algorithm>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace xstd_history::history_manager {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;
using Clock = std::function<Instant()>;

inline constexpr std::chrono::seconds kDefaultGroupInterval{1};
inline constexpr std::size_t kDefaultMaxEntries = 1000;

// An entry carries the group number the history gives it.
template <typename E>
concept HistoryEntry = std::copyable<E> && requires(E entry) {
  { entry.group } -> std::convertible_to<std::uint64_t>;
  entry.group = std::uint64_t{};
};

template <HistoryEntry Entry>
class HistoryManager {
 public:
  // `last_edit_at` starts at the clock's current instant.
  explicit HistoryManager(Clock clock = [] { return std::chrono::steady_clock::now(); })
      : clock_(std::move(clock)), last_edit_at(clock_()) {}

  void push(Entry entry) {
    if (ignore) return;
    // Group: a new one after a long enough pause (never when the clock went backwards).
    const Instant now = clock_();
    if (now >= last_edit_at && (!group_interval || now - last_edit_at > *group_interval)) ++group_id;
    // The next pause is measured from this push.
    last_edit_at = now;
    // Store: a history of no entries keeps nothing; a full one drops its oldest.
    if (max_entries == 0) return;
    while (undo_stack.size() >= max_entries) undo_stack.pop_front();
    entry.group = group_id;
    undo_stack.push_back(std::move(entry));
  }

  // The newest group of the undo stack, newest entry first, now on the redo stack.
  std::vector<Entry> undo() { return take_group(undo_stack, redo_stack); }
  // The newest group of the redo stack, newest entry first, now on the undo stack.
  std::vector<Entry> redo() { return take_group(redo_stack, undo_stack); }

  Instant now() const { return clock_(); }

 private:
  Clock clock_;

  static std::vector<Entry> take_group(std::deque<Entry>& from, std::deque<Entry>& to) {
    std::vector<Entry> taken;
    if (from.empty()) return taken;
    const std::uint64_t group = from.back().group;
    const auto in_group = [&](const Entry& entry) { return entry.group == group; };
    do {
      taken.push_back(std::move(from.back()));
      from.pop_back();
    } while (!from.empty() && std::any_of(from.begin(), from.end(), in_group));
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) to.push_back(*it);
    return taken;
  }

 public:
  std::deque<Entry> undo_stack;  // newest last
  std::deque<Entry> redo_stack;  // newest last
  Instant last_edit_at;
  std::optional<Duration> group_interval = std::chrono::duration_cast<Duration>(kDefaultGroupInterval);
  std::uint64_t group_id = 0;
  std::size_t max_entries = kDefaultMaxEntries;
  bool ignore = false;
};

}  // namespace xstd_history::history_manager

namespace xstd_history {
using history_manager::HistoryManager;
}  // namespace xstd_history
