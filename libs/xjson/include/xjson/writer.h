#pragma once
// The compact JSON writer: no white space between tokens, RFC 8259 string escapes, shortest
// round-trip numbers.
//
//   std::string out;
//   xjson::Writer w(out);
//   w.begin_object(); w.key("a"); w.number(2.0); w.end_object();   // {"a":2.0}
//
// Strings: `"` and `\` escaped with a backslash; U+0008, U+0009, U+000A, U+000C, U+000D as
// \b \t \n \f \r; other controls below U+0020 as \u00xx (lowercase hex); everything else,
// non-ASCII included, as the bytes given.
// Floats: the shortest decimal text that reads back to the same value (a float as a 32-bit
// value), an integral value keeping ".0" (2.0); exponent form below 1e-5 (1e-6 for float) and
// from 1e16 (1e13 for float) on, as "1e16", "1.5e-7"; not finite: null.
// Commas are placed by the writer; the caller only balances begin/end and gives each object
// value a key first. Writing cannot fail.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xjson {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void null() { separate(), out_.append("null"); }
  void boolean(bool value) { separate(), out_.append(value ? "true" : "false"); }
  void integer(std::int64_t value);
  void integer(std::uint64_t value);
  void number(double value);
  void number(float value);
  void string(std::string_view text);

  void begin_object() { separate(), out_.push_back('{'), comma_ = false; }
  void key(std::string_view name);
  void end_object() { out_.push_back('}'), comma_ = true; }
  void begin_array() { separate(), out_.push_back('['), comma_ = false; }
  void end_array() { out_.push_back(']'), comma_ = true; }

 private:
  // A value or key needs a comma before it when something precedes it at the same level.
  void separate() {
    if (comma_) out_.push_back(',');
    comma_ = true;
  }

  std::string& out_;
  bool comma_ = false;
};

// Appends `text` as a JSON string (quotes included) by the rules above.
void write_string(std::string& out, std::string_view text);

// The shortest round-trip text of a finite value ("2.0", "0.1", "1e16", "-0.0"). Needs at most
// 32 bytes; returns the length written. Not finite values give "NaN", "inf" or "-inf" (for
// messages; the writer writes null instead).
std::size_t format_float(double value, char* out);
std::size_t format_float(float value, char* out);
std::string float_text(double value);

}  // namespace xjson
