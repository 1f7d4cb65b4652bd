#pragma once
// IInspectable for COM objects of ours that are no Windows Runtime class. The runtime's own code
// may ask any object it is handed for IInspectable and call it, so the objects answer with a
// working interface of their own rather than their main one: no class name, base trust, and the
// interfaces they answer besides IUnknown and IInspectable.

#include "win32.h"

#include <inspectable.h>

#include <algorithm>
#include <initializer_list>

namespace davi_windows {

// GetIids: a copy of `iids` in memory from CoTaskMemAlloc, which the caller frees.
inline HRESULT answer_iids(std::initializer_list<IID> iids, ULONG* count, IID** out) {
  if (count == nullptr || out == nullptr) return E_POINTER;
  *count = 0;
  *out = static_cast<IID*>(CoTaskMemAlloc(sizeof(IID) * iids.size()));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::copy(iids.begin(), iids.end(), *out);
  *count = static_cast<ULONG>(iids.size());
  return S_OK;
}

// GetRuntimeClassName: the empty string (a null HSTRING), there being no class.
inline HRESULT answer_no_class_name(HSTRING* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  return S_OK;
}

inline HRESULT answer_base_trust(TrustLevel* level) {
  if (level == nullptr) return E_POINTER;
  *level = BaseTrust;
  return S_OK;
}

}  // namespace davi_windows
