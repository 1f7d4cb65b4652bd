#pragma once
// The HTTP data model requests and responses share: method, URI, version, a header multi-map
// and typed extensions.
//
// - Method: a token ("GET", "POST", or any other RFC 9110 token).
// - Uri: an absolute http-style URI (scheme "://" authority [path] ["?" query] ["#" fragment]),
//   parsed once; its text is kept as given. At most kMaxLength bytes, printable ASCII only.
// - HeaderMap: names compare case-insensitively and keep insertion order; a value may be
//   marked sensitive (credentials): such values are never logged.
// - Extensions: at most one value per type, looked up by type identity; cloning clones values.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "xstd/result.h"
#include "xstd/type_name.h"

namespace http_client {

class Method {
 public:
  Method() : name_("GET") {}
  // Fails unless `name` is a non-empty token.
  static xstd::Result<Method> from(std::string_view name);
  static Method get() { return Method("GET"); }
  static Method post() { return Method("POST"); }
  static Method put() { return Method("PUT"); }
  static Method head() { return Method("HEAD"); }

  const std::string& as_str() const { return name_; }
  friend bool operator==(const Method&, const Method&) = default;

 private:
  explicit Method(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

class Uri {
 public:
  static constexpr std::size_t kMaxLength = 65534;

  Uri() = default;  // "/", which names no server
  static xstd::Result<Uri> parse(std::string_view text);

  const std::string& to_string() const { return text_; }
  const std::string& scheme() const { return scheme_; }
  // The raw user information before "@", if the authority has one (still percent-encoded).
  const std::optional<std::string>& userinfo() const { return userinfo_; }
  const std::string& host() const { return host_; }  // IPv6 literals keep their brackets
  std::optional<std::uint16_t> port() const { return port_; }
  // The path with its query, "/" when the URI has no path.
  const std::string& path_and_query() const { return path_and_query_; }

  friend bool operator==(const Uri& a, const Uri& b) { return a.text_ == b.text_; }

 private:
  std::string text_ = "/";
  std::string scheme_;
  std::optional<std::string> userinfo_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::string path_and_query_ = "/";
};

enum class Version : std::uint8_t { Http09, Http10, Http11, Http2, Http3 };

struct HeaderValue {
  std::string text;
  bool sensitive = false;  // a credential: never logged, dropped on cross-origin redirects
  friend bool operator==(const HeaderValue&, const HeaderValue&) = default;
};

struct Header {
  std::string name;
  HeaderValue value;
};

class HeaderMap {
 public:
  using const_iterator = std::vector<Header>::const_iterator;

  // Replaces every value of `name` with this one.
  void insert(std::string_view name, HeaderValue value);
  void insert(std::string_view name, std::string text) { insert(name, HeaderValue{std::move(text)}); }
  // Adds a further value of `name` after the existing ones.
  void append(std::string_view name, HeaderValue value);
  void append(std::string_view name, std::string text) { append(name, HeaderValue{std::move(text)}); }
  // Removes every value of `name`; answers how many were removed.
  std::size_t remove(std::string_view name);

  // The first value of `name`, or null.
  const HeaderValue* get(std::string_view name) const;
  std::vector<const HeaderValue*> get_all(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name) != nullptr; }

  std::size_t size() const { return headers_.size(); }
  bool empty() const { return headers_.empty(); }
  const_iterator begin() const { return headers_.begin(); }
  const_iterator end() const { return headers_.end(); }

  static bool name_equals(std::string_view a, std::string_view b);

 private:
  std::vector<Header> headers_;
};

class Extensions {
 public:
  Extensions() = default;
  Extensions(const Extensions& other);
  Extensions& operator=(const Extensions& other);
  Extensions(Extensions&&) noexcept = default;
  Extensions& operator=(Extensions&&) noexcept = default;

  // Stores `value`, replacing a value of the same type.
  template <typename T>
  void insert(T value) {
    auto holder = std::make_unique<Holder<T>>(std::move(value));
    for (auto& entry : entries_) {
      if (entry->type() == typeid(T)) {
        entry = std::move(holder);
        return;
      }
    }
    entries_.push_back(std::move(holder));
  }
  template <typename T>
  const T* get() const {
    for (const auto& entry : entries_)
      if (entry->type() == typeid(T)) return &static_cast<const Holder<T>&>(*entry).value;
    return nullptr;
  }
  template <typename T>
  std::optional<T> remove() {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if ((*it)->type() == typeid(T)) {
        std::optional<T> out(std::move(static_cast<Holder<T>&>(**it).value));
        entries_.erase(it);
        return out;
      }
    }
    return std::nullopt;
  }
  // The type names of the stored values, in insertion order.
  std::vector<std::string_view> type_names() const;
  std::size_t size() const { return entries_.size(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual std::type_index type() const = 0;
    virtual std::string_view type_name() const = 0;
    virtual std::unique_ptr<Base> clone() const = 0;
  };
  template <typename T>
  struct Holder final : Base {
    explicit Holder(T v) : value(std::move(v)) {}
    std::type_index type() const override { return typeid(T); }
    std::string_view type_name() const override { return xstd::type_name<T>(); }
    std::unique_ptr<Base> clone() const override { return std::make_unique<Holder>(value); }
    T value;
  };
  std::vector<std::unique_ptr<Base>> entries_;
};

}  // namespace http_client
