/*
 * Checks how Direct3D devices are created, how an adapter is chosen, how a failed HRESULT becomes
 * an error, and how recovery from a lost device is retried. The first test uses the real DXGI and
 * follows one device set through cloning, the renderer's devices and the shared buffers. The
 * others pass lambdas or plain codes in place of adapters, devices and pauses, so they need no GPU
 * and do not wait.
 */
#include "directx/devices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "xlog/capture_logger.h"

namespace davi_windows {
namespace {

using namespace std::chrono_literals;

// Matches a prefix because the rest of the message depends on the machine: "Created device with
// Direct3D 1" covers 10.1 as well as 11.0 and 11.1.
bool has_message(const std::vector<xlog::CapturedRecord>& records, std::string_view prefix) {
  return std::any_of(records.begin(), records.end(), [&](const xlog::CapturedRecord& record) {
    return record.target == "davi_windows::directx_devices" && record.message.starts_with(prefix);
  });
}

TEST(DirectXDevices, CreatesTheSetOnAQualifyingAdapterAndLogsItsFeatureLevel) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::debug);
  // Throws away what was captured so far, so the take() after creation holds only records logged
  // since.
  log->take();

  auto devices = create_directx_devices();
  // 0x887A0004 is DXGI_ERROR_UNSUPPORTED. Only this root cause skips the test; another error goes
  // on to the assertion and fails it.
  if (devices.is_err() &&
      devices.error().root_cause().message().find("0x887A0004") != std::string::npos)
    GTEST_SKIP() << "DXGI is unsupported without a display: " << devices.error().to_string();
  ASSERT_TRUE(devices.is_ok()) << devices.error().report();

  const auto records = log->take();
  EXPECT_TRUE(has_message(records, "Using GPU: "));
  EXPECT_TRUE(has_message(records, "Created device with Direct3D 1"));
  EXPECT_GE(devices->device->GetFeatureLevel(), D3D_FEATURE_LEVEL_10_1);

  // A clone holds references of its own: the original can go.
  DirectXDevices copy = devices->clone();
  ID3D11Device* raw = devices->device.get();
  // Assigning an error destroys the original set. The raw pointer saved before is used only for
  // its address.
  devices = xstd::make_error("dropped");
  EXPECT_EQ(copy.device.get(), raw);
  // AddRef returns the new count, so more than 1 means the copy held a reference before the call.
  // The Release after it restores the count.
  EXPECT_GT(copy.device->AddRef(), 1u);
  copy.device->Release();

  auto without = DirectXRendererDevices::create(copy, /*disable_direct_composition=*/true);
  ASSERT_TRUE(without.is_ok());
  EXPECT_FALSE(without->dxgi_device);
  auto with = DirectXRendererDevices::create(copy, /*disable_direct_composition=*/false);
  ASSERT_TRUE(with.is_ok()) << with.error().report();
  EXPECT_TRUE(with->dxgi_device);

  auto globals = DirectXGlobalElements::create(copy.device.get());
  ASSERT_TRUE(globals.is_ok()) << globals.error().report();
  D3D11_BUFFER_DESC desc{};
  globals->global_params_buffer->GetDesc(&desc);
  // Direct3D 11 requires constant buffer sizes to be multiples of 16 bytes; 32 bytes is room for
  // eight floats and 16 for four.
  EXPECT_EQ(desc.ByteWidth, 32u);
  globals->blur_params_buffer->GetDesc(&desc);
  EXPECT_EQ(desc.ByteWidth, 16u);
  EXPECT_TRUE(globals->sampler);
}

// The walk asks for index 0, 1, 2 and so on until a device is made or no adapter is left. With
// three adapters and none qualifying, it reports three rejections, then index 3 fails and the walk
// ends with "Getting DXGI adapter". With only adapter 1 qualifying, it reports one rejection and
// stops there.
TEST(DirectXDevices, TheWalkTakesTheFirstAdapterThatTakesADeviceAndLogsEachRejection) {
  struct Case {
    UINT adapters;
    std::vector<UINT> qualifying;
    std::optional<UINT> chosen;  // none: the walk fails
    std::size_t rejections;
  };
  const Case cases[] = {
      {2, {0, 1}, 0, 0},
      {2, {1}, 1, 1},     // the first lacks structured buffers, the second has them
      {3, {}, std::nullopt, 3},
      {0, {}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> rejections;
    auto chosen = walk_adapters<UINT, std::string>(
        [&](UINT index) -> xstd::Result<UINT> {
          if (index >= c.adapters) return xstd::make_error("no such adapter (DXGI_ERROR_NOT_FOUND)");
          return index;
        },
        [&](UINT& adapter) -> xstd::Result<std::string> {
          if (std::find(c.qualifying.begin(), c.qualifying.end(), adapter) == c.qualifying.end())
            return xstd::make_error("Required feature StructuredBuffer is not supported by GPU/driver");
          return "device on " + std::to_string(adapter);
        },
        [&](const xstd::Error& rejection) { rejections.push_back(rejection.to_string()); });
    EXPECT_EQ(rejections.size(), c.rejections) << c.adapters << " adapters";
    if (c.chosen) {
      ASSERT_TRUE(chosen.is_ok());
      EXPECT_EQ(chosen->adapter, *c.chosen);
      EXPECT_EQ(chosen->device, "device on " + std::to_string(*c.chosen));
    } else {
      ASSERT_TRUE(chosen.is_err());
      EXPECT_EQ(chosen.error().message(), "Getting DXGI adapter");
    }
  }
}

// S_FALSE is not S_OK but is still a success code, so it must pass. On failure the given text is
// the outer message and the code, 0x8007000E for E_OUTOFMEMORY, is in its cause.
TEST(DirectXDevices, AFailedHresultCarriesTheMessageAsContext) {
  EXPECT_TRUE(hresult_context(S_OK, "Creating thing").is_ok());
  EXPECT_TRUE(hresult_context(S_FALSE, "Creating thing").is_ok());
  auto failed = hresult_context(E_OUTOFMEMORY, "Creating thing");
  ASSERT_TRUE(failed.is_err());
  EXPECT_EQ(failed.error().message(), "Creating thing");
  ASSERT_NE(failed.error().cause(), nullptr);
  EXPECT_NE(failed.error().cause()->message().find("0x8007000E"), std::string::npos);
}

// A pause follows each failed attempt that is retried, and the pauses grow by 10 ms from 110 ms.
// Success on attempt 3 means two failures, so 110 and 120; success on the first means no pause.
TEST(DeviceLossRecovery, RetriesWithGrowingPausesUntilAStepSucceeds) {
  struct Case {
    int succeeds_on;
    std::vector<std::chrono::milliseconds> pauses;
  };
  const Case cases[] = {
      {1, {}},
      {3, {110ms, 120ms}},
      {5, {110ms, 120ms, 130ms, 140ms}},
  };
  for (const Case& c : cases) {
    int attempts = 0;
    std::vector<std::chrono::milliseconds> pauses;
    recover_from_device_loss(
        [&]() -> xstd::Result<void> {
          if (++attempts < c.succeeds_on) return xstd::make_error("still lost");
          return {};
        },
        [&](std::chrono::milliseconds pause) { pauses.push_back(pause); });
    EXPECT_EQ(attempts, c.succeeds_on);
    EXPECT_EQ(pauses, c.pauses) << "succeeding on attempt " << c.succeeds_on;
  }
}

// The threadsafe style runs the test binary anew for the child process, which avoids forking a
// process that already has threads. The empty pause function removes the waits, and the final
// "lost" in the expected text is the step's own error.
TEST(DeviceLossRecoveryDeathTest, FiveFailuresStopTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(recover_from_device_loss([]() -> xstd::Result<void> { return xstd::make_error("lost"); },
                                        [](std::chrono::milliseconds) {}, "Device lost: "),
               "Device lost: DirectXRenderer failed to recover from lost device after multiple "
               "attempts: lost");
}

}  // namespace
}  // namespace davi_windows
