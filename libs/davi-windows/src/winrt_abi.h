#pragma once
// The Windows Runtime interfaces the platform calls, declared by their published layouts (the
// SDK headers of this toolchain do not compile as C++): the methods after IInspectable's, in
// their order, up to the last one used.
//
// Keep them out of anonymous namespaces: there, with no implementation in sight, GCC binds their
// calls to the pure-virtual stub and the call aborts (scripts/check-pure-calls guards this).

#include "win32.h"

#include <inspectable.h>

#include <cstdint>

namespace davi_windows::winrt {

// Windows.Foundation.TimeSpan.
struct TimeSpan {
  std::int64_t duration;  // 100-nanosecond ticks
};

// Windows.System.Threading.WorkItemHandler and TimerElapsedHandler: one Invoke taking the
// finished action or the timer, only released here, so taken as IUnknown.
struct IRunHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IUnknown* source) = 0;
};

struct IThreadPoolStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE RunAsync(IRunHandler* handler, IUnknown** action) = 0;
  virtual HRESULT STDMETHODCALLTYPE RunWithPriorityAsync(IRunHandler* handler, int priority, IUnknown** action) = 0;
};

struct IThreadPoolTimerStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreatePeriodicTimer(IRunHandler* handler, TimeSpan period, IUnknown** timer) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTimer(IRunHandler* handler, TimeSpan delay, IUnknown** timer) = 0;
};

inline constexpr GUID kIidThreadPoolStatics = {
    0xb6bf67dd, 0x84bd, 0x44f8, {0xac, 0x1c, 0x93, 0xeb, 0xcb, 0x9d, 0xba, 0x91}};
inline constexpr GUID kIidThreadPoolTimerStatics = {
    0x1a8a9d02, 0xe482, 0x461b, {0xb8, 0xc7, 0x8e, 0xfa, 0xd1, 0xcc, 0xe5, 0x90}};
inline constexpr GUID kIidWorkItemHandler = {
    0x1d1a8b8b, 0xfa66, 0x414f, {0x9c, 0xbd, 0xb6, 0x5f, 0xc9, 0x9d, 0x17, 0xfa}};
inline constexpr GUID kIidTimerElapsedHandler = {
    0xfaaea667, 0xfbeb, 0x49cb, {0xad, 0xb2, 0x71, 0x18, 0x4c, 0x55, 0x6e, 0x43}};

// Windows.UI.ViewManagement.UISettings.
struct UiColor {
  BYTE a, r, g, b;
};
inline constexpr int kUiColorForeground = 1;

struct IUiSettings3 : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetColorValue(int color_type, UiColor* value) = 0;
};
struct IUiSettings5 : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_AutoHideScrollBars(BOOLEAN* value) = 0;
};

inline constexpr GUID kIidUiSettings3 = {0x03021be4, 0x5254, 0x4781, {0x81, 0x94, 0x51, 0x68, 0xf7, 0xd0, 0x6d, 0x7b}};
inline constexpr GUID kIidUiSettings5 = {0x5349d588, 0x0cb5, 0x5f05, {0xbd, 0x34, 0x70, 0x6b, 0x32, 0x31, 0xf0, 0xbd}};

}  // namespace davi_windows::winrt
