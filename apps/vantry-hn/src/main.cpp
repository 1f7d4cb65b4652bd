// Entry point. The window and its start-up are not built yet: the program names itself and ends.
#include <cstdio>

namespace {
constexpr const char* kProductName = "Vantry HN";
constexpr const char* kVersion = "0.4.0";
}  // namespace

int main() {
  std::printf("%s %s\n", kProductName, kVersion);
  return 0;
}
