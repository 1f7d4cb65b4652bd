#include "xfile/xfile.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace xfile {
namespace {

// Random, so that two running instances never write the same temporary file.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
  std::random_device random;
  std::filesystem::path temporary = target;
  temporary += fmt::format(".{:08x}.tmp", random());
  return temporary;
}

xstd::Error file_error(std::string_view step, const std::filesystem::path& path,
                       const std::string& reason) {
  return xstd::make_error(fmt::format("{} {}: {}", step, utf8(path), reason));
}

#if defined(_WIN32)

std::string last_error_text() {
  const DWORD code = GetLastError();
  char buffer[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, buffer, sizeof buffer, nullptr);
  while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n')) --length;
  if (length == 0) return fmt::format("error {}", code);
  return std::string(buffer, length);
}

// An absolute security descriptor whose DACL grants the process's user everything and
// nobody else anything; SE_DACL_PROTECTED keeps the folder's inheritable entries out.
class OwnerOnlyDescriptor {
 public:
  bool build() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size / sizeof(DWORD) + 1);
    const bool have_user = GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    CloseHandle(token);
    if (!have_user) return false;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
    acl_.resize(acl_size / sizeof(DWORD) + 1);
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    return InitializeAcl(acl, acl_size, ACL_REVISION) &&
           AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
           InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
           SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  }
  SECURITY_ATTRIBUTES* attributes() {
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    return &attributes_;
  }

 private:
  std::vector<DWORD> user_;  // DWORDs: TOKEN_USER and ACL need their alignment
  std::vector<DWORD> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

xstd::Result<void> write_temporary(const std::filesystem::path& temporary, std::string_view bytes,
                                   Access access) {
  OwnerOnlyDescriptor owner_only;
  if (access == Access::OwnerOnly && !owner_only.build())
    return file_error("cannot create", temporary, last_error_text());
  // The DACL is set as the file is created, so the secret is never readable by others.
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0,
                            access == Access::OwnerOnly ? owner_only.attributes() : nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file_error("cannot create", temporary, last_error_text());
  bool ok = true;
  while (ok && !bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    ok = WriteFile(file, bytes.data(), chunk, &written, nullptr) && written > 0;
    bytes.remove_prefix(written);
  }
  // Flushed before the rename, so the rename never exposes an empty file after a power loss.
  ok = ok && FlushFileBuffers(file);
  const std::string reason = ok ? std::string() : last_error_text();
  ok = CloseHandle(file) && ok;
  if (!ok) {
    DeleteFileW(temporary.c_str());
    return file_error("cannot write", temporary, reason.empty() ? last_error_text() : reason);
  }
  return {};
}

xstd::Result<void> replace(const std::filesystem::path& temporary,
                           const std::filesystem::path& target) {
  if (MoveFileExW(temporary.c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {};
  const std::string reason = last_error_text();
  DeleteFileW(temporary.c_str());
  return file_error("cannot replace", target, reason);
}

#else

xstd::Result<void> write_temporary(const std::filesystem::path& temporary, std::string_view bytes,
                                   Access access) {
  const mode_t mode = access == Access::OwnerOnly ? 0600 : 0666;
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return file_error("cannot create", temporary, std::strerror(errno));
  int error = 0;
  while (error == 0 && !bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno != EINTR) {
      error = errno;
    }
  }
  // Flushed before the rename, so the rename never exposes an empty file after a power loss.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return file_error("cannot write", temporary, std::strerror(error));
  }
  return {};
}

xstd::Result<void> replace(const std::filesystem::path& temporary,
                           const std::filesystem::path& target) {
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return file_error("cannot replace", target, std::strerror(error));
  }
  // The rename itself is made durable by syncing the folder; the file is already whole either
  // way, so a folder that cannot be synced costs only durability of the newest write.
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

#endif

}  // namespace

std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

xstd::Result<void> write_atomically(const std::filesystem::path& target, std::string_view bytes,
                                    Access access) {
  const std::filesystem::path temporary = temporary_beside(target);
  TRY(write_temporary(temporary, bytes, access));
  return replace(temporary, target);
}

}  // namespace xfile
