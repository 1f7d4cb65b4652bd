/*
 * Checks how the app configuration is written, read back, saved and turned into a theme. to_json
 * and from_json convert between the seven optional fields and a JSON text, and load_from and
 * save_to do the same against a file. from_json reports an error, while load_from answers a fault
 * with a configuration whose fields are all absent, so both are checked side by side. Tests that
 * touch the disk each use their own temporary folder. The two JSON constants are compared byte for
 * byte, so key order and number format count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "app/app_config_state/app_config_state.h"

namespace {

namespace fs = std::filesystem;
using vantry_hn::app::app_config_state::AppConfigState;
using vantry_hn::app::app_config_state::Bounds;
using vantry_hn::app::app_config_state::WindowBounds;
using theme::ThemeVariant;
using xstd::SharedString;

constexpr const char* kAllNull =
    R"({"hn_window_display_id":null,"hn_window_bounds":null,"hn_sidebar_width":null,)"
    R"("app_theme_mode":null,"theme_variant":null,"shadow_ui_light_polychromy_name":null,)"
    R"("shadow_ui_dark_polychromy_name":null})";

// Owns a fresh folder for one test and deletes it with its content at the end of the scope. The
// random suffix keeps test processes running at the same time apart.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("vantry-config-test-" + std::to_string(std::random_device{}()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The overload with an error code does not throw on a file system error; an exception leaving
    // a destructor would end the process.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_file(const fs::path& path, std::string_view bytes) {
  // Binary mode keeps line ends as given. The stream is a temporary, so it is flushed and closed
  // at the end of the statement and the bytes can be read back at once.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened yields an empty string, which then fails the comparison in the
// caller.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Values picked to strain the writer: the largest 32-bit display id, a fraction and a negative
// coordinate that binary floats hold exactly, and a name with quotes and a tab that need escaping.
// kFullJson is the text for exactly this object, so the two must be changed together.
AppConfigState full_config() {
  AppConfigState c;
  c.hn_window_display_id = 4294967295u;
  c.hn_window_bounds = WindowBounds::maximized(Bounds{{10.5f, -20}, {850, 576}});
  c.hn_sidebar_width = 300;
  c.app_theme_mode = xstd::AppThemeMode::Dark;
  c.theme_variant = ThemeVariant::ShadowUI;
  c.shadow_ui_light_polychromy_name = SharedString::from_static("Tab \"1\"\t");
  c.shadow_ui_dark_polychromy_name = SharedString::from_static("Nuit");
  return c;
}

// Whole floats are written with a decimal part, as in -20.0, while the display id stays an
// integer. The mode and the variant use their own spellings, "DARK" and "Shadow UI".
constexpr const char* kFullJson =
    R"({"hn_window_display_id":4294967295,"hn_window_bounds":{"type":"maximized",)"
    R"("origin":{"x":10.5,"y":-20.0},"size":{"width":850.0,"height":576.0}},)"
    R"("hn_sidebar_width":300.0,"app_theme_mode":"DARK","theme_variant":"Shadow UI",)"
    R"("shadow_ui_light_polychromy_name":"Tab \"1\"\t","shadow_ui_dark_polychromy_name":"Nuit"})";

TEST(AppConfigFile, WritesAllSevenKeysCompactlyWithNullForAbsentValues) {
  EXPECT_EQ(AppConfigState{}.to_json(), kAllNull);
  EXPECT_EQ(full_config().to_json(), kFullJson);
}

// JSON has no notation for infinity or NaN. What null means on reading depends on the place: the
// width is optional, but a coordinate inside the bounds is required.
TEST(AppConfigFile, WritesNonFiniteNumbersAsNull) {
  AppConfigState c;
  c.hn_sidebar_width = std::numeric_limits<float>::infinity();
  c.hn_window_bounds =
      WindowBounds::windowed(Bounds{{std::numeric_limits<float>::quiet_NaN(), 0}, {1, 2}});
  const std::string text = c.to_json();
  EXPECT_NE(text.find(R"("hn_sidebar_width":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("origin":{"x":null,"y":0.0})"), std::string::npos);
  // The null bounds number makes the whole file unreadable at the next start.
  EXPECT_TRUE(AppConfigState::from_json(text).is_err());
  // A null width alone only leaves the width absent.
  c.hn_window_bounds.reset();
  const auto back = AppConfigState::from_json(c.to_json());
  ASSERT_TRUE(back.is_ok());
  EXPECT_FALSE(back->hn_sidebar_width.has_value());
}

TEST(AppConfigFile, ReadsWhatItWrote) {
  // Starts from the literal rather than from to_json, so a mistake shared by writer and reader
  // cannot cancel out.
  const auto back = AppConfigState::from_json(kFullJson);
  ASSERT_TRUE(back.is_ok()) << back.error().message();
  EXPECT_EQ(*back, full_config());
}

struct LoadCase {
  const char* name;
  std::string bytes;
  bool loads;  // false: the whole file is discarded
};

// One fault costs the whole file, even where other keys are fine: the row with the width in quotes
// also holds a valid variant, which must not survive.
TEST(AppConfigFile, DiscardsTheWholeFileOnAnyFault) {
  // The type comes after the numbers it applies to, so the reader cannot count on seeing it first.
  const std::string bounds_last_type =
      R"({"hn_window_bounds":{"origin":{"y":2,"x":1},"size":{"height":4,"width":3},"type":"windowed"}})";
  // An array is accepted at the top level when it has exactly seven values in key order; six or
  // eight fail. Bounds, origin and size must be objects. The display id stops at 4294967295, so
  // 4294967296 is refused, and so is 1.0 because it is not an integer. Spellings are matched with
  // their case: "LIGHT" loads, "light" does not.
  const LoadCase cases[] = {
      {"empty object", "{ }", true},
      {"white space around", " \r\n{}\t\n", true},
      {"unknown key", R"({"future_setting":[1,{"a":null}],"hn_sidebar_width":250})", true},
      {"bounds type last", bounds_last_type, true},
      {"enumeration as object", R"({"app_theme_mode":{"LIGHT":null}})", true},
      {"seven-element array", R"([1,null,2.5,"SYSTEM","Ruravav",null,"x"])", true},
      {"zero bytes", "", false},
      {"byte order mark", "\xEF\xBB\xBF{}", false},
      {"width in quotes", R"({"hn_sidebar_width":"300","theme_variant":"Ruravav"})", false},
      {"capitalised state", R"({"hn_window_bounds":{"type":"Windowed","origin":{"x":1,"y":2},"size":{"width":3,"height":4}}})", false},
      {"numbered state", R"({"hn_window_bounds":{"type":0,"origin":{"x":1,"y":2},"size":{"width":3,"height":4}}})", false},
      {"bounds without size", R"({"hn_window_bounds":{"type":"windowed","origin":{"x":1,"y":2}}})", false},
      {"null coordinate", R"({"hn_window_bounds":{"type":"windowed","origin":{"x":null,"y":2},"size":{"width":3,"height":4}}})", false},
      {"bounds as string", R"({"hn_window_bounds":"windowed"})", false},
      {"bounds as array", R"({"hn_window_bounds":["windowed",{"x":1,"y":2},{"width":3,"height":4}]})", false},
      {"origin as array", R"({"hn_window_bounds":{"type":"windowed","origin":[1,2],"size":{"width":3,"height":4}}})", false},
      {"size as array", R"({"hn_window_bounds":{"type":"windowed","origin":{"x":1,"y":2},"size":[3,4]}})", false},
      {"key twice", R"({"hn_sidebar_width":1,"hn_sidebar_width":1})", false},
      {"text after the value", "{} {}", false},
      {"display id too large", R"({"hn_window_display_id":4294967296})", false},
      {"display id as float", R"({"hn_window_display_id":1.0})", false},
      {"unknown mode", R"({"app_theme_mode":"light"})", false},
      {"unknown variant", R"({"theme_variant":"Shadow Ui"})", false},
      {"six-element array", R"([1,null,2.5,"SYSTEM","Ruravav",null])", false},
      {"eight-element array", R"([1,null,2.5,"SYSTEM","Ruravav",null,"x",null])", false},
      {"not an object", "300", false},
  };
  TempDir dir;
  const fs::path file = dir.path() / "app_config.json";
  for (const LoadCase& c : cases) {
    write_file(file, c.bytes);
    const AppConfigState loaded = AppConfigState::load_from(file);
    if (c.loads) {
      // An empty object loads as all absent, just like a discarded file, so success has to be read
      // from from_json.
      EXPECT_TRUE(AppConfigState::from_json(c.bytes).is_ok()) << c.name;
    } else {
      EXPECT_EQ(loaded, AppConfigState{}) << c.name;
      EXPECT_TRUE(AppConfigState::from_json(c.bytes).is_err()) << c.name;
    }
    EXPECT_EQ(read_file(file), c.bytes) << c.name << ": loading never touches the file";
  }
}

// Unknown keys are skipped at each level, here beside the known fields, inside the bounds and
// inside the origin, whatever value they carry.
TEST(AppConfigFile, LoadsKeysInAnyOrderAndSkipsUnknownOnes) {
  const auto c = AppConfigState::from_json(
      R"({"theme_variant":"Shadow UI","extra":{"x":[]},"hn_sidebar_width":250,)"
      R"("hn_window_bounds":{"size":{"width":3,"height":4},"junk":1,"origin":{"x":1,"y":2,"z":0},"type":"fullscreen"}})");
  ASSERT_TRUE(c.is_ok()) << c.error().message();
  EXPECT_EQ(c->theme_variant, ThemeVariant::ShadowUI);
  EXPECT_EQ(c->hn_sidebar_width, 250.0f);
  EXPECT_EQ(c->hn_window_bounds, WindowBounds::fullscreen(Bounds{{1, 2}, {3, 4}}));
  EXPECT_FALSE(c->app_theme_mode.has_value());
}

// Absent or unknown polychromy names fall back to the macOS Classic pair. Neither row saves a
// theme mode, and the theme built is then the light one.
TEST(AppConfigFile, TheSavedLookBuildsTheTheme) {
  struct Case {
    const char* name;
    const char* bytes;
    ThemeVariant variant;
    const char* light;
    const char* dark;
  };
  const Case cases[] = {
      {"nothing saved", "{}", ThemeVariant::Ruravav, "macOS Classic Light", "macOS Classic Dark"},
      // The lookup is by name alone: a dark polychromy may fill the light slot.
      {"Shadow UI with names",
       R"({"theme_variant":"Shadow UI","shadow_ui_light_polychromy_name":"Tokyo Night",)"
       R"("shadow_ui_dark_polychromy_name":"no such polychromy"})",
       ThemeVariant::ShadowUI, "Tokyo Night", "macOS Classic Dark"},
  };
  for (const Case& c : cases) {
    const auto config = AppConfigState::from_json(c.bytes);
    ASSERT_TRUE(config.is_ok()) << c.name;
    const theme::ThemeChoices choices = config->theme_choices();
    // None of the seven keys holds a scale, so the choice is left open for the theme.
    EXPECT_FALSE(choices.scale.has_value()) << c.name;
    const theme::Theme t = theme::Theme::build(choices);
    EXPECT_EQ(t.variant, c.variant) << c.name;
    EXPECT_FALSE(t.dark) << c.name;
    EXPECT_EQ(t.light_polychromy.name.view(), c.light) << c.name;
    EXPECT_EQ(t.dark_polychromy.name.view(), c.dark) << c.name;
  }
}

TEST(AppConfigFile, AMissingOrOversizedFileLoadsWithEveryFieldAbsent) {
  TempDir dir;
  EXPECT_EQ(AppConfigState::load_from(dir.path() / "app_config.json"), AppConfigState{});
  const fs::path big = dir.path() / "big.json";
  // Trailing white space is valid JSON, so the 2 MiB of spaces can only be refused because of the
  // size.
  write_file(big, R"({"hn_sidebar_width":1})" + std::string(2 << 20, ' '));
  EXPECT_EQ(AppConfigState::load_from(big), AppConfigState{});
}

TEST(AppConfigFile, SaveReplacesTheFileWholeAndLeavesNoTemporaryBehind) {
  TempDir dir;
  const fs::path file = dir.path() / "app_config.json";
  write_file(file, "old");
  ASSERT_TRUE(full_config().save_to(file).is_ok());
  EXPECT_EQ(read_file(file), kFullJson);
  EXPECT_EQ(AppConfigState::load_from(file), full_config());
  // The second text is shorter than the first; overwriting in place without truncating would leave
  // a tail of the old one.
  ASSERT_TRUE(AppConfigState{}.save_to(file).is_ok());
  EXPECT_EQ(read_file(file), kAllNull);
  // One entry means that just the configuration file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AppConfigFile, AFailedSaveKeepsWhatWasThereAndCleansUp) {
  TempDir dir;
  // The name is taken by a folder with content: the final rename cannot replace it.
  const fs::path file = dir.path() / "app_config.json";
  // A folder under the file's name lets the temporary be written and makes only the last step
  // fail, which is the path that has to clean up.
  fs::create_directories(file);
  write_file(file / "keep", "kept");
  const auto saved = full_config().save_to(file);
  ASSERT_TRUE(saved.is_err());
  EXPECT_NE(saved.error().message().find("app config: cannot replace"), std::string::npos);
  EXPECT_EQ(read_file(file / "keep"), "kept");
  // The single entry is the blocking folder, so the temporary has been removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // No folder to write into: nothing is created.
  const auto nowhere = full_config().save_to(dir.path() / "missing" / "app_config.json");
  ASSERT_TRUE(nowhere.is_err());
  // The different message shows that this save failed earlier, while creating its file. save_to
  // does not create the parent folder.
  EXPECT_NE(nowhere.error().message().find("app config: cannot create"), std::string::npos);
}

}  // namespace
