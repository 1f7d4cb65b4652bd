#pragma once
// Service addresses the environment may replace. The end-to-end tests point the services at
// loopback fakes through variables (VANTRY_HN_SEARCH_URL, VANTRY_OPENAI_URL, ...); since such a
// variable could otherwise send the user's requests, and the API key with them, to any host, a
// replacement is taken only when it is an http or https URL whose host is this machine.

#include <string>
#include <string_view>

namespace http_client {

// 127.0.0.0/8 as a dotted-decimal literal, [::1] (as a URI writes it, in brackets) or
// "localhost" (any case). Names that merely start like one ("127.0.0.1.example.com",
// "localhost.example.com") and other spellings of an address (hexadecimal, octal, one number)
// are not loopback here.
bool is_loopback_host(std::string_view host);

// The value of `variable` when it is set, non-empty and names a loopback http(s) URL; else
// `fallback` (the public address, or empty for the caller's own default). A value that is
// refused logs one WARN (per variable and value) naming the variable and the refused host, never
// the whole value, which may hold credentials.
std::string service_url(const char* variable, std::string_view fallback);

}  // namespace http_client
