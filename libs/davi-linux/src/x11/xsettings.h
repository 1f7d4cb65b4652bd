#pragma once
// The integer settings of an XSETTINGS manager's _XSETTINGS_SETTINGS property
// ("Net/DoubleClickTime" and the like). Strings and colours are skipped; data cut short ends the
// list where it breaks.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace davi_linux::x11 {

std::map<std::string, std::int32_t> parse_xsettings_integers(std::string_view data);

}  // namespace davi_linux::x11
