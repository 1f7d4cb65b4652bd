// Credentials in the Secret Service of a private D-Bus session (see with-keyring).
#include <gtest/gtest.h>

#include "x11/services.h"

namespace {

using davi_linux::x11::clear_secret;
using davi_linux::x11::lookup_secret;
using davi_linux::x11::store_secret;

// The length comes from the view and not from a terminator, so the result is exactly the
// characters of the text: bytes("new") holds three bytes.
std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(Credentials, AreWrittenReadReplacedAndDeletedPerUrl) {
  const std::string app = "vantry-test";
  const std::string url = "https://news.example.com";
  const std::string other = "https://api.example.com";

  // A lookup answers in two layers: the result tells whether the service could be asked, the
  // optional inside it whether an item exists. The outer one has to be asserted first, because
  // value() is read right after it.
  auto missing = lookup_secret(app, url);
  ASSERT_TRUE(missing.is_ok()) << missing.error().message();
  EXPECT_FALSE(missing.value().has_value()) << "never written: none, not an error";

  // Passwords are bytes: a NUL and high bytes survive.
  const std::vector<std::uint8_t> password = {'p', 0, 0xff, 'w'};
  auto stored = store_secret(app, url, "alice", password);
  ASSERT_TRUE(stored.is_ok()) << stored.error().message();
  // A second URL of the same application, there to show at the end that replacing and clearing the
  // first item leaves this one alone.
  ASSERT_TRUE(store_secret(app, other, "bob", bytes("second")).is_ok());
  auto read = lookup_secret(app, url);
  ASSERT_TRUE(read.is_ok() && read.value().has_value());
  EXPECT_EQ(read.value()->username, "alice");
  EXPECT_EQ(read.value()->password, password);

  // Writing again replaces the one item of that URL, user name included.
  ASSERT_TRUE(store_secret(app, url, "carol", bytes("new")).is_ok());
  read = lookup_secret(app, url);
  ASSERT_TRUE(read.is_ok() && read.value().has_value());
  EXPECT_EQ(read.value()->username, "carol");
  EXPECT_EQ(read.value()->password, bytes("new"));
  EXPECT_FALSE(lookup_secret("another-app", url).value().has_value())
      << "items belong to their application";

  ASSERT_TRUE(clear_secret(app, url).is_ok());
  EXPECT_FALSE(lookup_secret(app, url).value().has_value());
  // Clearing differs from looking up here: a lookup answers an absent item with an empty optional.
  EXPECT_TRUE(clear_secret(app, url).is_err()) << "deleting what is not there is an error";
  read = lookup_secret(app, other);
  ASSERT_TRUE(read.is_ok() && read.value().has_value()) << "other URLs keep theirs";
  EXPECT_EQ(read.value()->username, "bob");
}

}  // namespace
