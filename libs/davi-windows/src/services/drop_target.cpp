/*
 * Turns OLE drag callbacks into file-drop events for a window. Entering reads the path list and
 * sends it, moving and dropping send only a position, and leaving sends an exit, so the receiver
 * must keep the paths from the entering event. The callbacks also pass the drag on to the shell's
 * image helper if the window has one. The object is reference-counted and holds its window
 * strongly until the last Release.
 */
#include "services/drop_target.h"

#include <atomic>

#include "com_inspectable.h"
#include "services/clipboard.h"
#include "services/win_util.h"
#include "logs.h"
#include "xlog/log.h"

namespace davi_windows::services {

namespace {


using davi::platform::FileDropEvent;

// Does nothing on success codes. Drag images are decoration, so their failures are logged here and
// do not change what the callbacks answer.
void log_failure(const char* what, HRESULT hr) {
  if (FAILED(hr)) kWindowLog.error("{}", hresult_error(what, hr).message());
}

// Both bases derive from IUnknown, so the object contains two such pointers. QueryInterface must
// therefore cast to a specific base, and always to the same one for IUnknown.
class DropTarget final : public IDropTarget, public IInspectable {
 public:
  explicit DropTarget(std::shared_ptr<DropTargetWindow> window) : window_(std::move(window)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // IAgileObject: the object may be called from any apartment as it is. IUnknown is always
    // the IDropTarget pointer: the object's identity.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget) ||
        IsEqualIID(iid, IID_IAgileObject)) {
      *out = static_cast<IDropTarget*>(this);
    } else if (IsEqualIID(iid, __uuidof(IInspectable))) {
      *out = static_cast<IInspectable*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // The pointer handed out carries its own reference, which the caller has to release.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the member is gone once the object has deleted itself.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
    return answer_iids({IID_IDropTarget, IID_IAgileObject}, count, iids);
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
    return answer_no_class_name(name);
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
    return answer_base_trust(level);
  }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
    if (data == nullptr || effect == nullptr) return E_POINTER;
    // Asks for the shell's file list as a global memory block. QueryGetData only tests whether the
    // source offers it; other content gets DROPEFFECT_NONE and no event.
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    if (data->QueryGetData(&format) == S_OK) {
      *effect = DROPEFFECT_COPY;
      STGMEDIUM medium{};
      if (const HRESULT hr = data->GetData(&format, &medium); FAILED(hr)) {
        log_failure("reading dropped files", hr);
        return S_OK;
      }
      if (medium.hGlobal == nullptr) {
        ReleaseStgMedium(&medium);
        return S_OK;
      }
      davi::platform::ExternalPaths paths = read_drop_paths(static_cast<HDROP>(medium.hGlobal));
      // The medium owns the memory behind the drop handle, so it is released only after the paths
      // have been copied out. The early exit for a null handle releases it as well.
      ReleaseStgMedium(&medium);
      window_->deliver(FileDropEvent{FileDropEvent::Entered{position(point), std::move(paths)}});
    } else {
      *effect = DROPEFFECT_NONE;
    }
    if (IDropTargetHelper* images = window_->drag_images()) {
      POINT screen{point.x, point.y};
      log_failure("drag image", images->DragEnter(window_->hwnd(), data, &screen, *effect));
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) override {
    if (effect != nullptr) *effect = DROPEFFECT_COPY;
    if (IDropTargetHelper* images = window_->drag_images()) {
      POINT screen{point.x, point.y};
      log_failure("drag image", images->DragOver(&screen, DROPEFFECT_COPY));
    }
    window_->deliver(FileDropEvent{FileDropEvent::Pending{position(point)}});
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragLeave() override {
    if (IDropTargetHelper* images = window_->drag_images())
      log_failure("drag image", images->DragLeave());
    window_->deliver(FileDropEvent{FileDropEvent::Exited{}});
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
    if (data == nullptr) return E_POINTER;
    if (effect != nullptr) *effect = DROPEFFECT_COPY;
    if (IDropTargetHelper* images = window_->drag_images()) {
      POINT screen{point.x, point.y};
      log_failure("drag image", images->Drop(data, &screen, DROPEFFECT_COPY));
    }
    // The paths travelled with the entering event.
    window_->deliver(FileDropEvent{FileDropEvent::Submit{position(point)}});
    return S_OK;
  }

 private:
  // Private, so that the object can be destroyed only through Release and cannot be placed on the
  // stack.
  ~DropTarget() = default;

  // Converts physical screen pixels to the window's logical pixels. With the client area starting
  // at x = 200 and a scale of 1.5, a screen x of 500 gives 300 in the client area and 200 as the
  // result.
  davi::geometry::Point<davi::geometry::Pixels> position(POINTL screen) const {
    POINT client{screen.x, screen.y};
    if (!ScreenToClient(window_->hwnd(), &client)) {
      kWindowLog.error("{}", win32_error("ScreenToClient").message());
      // If the conversion fails, the screen position stands in for the client position, so the
      // event is still delivered.
      client = POINT{screen.x, screen.y};
    }
    const float scale = window_->scale_factor();
    return {davi::geometry::px(static_cast<float>(client.x) / scale), davi::geometry::px(static_cast<float>(client.y) / scale)};
  }

  // Starts at 1: the reference that make_drop_target hands to its caller.
  std::atomic<ULONG> references_{1};
  std::shared_ptr<DropTargetWindow> window_;
};

}  // namespace

IDropTarget* make_drop_target(std::shared_ptr<DropTargetWindow> window) {
  return new DropTarget(std::move(window));
}

}  // namespace davi_windows::services
