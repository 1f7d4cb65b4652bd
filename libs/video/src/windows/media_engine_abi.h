/*
 * Gives C++ the binary shape of the Media Foundation media engine, so calls compile to the right
 * vtable slots without a system header for it. Control starts at the class factory, which takes an
 * attribute store and hands out an engine; the attribute keys here name what goes into that store,
 * among them the callback object. The engine then reports events through that callback, while its
 * owner drives it by direct calls and asks it for frames. Nothing here has a body or holds state,
 * so a wrong order or signature would still compile and fail only at run time.
 */
#pragma once
// The media engine's COM interfaces as the backend calls them. Debian's mingw-w64 headers do not
// declare them, so they are declared here from the documented interfaces: the methods in their
// vtable order (every method is listed, used or not, so the slots line up) and the documented
// GUIDs. Types the engine's methods take that the backend never passes are opaque.

#include <d3d11.h>
#include <mfapi.h>
#include <mfidl.h>
#include <objbase.h>
#include <oleauto.h>

namespace video::windows::abi {

// Incomplete types are enough while only pointers to them appear in signatures; calling a method
// through one, even Release, needs its full definition first.
struct IMFMediaError;
struct IMFMediaEngineSrcElements;
struct IMFMediaTimeRange;

// {b44392da-499b-446b-a4cb-005fead0e6d5}
inline constexpr GUID kClsidMediaEngineClassFactory = {0xb44392da, 0x499b, 0x446b, {0xa4, 0xcb, 0x00, 0x5f, 0xea, 0xd0, 0xe6, 0xd5}};
// {4d645ace-26aa-4688-9be1-df3516990b93}
inline constexpr GUID kIidMediaEngineClassFactory = {0x4d645ace, 0x26aa, 0x4688, {0x9b, 0xe1, 0xdf, 0x35, 0x16, 0x99, 0x0b, 0x93}};
// {98a1b0bb-03eb-4935-ae7c-93c1fa0e1c93}
inline constexpr GUID kIidMediaEngine = {0x98a1b0bb, 0x03eb, 0x4935, {0xae, 0x7c, 0x93, 0xc1, 0xfa, 0x0e, 0x1c, 0x93}};
// {83015ead-b1e6-40d0-a98a-37145ffe1ad1}
inline constexpr GUID kIidMediaEngineEx = {0x83015ead, 0xb1e6, 0x40d0, {0xa9, 0x8a, 0x37, 0x14, 0x5f, 0xfe, 0x1a, 0xd1}};
// {fee7c112-e776-42b5-9bbf-0048524e2bd5}
inline constexpr GUID kIidMediaEngineNotify = {0xfee7c112, 0xe776, 0x42b5, {0x9b, 0xbf, 0x00, 0x48, 0x52, 0x4e, 0x2b, 0xd5}};
// Attribute keys.
// {c60381b8-83a4-41f8-a3d0-de05076849a9}
inline constexpr GUID kEngineCallback = {0xc60381b8, 0x83a4, 0x41f8, {0xa3, 0xd0, 0xde, 0x05, 0x07, 0x68, 0x49, 0xa9}};
// {065702da-1094-486d-8617-ee7cc4ee4648}
inline constexpr GUID kEngineDxgiManager = {0x065702da, 0x1094, 0x486d, {0x86, 0x17, 0xee, 0x7c, 0xc4, 0xee, 0x46, 0x48}};
// {5066893c-8cf9-42bc-8b8a-472212e52726}
inline constexpr GUID kEngineVideoOutputFormat = {0x5066893c, 0x8cf9, 0x42bc, {0x8b, 0x8a, 0x47, 0x22, 0x12, 0xe5, 0x27, 0x26}};

// Edges are fractions of the source picture, not pixels: {0, 0, 0.5, 1} is its left half.
struct MFVideoNormalizedRect {
  float left, top, right, bottom;
};
// Blue comes first in memory, so opaque red is {0, 0, 255, 255}; the field order is part of the
// ABI.
struct MFARGB {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbAlpha;
};

// Here the roles turn round: the application implements this interface and the engine calls it, so
// an implementation must also supply IUnknown's three methods.
struct IMFMediaEngineNotify : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EventNotify(DWORD event, DWORD_PTR param1, DWORD param2) = 0;
};

// IUnknown fills slots 0 to 2, so GetError is slot 3 and OnVideoStreamTick slot 44. A virtual
// destructor would add entries and shift what follows it; objects are therefore let go with
// Release, not delete.
struct IMFMediaEngine : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetError(IMFMediaError** error) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetErrorCode(int error) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSourceElements(IMFMediaEngineSrcElements* elements) = 0;
  // A BSTR carries its length in front of the text, so a plain wide string literal won't do;
  // allocate it with SysAllocString, and free it yourself after the call.
  virtual HRESULT STDMETHODCALLTYPE SetSource(BSTR url) = 0;
  // The caller owns the returned string and frees it with SysFreeString.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentSource(BSTR* url) = 0;
  virtual USHORT STDMETHODCALLTYPE GetNetworkState() = 0;
  virtual int STDMETHODCALLTYPE GetPreload() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPreload(int preload) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBuffered(IMFMediaTimeRange** buffered) = 0;
  virtual HRESULT STDMETHODCALLTYPE Load() = 0;
  virtual HRESULT STDMETHODCALLTYPE CanPlayType(BSTR type, int* answer) = 0;
  virtual USHORT STDMETHODCALLTYPE GetReadyState() = 0;
  virtual BOOL STDMETHODCALLTYPE IsSeeking() = 0;
  virtual double STDMETHODCALLTYPE GetCurrentTime() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentTime(double seconds) = 0;
  virtual double STDMETHODCALLTYPE GetStartTime() = 0;
  // NaN while the length is unknown, and infinity for an unbounded stream, so test with isfinite
  // before doing arithmetic on it.
  virtual double STDMETHODCALLTYPE GetDuration() = 0;
  virtual BOOL STDMETHODCALLTYPE IsPaused() = 0;
  virtual double STDMETHODCALLTYPE GetDefaultPlaybackRate() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultPlaybackRate(double rate) = 0;
  virtual double STDMETHODCALLTYPE GetPlaybackRate() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPlaybackRate(double rate) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPlayed(IMFMediaTimeRange** played) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSeekable(IMFMediaTimeRange** seekable) = 0;
  virtual BOOL STDMETHODCALLTYPE IsEnded() = 0;
  virtual BOOL STDMETHODCALLTYPE GetAutoPlay() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAutoPlay(BOOL autoplay) = 0;
  virtual BOOL STDMETHODCALLTYPE GetLoop() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLoop(BOOL loop) = 0;
  virtual HRESULT STDMETHODCALLTYPE Play() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  virtual BOOL STDMETHODCALLTYPE GetMuted() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMuted(BOOL muted) = 0;
  virtual double STDMETHODCALLTYPE GetVolume() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVolume(double volume) = 0;
  virtual BOOL STDMETHODCALLTYPE HasVideo() = 0;
  virtual BOOL STDMETHODCALLTYPE HasAudio() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNativeVideoSize(DWORD* cx, DWORD* cy) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVideoAspectRatio(DWORD* cx, DWORD* cy) = 0;
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
  // `dst` is in whole pixels of the surface, unlike the fractional `src`.
  virtual HRESULT STDMETHODCALLTYPE TransferVideoFrame(IUnknown* surface, const MFVideoNormalizedRect* src,
                                                       const RECT* dst, const MFARGB* border) = 0;
  // S_FALSE means no new frame, yet SUCCEEDED accepts it, so compare with S_OK. `pts` counts 100
  // ns units, not the seconds of GetCurrentTime: 15,000,000 is 1.5 s.
  virtual HRESULT STDMETHODCALLTYPE OnVideoStreamTick(LONGLONG* pts) = 0;
};

struct IMFMediaEngineClassFactory : public IUnknown {
  // The new engine arrives with a reference the caller must release.
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(DWORD flags, IMFAttributes* attributes, IMFMediaEngine** engine) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTimeRange(IMFMediaTimeRange** range) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateError(IMFMediaError** error) = 0;
};

}  // namespace video::windows::abi
