/*
 * Gives tests a display whose bounds and identity are fixed at construction; the short constructor
 * forwards to the full one, with everything visible and a UUID made from the id's low byte.
 */
#include "davi/test/test_display.h"

namespace davi::test {

namespace {
platform::DisplayUuid uuid_of(platform::DisplayId id) {
  platform::DisplayUuid uuid{};
  uuid[0] = static_cast<std::uint8_t>(id);
  return uuid;
}
}  // namespace

TestDisplay::TestDisplay(platform::DisplayId id, platform::Bounds<platform::Pixels> bounds)
    : TestDisplay(id, bounds, bounds, uuid_of(id)) {}

TestDisplay::TestDisplay(platform::DisplayId id, platform::Bounds<platform::Pixels> bounds,
                         platform::Bounds<platform::Pixels> visible_bounds, platform::DisplayUuid uuid)
    : id_(id), bounds_(bounds), visible_bounds_(visible_bounds), uuid_(uuid) {}

}  // namespace davi::test
