/*
 * Defines the program's name and version as constant C strings.
 */
#include "app/product.h"

namespace vantry_hn::app {

const char* const kProductName = "Vantry HN";
const char* const kVersion = "0.4.0";

}  // namespace vantry_hn::app
