/*
 * Drives the OLE drop target by calling its IDropTarget methods directly, with no real drag.
 * FakeData plays the dragged object and FakeWindow records the events that come out, while a real
 * popup window supplies the screen-to-client conversion. The fixture builds window and target for
 * each test and releases the target before it destroys the window. Expected positions are client
 * coordinates divided by the window's scale factor.
 */
#include "services/drop_target.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/com_support.h"
#include "xlog/capture_logger.h"

namespace davi_windows::services {
namespace {

using davi::platform::FileDropEvent;

class FakeWindow final : public DropTargetWindow {
 public:
  explicit FakeWindow(HWND hwnd) : hwnd_(hwnd) {}
  HWND hwnd() const override { return hwnd_; }
  // A scale other than 1 makes a forgotten conversion from physical to logical pixels show up.
  float scale_factor() const override { return 1.5f; }
  IDropTargetHelper* drag_images() const override { return nullptr; }
  void deliver(FileDropEvent event) override { events.push_back(std::move(event)); }
  std::vector<FileDropEvent> events;

 private:
  HWND hwnd_;
};

// A data object holding a CF_HDROP of `names` (NUL-separated, as the shell lays them out), or
// only text when there are none.
class FakeData final : public IDataObject {
 public:
  explicit FakeData(std::wstring names) : names_(std::move(names)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
      *out = this;
      // No reference is added, as the counts below are constants.
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The object lives on the test's stack, so its count never reaches zero and nothing deletes it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    // With no names even CF_HDROP is refused, which is how a drag of text looks to the target.
    return !names_.empty() && format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    // The extra character stays zero from GMEM_ZEROINIT and closes the list; each name in `names_`
    // brings its own NUL.
    const std::size_t size = sizeof(DROPFILES) + (names_.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* block = static_cast<std::uint8_t*>(GlobalLock(memory));
    auto* header = reinterpret_cast<DROPFILES*>(block);
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(block + sizeof(DROPFILES), names_.data(), names_.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    // Null means the receiver of the medium frees the memory itself, through ReleaseStgMedium.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 private:
  std::wstring names_;
};

class DropTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A borderless window whose client origin is the screen point (100, 100).
    hwnd_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 100, 100, 400, 400, nullptr, nullptr,
                            nullptr, nullptr);
    if (hwnd_ == nullptr) {
      // The skip leaves SetUp before a target exists, which is why TearDown checks both handles
      // for null.
      GTEST_SKIP() << "no window can be made without a display";
    }
    window_ = std::make_shared<FakeWindow>(hwnd_);
    target_ = make_drop_target(window_);
  }
  void TearDown() override {
    if (target_ != nullptr) {
      // The test's reference must be the last one: a count above zero would mean something still
      // holds the target.
      EXPECT_EQ(target_->Release(), 0u);
    }
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  }
  HWND hwnd_ = nullptr;
  std::shared_ptr<FakeWindow> window_;
  IDropTarget* target_ = nullptr;
};

TEST_F(DropTargetTest, FilesEnterWithTheirPathsAndDropAtTheLogicalPosition) {
  // A lone surrogate has no UTF-8 form. That name is left out and logged once, and the names on
  // either side of it still arrive.
  const wchar_t unpaired = 0xD800;
  const std::wstring names = std::wstring(L"C:\\one.txt") + L'\0' + L"C:\\bad" + unpaired + L'\0' +
                             L"D:\\three words.md" + L'\0';
  FakeData data(names);
  xlog::CaptureLogger* log = xlog::capture_logger();
  xlog::set_max_level(xlog::LevelFilter::error);
  log->take();
  // Starting from another effect shows that DragEnter really wrote the copy.
  DWORD effect = DROPEFFECT_MOVE;
  EXPECT_EQ(target_->DragEnter(&data, 0, POINTL{250, 400}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(target_->Drop(&data, 0, POINTL{250, 400}, &effect), S_OK);

  using davi::geometry::px;
  // The client origin is (100, 100) and the scale 1.5, so (250, 400) becomes (150, 300) and then
  // (100, 200).
  const davi::geometry::Point<davi::geometry::Pixels> at{px(100), px(200)};
  ASSERT_EQ(window_->events.size(), 2u);
  EXPECT_EQ(window_->events[0],
            (FileDropEvent{FileDropEvent::Entered{
                at, davi::platform::ExternalPaths({L"C:\\one.txt", L"D:\\three words.md"})}}));
  EXPECT_EQ(window_->events[1], (FileDropEvent{FileDropEvent::Submit{at}}));
  const auto records = log->take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message.rfind("dragged file name is not UTF-16: ", 0), 0u);
}

TEST_F(DropTargetTest, TextIsRefusedOnEntryButMovesStillReport) {
  FakeData text(L"");
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(target_->DragEnter(&text, 0, POINTL{100, 100}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(target_->DragOver(0, POINTL{130, 160}, &effect), S_OK);
  // Moves answer copy even after an entry that was refused.
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(target_->DragLeave(), S_OK);
  // A null data object is an error and delivers no event, so the count below stays at two.
  EXPECT_EQ(target_->DragEnter(nullptr, 0, POINTL{0, 0}, &effect), E_POINTER);

  using davi::geometry::px;
  ASSERT_EQ(window_->events.size(), 2u);
  // The refused entry delivered nothing, so the move comes first: (30, 60) from the origin,
  // divided by 1.5, is (20, 40).
  EXPECT_EQ(window_->events[0], (FileDropEvent{FileDropEvent::Pending{{px(20), px(40)}}}));
  EXPECT_EQ(window_->events[1], (FileDropEvent{FileDropEvent::Exited{}}));
}

TEST_F(DropTargetTest, AnswersAWorkingIInspectable) {
  testing::expect_working_inspectable(target_, {IID_IDropTarget, IID_IAgileObject});
}

}  // namespace
}  // namespace davi_windows::services
