/*
 * Stores, reads and deletes one generic credential per URL in the Windows Credential Manager. The
 * three functions derive the target name through credential_target, so they must keep sharing it
 * to find each other's entries. System failures come back as error results.
 */
#include "services/credentials.h"

#include "win32.h"
// After windows.h, which it relies on.
#include <wincred.h>

#include <fmt/core.h>

#include "services/portable/tables.h"
#include "services/win_util.h"

namespace davi_windows::services {

xstd::Result<void> write_credentials(std::string_view url, std::string_view username,
                                     std::span<const std::uint8_t> password) {
  // The CREDENTIALW fields are non-const pointers, so the strings and the password are copied into
  // local buffers, which must outlive the CredWriteW call.
  std::wstring target = wide(credential_target(url));
  std::wstring user = wide(username);
  std::vector<std::uint8_t> blob(password.begin(), password.end());
  if (blob.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE)
    return xstd::make_error("Failed to write credentials to Windows Credential Manager: password too long");
  CREDENTIALW credential{};
  credential.Flags = 0;
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.Comment = nullptr;
  GetSystemTimeAsFileTime(&credential.LastWritten);
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = blob.data();
  // The credential survives logoff and is visible to later sessions of the same user on this
  // computer only.
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  credential.AttributeCount = 0;
  credential.Attributes = nullptr;
  credential.TargetAlias = nullptr;
  credential.UserName = user.data();
  const bool written = CredWriteW(&credential, 0);
  // Fetched right after the write, before another call can overwrite it. The password copy is then
  // wiped whether or not the write succeeded.
  const DWORD code = GetLastError();
  SecureZeroMemory(blob.data(), blob.size());
  if (!written) return win32_error("Failed to write credentials to Windows Credential Manager", code);
  return {};
}

xstd::Result<std::optional<davi::platform::Credentials>> read_credentials(std::string_view url) {
  const std::wstring target = wide(credential_target(url));
  PCREDENTIALW found = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) {
    const DWORD code = GetLastError();
    // A missing credential is a successful empty answer; other failures are errors.
    if (code == ERROR_NOT_FOUND) return std::optional<davi::platform::Credentials>();
    return win32_error("Failed to read credentials from Windows Credential Manager", code);
  }
  // Freed in every outcome.
  struct Free {
    PCREDENTIALW credential;
    ~Free() { CredFree(credential); }
  } free_later{found};
  // The name may be null in the stored credential and is then read as empty. One that is not valid
  // UTF-16 fails the whole read.
  const std::wstring_view user = found->UserName != nullptr ? found->UserName : L"";
  auto username = from_utf16(units_of(user));
  if (!username) return std::move(username).error();
  davi::platform::Credentials credentials;
  credentials.username = std::move(username).value();
  // Copies the bytes out, since the system's block is freed on return.
  credentials.password.assign(found->CredentialBlob, found->CredentialBlob + found->CredentialBlobSize);
  return std::optional<davi::platform::Credentials>(std::move(credentials));
}

xstd::Result<void> delete_credentials(std::string_view url) {
  const std::wstring target = wide(credential_target(url));
  if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0))
    return win32_error("Failed to delete credentials from Windows Credential Manager");
  return {};
}

}  // namespace davi_windows::services
