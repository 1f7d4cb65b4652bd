#pragma once
// A fixed display: the bounds, work area and identity a test gives it.

#include "davi/platform/display.h"

namespace davi::test {

class TestDisplay final : public platform::PlatformDisplay {
 public:
  // The work area defaults to the whole display; the uuid to the id in its first byte.
  TestDisplay(platform::DisplayId id, platform::Bounds<platform::Pixels> bounds);
  TestDisplay(platform::DisplayId id, platform::Bounds<platform::Pixels> bounds,
              platform::Bounds<platform::Pixels> visible_bounds, platform::DisplayUuid uuid);

  platform::DisplayId id() const override { return id_; }
  xstd::Result<platform::DisplayUuid> uuid() const override { return uuid_; }
  platform::Bounds<platform::Pixels> bounds() const override { return bounds_; }
  platform::Bounds<platform::Pixels> visible_bounds() const override { return visible_bounds_; }

 private:
  platform::DisplayId id_;
  platform::Bounds<platform::Pixels> bounds_;
  platform::Bounds<platform::Pixels> visible_bounds_;
  platform::DisplayUuid uuid_;
};

}  // namespace davi::test
