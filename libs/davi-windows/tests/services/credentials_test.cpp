/*
 * Writes, reads, replaces and deletes credentials in the user's real Windows credential store. One
 * raw CredReadW checks how an entry is stored, and the service's own functions check the rest.
 */
#include "services/credentials.h"

#include <gtest/gtest.h>

#include "services/win_util.h"
// After windows.h, which it relies on.
#include <wincred.h>

namespace davi_windows::services {
namespace {

constexpr std::string_view kUrl = "https://api.openai.example/v1";

// Whatever an earlier run left is deleted first; that fails when there is nothing, so the result
// is ignored.
TEST(CredentialManager, WritesReadsAndDeletesUnderTheUrlsTarget) {
  (void)delete_credentials(kUrl);
  const std::vector<std::uint8_t> password = {'s', 0, 'e', 0xFF, 'c'};  // bytes, NULs included
  ASSERT_TRUE(write_credentials(kUrl, "d\xC3\xA9v", password).is_ok());

  // Stored as a generic credential named after the URL.
  PCREDENTIALW raw = nullptr;
  ASSERT_TRUE(CredReadW(L"zur:aru=https://api.openai.example/v1", CRED_TYPE_GENERIC, 0, &raw));
  EXPECT_EQ(std::wstring_view(raw->UserName), L"d\u00e9v");
  // CredReadW allocated the block that UserName points into, so it is freed only after the
  // comparison.
  CredFree(raw);

  auto read = read_credentials(kUrl);
  ASSERT_TRUE(read.is_ok()) << read.error().message();
  ASSERT_TRUE(read.value().has_value());
  EXPECT_EQ(read.value()->username, "d\xC3\xA9v");
  EXPECT_EQ(read.value()->password, password);

  // Writing again replaces.
  ASSERT_TRUE(write_credentials(kUrl, "other", std::vector<std::uint8_t>{'x'}).is_ok());
  EXPECT_EQ(read_credentials(kUrl).value()->username, "other");

  ASSERT_TRUE(delete_credentials(kUrl).is_ok());
  auto gone = read_credentials(kUrl);
  ASSERT_TRUE(gone.is_ok());
  EXPECT_FALSE(gone.value().has_value());
}

TEST(CredentialManager, AMissingCredentialReadsAsNoneButDeletingItFails) {
  // Absence is a successful read with no value, but an error for a delete.
  constexpr std::string_view kNever = "https://never-written.example";
  auto read = read_credentials(kNever);
  ASSERT_TRUE(read.is_ok()) << read.error().message();
  EXPECT_FALSE(read.value().has_value());
  EXPECT_FALSE(delete_credentials(kNever).is_ok());
}

}  // namespace
}  // namespace davi_windows::services
