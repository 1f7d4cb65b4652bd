// Entry point. The window and its start-up are not built yet: the program names itself and ends.
#include <cstdio>

#include "app/product.h"

int main() {
  std::printf("%s %s\n", vantry_hn::app::kProductName, vantry_hn::app::kVersion);
  return 0;
}
