#pragma once
// Credentials in the Windows Credential Manager: one generic credential per URL, its target
// "zur:aru=" and the URL. Blocking calls, made by the platform's credential tasks on the main
// thread. Passwords are bytes, stored as they are and never logged.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "davi/platform/platform.h"
#include "xstd/result.h"

namespace davi_windows::services {

// Stores or replaces the credential of `url`.
xstd::Result<void> write_credentials(std::string_view url, std::string_view username,
                                     std::span<const std::uint8_t> password);
// None when no credential of `url` exists.
xstd::Result<std::optional<davi::platform::Credentials>> read_credentials(std::string_view url);
// Deleting a credential that does not exist is an error.
xstd::Result<void> delete_credentials(std::string_view url);

}  // namespace davi_windows::services
