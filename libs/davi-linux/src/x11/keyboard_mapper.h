#pragma once
// X11KeyboardMapper: rewrites key bindings written for a US keyboard into what the current
// layout types on the same physical keys (punctuation and digits), with the form menus show.

#include <map>
#include <string>

#include "davi/platform/keyboard.h"
#include "x11/connection.h"

namespace davi_linux::x11 {

class X11KeyboardMapper final : public davi::platform::PlatformKeyboardMapper {
 public:
  // Reads the layout active now; a layout change needs a new mapper.
  explicit X11KeyboardMapper(const Connection& connection);
  davi::platform::MappedKeystroke map_key_equivalent(davi::platform::Keystroke keystroke,
                                                     bool use_key_equivalents) const override;

 private:
  struct Typed {
    xcb_keycode_t key;
    bool shifted;
  };
  std::map<std::string, Typed> character_to_key_;
  std::map<xcb_keycode_t, std::string> unshifted_;
  std::map<xcb_keycode_t, std::string> shifted_;
};

}  // namespace davi_linux::x11
