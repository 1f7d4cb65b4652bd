#pragma once
// The Windows clipboard: text with the application's metadata, images in their registered
// formats and as PNG, file lists from the shell's drop format. Each call opens the clipboard for
// the calling thread without an owner window and closes it before returning.

#include "win32.h"
// After windows.h, which it relies on.
#include <shellapi.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "davi/platform/clipboard.h"

namespace davi_windows::services {

// One entry: the image when the clipboard holds one, else its file list, else its text.
std::optional<davi::platform::ClipboardItem> read_from_clipboard();
// Replaces the clipboard's content with the item's first entry.
void write_to_clipboard(davi::platform::ClipboardItem item);

// The paths of a CF_HDROP handle, in order; names that cannot be read are logged and left out.
davi::platform::ExternalPaths read_drop_paths(HDROP drop);

}  // namespace davi_windows::services
