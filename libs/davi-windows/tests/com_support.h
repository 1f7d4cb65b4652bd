#pragma once
// Checks of the COM objects the platform hands to the system.

#include "win32.h"

#include <gtest/gtest.h>
#include <inspectable.h>

#include <vector>

namespace davi_windows::testing {

// `object` answers IInspectable, and its three methods can be called: no class name, base trust,
// and exactly `others` (the interfaces besides IUnknown and IInspectable, each answered by the
// object too). Asked for IUnknown, the interface answers the object's identity.
inline void expect_working_inspectable(IUnknown* object, const std::vector<IID>& others) {
  IInspectable* inspectable = nullptr;
  ASSERT_EQ(object->QueryInterface(__uuidof(IInspectable), reinterpret_cast<void**>(&inspectable)),
            S_OK);
  ASSERT_NE(inspectable, nullptr);
  IUnknown* identity = nullptr;
  IUnknown* identity_through_it = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(
      inspectable->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity_through_it)),
      S_OK);
  EXPECT_NE(identity, nullptr);
  EXPECT_EQ(identity, identity_through_it);
  if (identity) identity->Release();
  if (identity_through_it) identity_through_it->Release();

  HSTRING name = reinterpret_cast<HSTRING>(&name);
  EXPECT_EQ(inspectable->GetRuntimeClassName(&name), S_OK);
  EXPECT_EQ(name, nullptr);
  TrustLevel level = FullTrust;
  EXPECT_EQ(inspectable->GetTrustLevel(&level), S_OK);
  EXPECT_EQ(level, BaseTrust);
  ULONG count = 0;
  IID* iids = nullptr;
  ASSERT_EQ(inspectable->GetIids(&count, &iids), S_OK);
  ASSERT_EQ(count, others.size());
  for (ULONG i = 0; i < count; ++i) {
    EXPECT_TRUE(IsEqualIID(iids[i], others[i])) << "interface " << i;
    void* answered = nullptr;
    EXPECT_EQ(inspectable->QueryInterface(iids[i], &answered), S_OK) << "interface " << i;
    if (answered) static_cast<IUnknown*>(answered)->Release();
  }
  CoTaskMemFree(iids);
  inspectable->Release();
}

}  // namespace davi_windows::testing
