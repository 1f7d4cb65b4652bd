/*
 * Checks the text type_name gives for classes, nested classes, template instances and primitives.
 * Class names are derived from the qualified path unless a TypeName specialisation supplies its
 * own, and primitives get short fixed names.
 */
#include "xstd/type_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace davi::app {
struct App {
  struct Inner {};
};
template <typename T>
struct Slot {};
struct Renamed {};
}  // namespace davi::app

// Leaves out the app namespace, so the test can tell this name from the derived one. A
// specialisation must be declared before the first use that would instantiate the primary template
// for the type.
template <>
struct xstd::TypeName<davi::app::Renamed> {
  static constexpr std::string_view value = "davi::Renamed";
};

namespace {

using xstd::type_name;

// Names are compile-time constants.
static_assert(type_name<davi::app::App>() == "davi::app::App");

TEST(TypeName, ClassTypesAreNamedByTheirQualifiedPath) {
  EXPECT_EQ(type_name<davi::app::App>(), "davi::app::App");
  EXPECT_EQ(type_name<davi::app::App::Inner>(), "davi::app::App::Inner");
  // const and the reference are dropped before naming.
  EXPECT_EQ(type_name<const davi::app::App&>(), "davi::app::App");
}

TEST(TypeName, TemplateInstancesAreStableAndNamed) {
  constexpr std::string_view name = type_name<davi::app::Slot<davi::app::App>>();
  // Only the prefix and the argument's name are checked, because compilers spell template
  // arguments differently.
  EXPECT_TRUE(name.starts_with("davi::app::Slot<")) << name;
  EXPECT_NE(name.find("davi::app::App"), std::string_view::npos) << name;
  EXPECT_EQ(name, type_name<davi::app::Slot<davi::app::App>>());
  // Same characters, same storage: the name is made once per type.
  EXPECT_EQ(name.data(), type_name<davi::app::Slot<davi::app::App>>().data());
  EXPECT_NE(name, type_name<davi::app::Slot<int>>());
}

TEST(TypeName, SpecialisationOverridesTheDerivedName) {
  EXPECT_EQ(type_name<davi::app::Renamed>(), "davi::Renamed");
}

TEST(TypeName, PrimitivesTakeRustNames) {
  struct Case {
    std::string_view got, want;
  };
  // long and long long are distinct types even where both have 64 bits, so long long needs rows
  // beside std::int64_t. char is also distinct from std::int8_t and keeps its own name.
  const Case cases[] = {
      {type_name<std::int8_t>(), "i8"},   {type_name<std::uint8_t>(), "u8"},
      {type_name<std::int16_t>(), "i16"}, {type_name<std::uint16_t>(), "u16"},
      {type_name<std::int32_t>(), "i32"}, {type_name<std::uint32_t>(), "u32"},
      {type_name<std::int64_t>(), "i64"}, {type_name<std::uint64_t>(), "u64"},
      {type_name<long long>(), "i64"},    {type_name<unsigned long long>(), "u64"},
      {type_name<std::size_t>(), "u64"},  {type_name<float>(), "f32"},
      {type_name<double>(), "f64"},       {type_name<bool>(), "bool"},
      {type_name<const int>(), "i32"},    {type_name<char>(), "char"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
