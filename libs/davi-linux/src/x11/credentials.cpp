/*
 * Keeps one password per application and URL in the Secret Service through libsecret's blocking
 * calls. The attribute schema is shared by the three operations, and they find an item by
 * application and target alone, so the user name is data to read back and not part of the key.
 * Storing clears the old match before it writes the new one, lookup copies the first match into
 * plain strings and bytes, and clearing treats a missing item as an error. A GError from libsecret
 * ends in one helper that turns it into the project's error type and frees it.
 */
#include <libsecret/secret.h>

#include "x11/services.h"

namespace davi_linux::x11 {

namespace {

const SecretSchema* schema() {
  // With DONT_MATCH_NAME a search compares the attributes only, so an item saved under another
  // schema name is found as well. The entry with a null name ends the attribute list.
  static const SecretSchema kSchema = {"org.vantry.Credentials",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

// The target an item is found by, as the credential store names it.
std::string target_of(const std::string& url) {
  return "zur:aru=" + url;
}

// Takes ownership of `error` and frees it, so callers must not touch it afterwards. A null error
// is accepted and reads as "unknown error".
xstd::Error secret_error(const char* what, GError* error) {
  std::string message =
      std::string(what) + ": " + (error != nullptr ? error->message : "unknown error");
  g_clear_error(&error);
  return xstd::make_error(std::move(message));
}

}  // namespace

xstd::Result<void> store_secret(const std::string& application, const std::string& url,
                                const std::string& username,
                                const std::vector<std::uint8_t>& password) {
  // One item per target: an older item under another user name goes first.
  GError* error = nullptr;
  // The user name is left out of the match on purpose. The returned flag is ignored because FALSE
  // without an error only means that there was nothing to replace.
  secret_password_clear_sync(schema(), nullptr, &error, "application", application.c_str(),
                             "target", target_of(url).c_str(), nullptr);
  if (error != nullptr) return secret_error("cannot replace the stored credentials", error);
  // The length is passed explicitly, so a password may hold any bytes, zero included. The value is
  // a copy with its own reference, released right after the store call whether that succeeded or
  // not.
  SecretValue* value =
      secret_value_new(reinterpret_cast<const gchar*>(password.data()),
                       static_cast<gssize>(password.size()), "application/octet-stream");
  const std::string label = application + " (" + url + ")";
  const gboolean stored = secret_password_store_binary_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error, "application",
      application.c_str(), "target", target_of(url).c_str(), "username", username.c_str(), nullptr);
  secret_value_unref(value);
  if (stored == FALSE) return secret_error("cannot store credentials in the Secret Service", error);
  return {};
}

xstd::Result<std::optional<davi::platform::Credentials>> lookup_secret(
    const std::string& application, const std::string& url) {
  GHashTable* attributes = secret_attributes_build(schema(), "application", application.c_str(),
                                                   "target", target_of(url).c_str(), nullptr);
  GError* error = nullptr;
  // Without SECRET_SEARCH_ALL at most one item comes back. UNLOCK may make the service ask the
  // user for the keyring's password, so this call can block for long.
  GList* found = secret_password_searchv_sync(
      schema(), attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &error);
  g_hash_table_unref(attributes);
  if (error != nullptr)
    return secret_error("cannot read credentials from the Secret Service", error);
  // Nothing stored is a normal answer here: an empty optional and no error.
  if (found == nullptr) return std::optional<davi::platform::Credentials>();
  auto* item = static_cast<SecretRetrievable*>(found->data);
  davi::platform::Credentials credentials;
  GHashTable* item_attributes = secret_retrievable_get_attributes(item);
  if (const auto* username =
          static_cast<const char*>(g_hash_table_lookup(item_attributes, "username"))) {
    credentials.username = username;
  }
  g_hash_table_unref(item_attributes);
  SecretValue* value = secret_retrievable_retrieve_secret_sync(item, nullptr, &error);
  // Frees the list and the item in it, so `item` is dangling from here on. `value` holds its own
  // reference and stays usable.
  g_list_free_full(found, g_object_unref);
  if (value == nullptr) return secret_error("cannot read the stored password", error);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  credentials.password.assign(bytes, bytes + length);
  secret_value_unref(value);
  return std::optional(std::move(credentials));
}

xstd::Result<void> clear_secret(const std::string& application, const std::string& url) {
  GError* error = nullptr;
  const gboolean removed =
      secret_password_clear_sync(schema(), nullptr, &error, "application", application.c_str(),
                                 "target", target_of(url).c_str(), nullptr);
  if (error != nullptr)
    return secret_error("cannot delete credentials from the Secret Service", error);
  // FALSE without an error means that no item matched, which is reported to the caller, unlike in
  // store_secret.
  if (removed == FALSE) return xstd::make_error("no stored credentials for " + url);
  return {};
}

}  // namespace davi_linux::x11
