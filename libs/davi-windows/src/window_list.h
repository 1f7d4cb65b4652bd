#pragma once
// The platform's list of open application windows. Windows add themselves on the main thread when
// opened; the platform window removes them when told they were destroyed. Other threads read it.

#include "win32.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace davi_windows {

class WindowList {
 public:
  void add(HWND hwnd) {
    std::unique_lock lock(mutex_);
    handles_.push_back(hwnd);
  }
  // False when the window was not listed.
  bool remove(HWND hwnd) {
    std::unique_lock lock(mutex_);
    const auto it = std::find(handles_.begin(), handles_.end(), hwnd);
    if (it == handles_.end()) return false;
    handles_.erase(it);  // the others keep their order
    return true;
  }
  bool contains(HWND hwnd) const {
    std::shared_lock lock(mutex_);
    return std::find(handles_.begin(), handles_.end(), hwnd) != handles_.end();
  }
  std::vector<HWND> snapshot() const {
    std::shared_lock lock(mutex_);
    return handles_;
  }
  // Into a buffer kept by the caller, so a steady reader does not allocate.
  void copy_into(std::vector<HWND>& out) const {
    std::shared_lock lock(mutex_);
    out.assign(handles_.begin(), handles_.end());
  }

 private:
  mutable std::shared_mutex mutex_;
  std::vector<HWND> handles_;
};

}  // namespace davi_windows
