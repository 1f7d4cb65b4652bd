#pragma once
// Files dragged onto a window: an OLE drop target that turns the drag into file-drop input
// events for the window and lets the shell draw the usual drag image.

#include <memory>

#include "davi/platform/input.h"
#include "win32.h"
// After windows.h, which it relies on.
#include <shobjidl.h>

namespace davi_windows::services {

// What the drop target needs of its window; held strongly by the target.
class DropTargetWindow {
 public:
  virtual ~DropTargetWindow() = default;
  virtual HWND hwnd() const = 0;
  virtual float scale_factor() const = 0;
  // The platform's drag-image service; may be null.
  virtual IDropTargetHelper* drag_images() const = 0;
  // Hands the event to the window's input callback, when one is installed.
  virtual void deliver(davi::platform::FileDropEvent event) = 0;
};

// A new drop target with one reference, for RegisterDragDrop; the last Release frees it and its
// reference on the window.
IDropTarget* make_drop_target(std::shared_ptr<DropTargetWindow> window);

}  // namespace davi_windows::services
