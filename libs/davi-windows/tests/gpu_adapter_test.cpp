// The adapter description: vendor names and version texts, the vendor libraries' calls (through
// fake libraries), and the real adapter under the test's system.

#include "gpu_adapter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "directx/devices.h"
#include "tests/window_fixture.h"
#include "xlog/capture_logger.h"

namespace davi_windows {
namespace {

TEST(GpuAdapter, VendorNamesAndVersionTexts) {
  const std::pair<UINT, const char*> vendors[] = {
      {0x10DE, "NVIDIA Corporation"},          {0x1002, "AMD Corporation"},
      {0x8086, "Intel Corporation"},           {0x1414, "Unknown Vendor (ID: 0x1414)"},
      {0x1AF4, "Unknown Vendor (ID: 0x1AF4)"},
  };
  // An unlisted vendor is not an error: its id goes into the text as upper-case hexadecimal.
  for (const auto& [id, name] : vendors) EXPECT_EQ(gpu_vendor_name(id), name);

  // The 64-bit value holds four 16-bit parts, highest first: 0x001F is 31, 0x0000 is 0, 0x0065 is
  // 101 and 0x1234 is 4660.
  EXPECT_EQ(umd_driver_version(0x001F'0000'0065'1234), "31.0.101.4660");
  EXPECT_EQ(umd_driver_version(0xFFFF'0001'0000'000A), "65535.1.0.10");

  char branch[64] = "r537_13";
  // The number is the version times 100: 53741 / 100 is 537 and the remainder is 41.
  EXPECT_EQ(nvidia_driver_version(53741, branch), "537.41 r537_13");
  // The remainder is not padded to two digits: 100 gives 1.0, and 7 further down gives 0.7.
  EXPECT_EQ(nvidia_driver_version(100, branch), "1.0 r537_13");
  std::memset(branch, 'b', sizeof branch);  // no NUL: read to the end, never past it
  EXPECT_EQ(nvidia_driver_version(7, branch), "0.7 " + std::string(64, 'b'));
  // The byte 0xFF cannot occur in UTF-8, so it comes out as the replacement character U+FFFD. The
  // NUL after it ends the text, which hides the remaining letters.
  branch[0] = '\xFF';
  branch[1] = '\0';
  EXPECT_EQ(nvidia_driver_version(7, branch), "0.7 \xEF\xBF\xBD");

  EXPECT_EQ(amd_driver_version("23.10.2", "31.0.22023.1014"), "23.10.2 (31.0.22023.1014)");
  // Each missing text is replaced by its own wording, so a null pointer from the library still
  // gives a full version.
  EXPECT_EQ(amd_driver_version(nullptr, nullptr),
            "Unknown Radeon Software Version (Unknown Radeon Driver Version)");

  DXGI_ADAPTER_DESC1 description{};
  std::wcscpy(description.Description, L"Ger\u00e4t 1");
  EXPECT_EQ(adapter_name(description), "Ger\u00e4t 1");
  // All 128 units are filled and no terminator is left, so the name has to end at the array's
  // bound.
  std::fill(std::begin(description.Description), std::end(description.Description), L'x');
  EXPECT_EQ(adapter_name(description), std::string(128, 'x'));
}

// What the fake vendor libraries answer, set per case.
struct Vendor {
  // The defaults describe libraries that work, so a case names just the answers it changes.
  bool library_present = true;
  bool has_query = true, has_version_function = true;
  int nvidia_status = 0;
  std::uint32_t nvidia_version = 53741;
  bool has_initialize = true, has_deinitialize = true;
  int ags_result = 0;
  // Either text may be null, which stands for a library that reports none.
  const char* software = "23.10.2";
  const char* driver = "31.0.22023.1014";
  bool free_fails = false;
};
// The fakes are plain functions with no argument for test state, so their answers and the call
// record are globals. Each case must set both anew before it asks for a version.
Vendor g_vendor;
std::vector<std::string> g_calls;
// Only the address is used: it marks the context given out by initialize, so that deinitialize can
// tell whether it got the same one back.
int g_context_token = 0;

int fake_driver_and_branch(std::uint32_t* version, char (*branch)[64]) {
  g_calls.push_back("version");
  *version = g_vendor.nvidia_version;
  std::strcpy(*branch, "r537_13");
  // The outputs are filled in even when the status reports an error, so the caller has to go by
  // the status and not by what was written.
  return g_vendor.nvidia_status;
}
void* fake_query_interface(std::uint32_t id) {
  // The fake answers any id alike. A wrong id shows up through this record when the calls are
  // compared.
  g_calls.push_back(fmt::format("query {:#x}", id));
  return g_vendor.has_version_function ? reinterpret_cast<void*>(&fake_driver_and_branch) : nullptr;
}
// The field order must match the structure the tested code passes, because the fake assigns the
// whole of it through that pointer. Exchanging the two texts would swap them in the finished
// version.
struct FakeAgsInfo {
  const char* driver_version;
  const char* radeon_software_version;
  int device_count;
  void* devices;
};
int fake_ags_initialize(int version, const void* config, void** context, FakeAgsInfo* info) {
  g_calls.push_back(
      fmt::format("initialize {:#x} {}", version, config == nullptr ? "no config" : "config"));
  // On failure neither the context nor the texts are written. There is nothing to deinitialize
  // then, and the expected calls of that case go straight to free.
  if (g_vendor.ags_result != 0) return g_vendor.ags_result;
  *context = &g_context_token;
  *info = FakeAgsInfo{g_vendor.driver, g_vendor.software, 1, nullptr};
  return 0;
}
int fake_ags_deinitialize(void* context) {
  // A foreign context records a different text, which makes the comparison of the calls fail.
  g_calls.push_back(context == &g_context_token ? "deinitialize" : "deinitialize ?");
  return 0;
}

class FakeLibraries final : public DriverLibraries {
 public:
  xstd::Result<HMODULE> load(const char* name) override {
    // Recorded before the answer is chosen, so a load that fails still appears among the calls.
    g_calls.push_back(std::string("load ") + name);
    if (!g_vendor.library_present)
      return xstd::make_error("The specified module could not be found.");
    // Any non-null value will do as a handle: the fake symbol and free ignore it, so it does not
    // reach the system.
    return reinterpret_cast<HMODULE>(std::uintptr_t{0x7000});
  }
  void* symbol(HMODULE, const char* name) override {
    // Lookups are not recorded. A missing entry point shows through the error text and the calls
    // that no longer follow.
    const std::string_view n(name);
    if (n == "nvapi_QueryInterface" && g_vendor.has_query)
      return reinterpret_cast<void*>(&fake_query_interface);
    if (n == "agsInitialize" && g_vendor.has_initialize)
      return reinterpret_cast<void*>(&fake_ags_initialize);
    if (n == "agsDeInitialize" && g_vendor.has_deinitialize)
      return reinterpret_cast<void*>(&fake_ags_deinitialize);
    return nullptr;
  }
  xstd::Result<void> free(HMODULE) override {
    // The attempt is recorded even if it fails, so the case whose library will not be freed
    // expects the same calls as the plain one.
    g_calls.push_back("free");
    if (g_vendor.free_fails) return xstd::make_error("Access is denied.");
    return {};
  }
};

TEST(GpuAdapter, VendorLibrariesAreAskedInOrderAndAlwaysFreed) {
  using Calls = std::vector<std::string>;
  struct Case {
    const char* name;
    UINT vendor;
    Vendor answers;
    std::string expected;  // the version, or a piece of the error
    Calls calls;
  };
  const Calls nvidia_calls{"load nvapi64.dll", "query 0x2926aaad", "version", "free"};
  // The finaliser's code lives in the library, so deinitialize has to come before free.
  const Calls amd_calls{"load amd_ags_x64.dll", "initialize 0x1803000 no config", "deinitialize",
                        "free"};
  // Once a load has succeeded, the calls end with free whichever later step fails; a failed load
  // has nothing to free. The case without a finaliser lists no initialize, because both functions
  // must be found before the library is started.
  const std::vector<Case> cases = {
      {"nvidia", 0x10DE, {}, "537.41 r537_13", nvidia_calls},
      {"nvidia without its library",
       0x10DE,
       {.library_present = false},
       "Loading dll: nvapi64.dll",
       {"load nvapi64.dll"}},
      {"nvidia without its entry point",
       0x10DE,
       {.has_query = false},
       "Failed to get nvapi_QueryInterface address",
       {"load nvapi64.dll", "free"}},
      {"nvidia without the version function",
       0x10DE,
       {.has_version_function = false},
       "Failed to get NVIDIA driver version function pointer",
       {"load nvapi64.dll", "query 0x2926aaad", "free"}},
      {"nvidia reporting an error",
       0x10DE,
       {.nvidia_status = -3},
       "Failed to get NVIDIA driver version, error code: -3",
       nvidia_calls},
      {"nvidia, and the library will not be freed",
       0x10DE,
       {.free_fails = true},
       "537.41 r537_13",
       nvidia_calls},
      {"amd", 0x1002, {}, "23.10.2 (31.0.22023.1014)", amd_calls},
      {"amd without texts",
       0x1002,
       {.software = nullptr, .driver = nullptr},
       "Unknown Radeon Software Version (Unknown Radeon Driver Version)",
       amd_calls},
      {"amd failing to start",
       0x1002,
       {.ags_result = 2},
       "Failed to initialize AMD AGS, error code: 2",
       {"load amd_ags_x64.dll", "initialize 0x1803000 no config", "free"}},
      {"amd without its initialiser",
       0x1002,
       {.has_initialize = false},
       "Failed to get agsInitialize address",
       {"load amd_ags_x64.dll", "free"}},
      {"amd without its finaliser",
       0x1002,
       {.has_deinitialize = false},
       "Failed to get agsDeInitialize address",
       {"load amd_ags_x64.dll", "free"}},
  };
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::error);
  FakeLibraries libraries;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_vendor = c.answers;
    g_calls.clear();
    // Taking the records empties the logger, so the take after the call returns just what this
    // case logged.
    log->take();
    auto version = gpu_driver_version(c.vendor, nullptr, libraries);
    const std::string text = version.is_ok() ? version.value() : version.error().to_string();
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    // The expected text itself tells whether a case should succeed: the error pieces contain
    // "Failed" or "Loading". A new failing case must use a piece with one of these words, or it is
    // treated as a success.
    EXPECT_EQ(version.is_ok(), c.expected.find("Failed") == std::string::npos &&
                                   c.expected.find("Loading") == std::string::npos);
    EXPECT_EQ(g_calls, c.calls);
    const auto records = log->take();
    const bool logged_free = std::any_of(records.begin(), records.end(), [](const auto& r) {
      return r.message.find("Freeing dll: nvapi64.dll") != std::string::npos;
    });
    // A library that cannot be freed costs an error in the log but not the version, which has been
    // read by then.
    EXPECT_EQ(logged_free, c.answers.free_fails);
  }
}

// The real adapter as the system describes it; wine's is an NVIDIA one without NVIDIA's library.
using GpuAdapterWindowTest = testing::WindowTest;

TEST_F(GpuAdapterWindowTest, TheWindowDescribesItsRenderersAdapter) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::error);
  // A fatal failure inside the helper returns from the helper alone. The macro stops this test
  // too, before it uses a window that did not open.
  ASSERT_NO_FATAL_FAILURE(open_default());
  // Discards errors logged while the window opened, so that the count below covers gpu_specs
  // alone.
  log->take();
  const auto info = window_->gpu_specs();
  ASSERT_TRUE(info.has_value());
  EXPECT_FALSE(info->adapter_name.empty());
  const auto errors = log->take();
  // Loading the library here finds out whether this system has it, which decides the result to
  // expect.
  if (info->vendor_name == "NVIDIA Corporation" && !LoadLibraryA("nvapi64.dll")) {
    EXPECT_EQ(info->driver_version, "Unknown Driver");
    // The failed version query is logged once and the rest of the description is still returned.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].message.find("Failed to get gpu driver info"), std::string::npos)
        << errors[0].message;
  } else if (info->vendor_name != "AMD Corporation") {
    EXPECT_TRUE(std::regex_match(info->driver_version, std::regex(R"(\d+\.\d+\.\d+\.\d+)")))
        << info->driver_version;
  }
}

// The Microsoft Basic Render Driver: a software adapter of vendor 0x1414, versioned by its
// user-mode driver.
TEST(GpuAdapter, TheSoftwareAdapterIsMarkedAndVersionedByItsDriver) {
  ComRef<IDXGIFactory4> factory;
  ComRef<IDXGIAdapter1> warp;
  // The order matters: the factory is used only after its creation succeeded. The last check
  // covers a call that reports success but hands out no adapter.
  if (FAILED(CreateDXGIFactory2(0, __uuidof(IDXGIFactory4), factory.put_void())) ||
      FAILED(factory->EnumWarpAdapter(__uuidof(IDXGIAdapter1), warp.put_void())) || !warp)
    GTEST_SKIP() << "this system offers no software adapter (wine has none)";
  DriverLibraries libraries;
  const auto info = describe_gpu_adapter(warp.get(), libraries);
  ASSERT_TRUE(info.has_value());
  EXPECT_TRUE(info->is_software_adapter);
  // Just the end is compared, the part that carries the vendor id.
  EXPECT_TRUE(info->vendor_name.ends_with("(ID: 0x1414)")) << info->vendor_name;
  // The whole text must be four numbers joined by dots, the form umd_driver_version produces.
  EXPECT_TRUE(std::regex_match(info->driver_version, std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
}

}  // namespace
}  // namespace davi_windows
