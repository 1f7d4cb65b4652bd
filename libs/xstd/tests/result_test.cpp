/*
 * Checks Result and Error: holding a value or an error, wrapping errors in context, printing the
 * chain of causes, and leaving a function early through TRY and CO_TRY. An error grows from the
 * inside out, each context becoming the new outer message with the former error as its cause. A
 * small coroutine type gives CO_TRY something to run in. The death tests cover asking a result for
 * the side it does not hold.
 */
#include "xstd/result.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using xstd::Error;
using xstd::make_error;
using xstd::Result;

// Takes the innermost message first, the reverse of the printed order: {"b", "a"} prints as "a:
// b". The list must not be empty, because front() is read unconditionally.
Error chain(const std::vector<std::string>& messages_inner_first) {
  Error e = make_error(messages_inner_first.front());
  for (std::size_t i = 1; i < messages_inner_first.size(); ++i)
    e = std::move(e).context(messages_inner_first[i]);
  return e;
}

// A value converts to a result only where it converts to the value type: no `return 5;` building
// a vector of five, no raw pointer silently adopted by a unique_ptr.
static_assert(std::is_convertible_v<int, xstd::Result<long>>);
static_assert(!std::is_convertible_v<int, xstd::Result<std::vector<int>>>);
static_assert(!std::is_convertible_v<int*, xstd::Result<std::unique_ptr<int>>>);
// The same pair of types that the line above refuses to convert implicitly must still work when
// the construction is spelled out.
static_assert(std::is_constructible_v<xstd::Result<std::unique_ptr<int>>, int*>);

TEST(Result, HoldsAValueOrAnError) {
  Result<std::string> ok = std::string("v");
  ASSERT_TRUE(ok.is_ok());
  EXPECT_EQ(*ok, "v");
  EXPECT_EQ(ok->size(), 1u);

  Result<std::string> err = make_error("boom");
  ASSERT_TRUE(err.is_err());
  EXPECT_FALSE(err);
  EXPECT_EQ(err.error().message(), "boom");
  // value_or is called on an rvalue, so this is the last use of err.
  EXPECT_EQ(std::move(err).value_or("fallback"), "fallback");
  // ok() turns a result into an optional, and the error is lost on the way.
  EXPECT_EQ(Result<int>(make_error("x")).ok(), std::nullopt);
  EXPECT_EQ(Result<int>(7).ok(), 7);

  EXPECT_TRUE(xstd::ok().is_ok());
  EXPECT_EQ(Result<void>(make_error("v")).error().message(), "v");
}

TEST(Result, ContextWrapsErrorsAndLeavesValuesAlone) {
  Result<int> value = Result<int>(3).context("reading");
  EXPECT_EQ(*value, 3);

  Result<int> failed = Result<int>(make_error("disk full")).context("saving settings");
  const Error& e = failed.error();
  // message() gives the outermost text only; the earlier error is reached through cause(), which
  // is null at the innermost one.
  EXPECT_EQ(e.message(), "saving settings");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "disk full");
  EXPECT_EQ(e.cause()->cause(), nullptr);

  Result<void> void_failed = Result<void>(make_error("b")).context("a");
  EXPECT_EQ(void_failed.error().to_string(), "a: b");
}

TEST(Error, ToStringAndRootCauseWalkTheWholeChain) {
  Error e = chain({"innermost", "inner", "outer"});
  EXPECT_EQ(e.to_string(), "outer: inner: innermost");
  EXPECT_EQ(e.root_cause().message(), "innermost");
  const Error alone = make_error("alone");
  // Equal addresses show that an error without a cause is its own root and is returned by
  // reference, not as a copy.
  EXPECT_EQ(&alone.root_cause(), &alone);
  EXPECT_EQ(alone.to_string(), "alone");
}

TEST(Error, ReportListsCausesInTheAnyhowLayout) {
  struct Case {
    std::vector<std::string> inner_first;
    std::string want;
  };
  // Built innermost first, from c10 down to c0 and then "top", so that the report numbers the
  // causes 0 to 10 and reaches a two-digit index.
  std::vector<std::string> eleven_causes;
  for (int i = 10; i >= 0; --i) eleven_causes.push_back("c" + std::to_string(i));
  eleven_causes.push_back("top");
  // A single cause is indented without a number; two or more are numbered from the outermost
  // cause. Numbers are right-aligned, so 10 starts one column earlier, and further lines of a
  // message line up under its first.
  const Case cases[] = {
      {{"outer"}, "outer"},
      {{"inner", "outer"}, "outer\n\nCaused by:\n    inner"},
      {{"b", "a", "outer"}, "outer\n\nCaused by:\n    0: a\n    1: b"},
      {{"line 1\nline 2", "outer"}, "outer\n\nCaused by:\n    line 1\n    line 2"},
      {{"b1\nb2", "a", "outer\nsecond"},
       "outer\nsecond\n\nCaused by:\n    0: a\n    1: b1\n       b2"},
      {eleven_causes,
       "top\n\nCaused by:\n    0: c0\n    1: c1\n    2: c2\n    3: c3\n    4: c4\n    5: c5\n"
       "    6: c6\n    7: c7\n    8: c8\n    9: c9\n   10: c10"},
  };
  for (const Case& c : cases) EXPECT_EQ(chain(c.inner_first).report(), c.want);
}

TEST(Result, MapTransformsValuesAndPassesErrorsThrough) {
  // Takes the pointer by value, so this compiles only if map moves the value out of the result.
  auto twice = [](std::unique_ptr<int> p) { return *p * 2; };
  EXPECT_EQ(*Result<std::unique_ptr<int>>(std::make_unique<int>(21)).map(twice), 42);
  EXPECT_EQ(Result<std::unique_ptr<int>>(make_error("no")).map(twice).error().message(), "no");

  int seen = 0;
  // A callable that returns nothing turns the result into a Result<void>.
  Result<void> done = Result<int>(5).map([&](int v) { seen = v; });
  EXPECT_TRUE(done.is_ok());
  EXPECT_EQ(seen, 5);
}

// TRY yields the value (moved out, so move-only types pass) or returns the error at once.
Result<std::unique_ptr<int>> make_box(bool fail) {
  if (fail) return make_error("no box");
  return std::make_unique<int>(7);
}
// For a Result<void>, returning {} means success.
Result<void> check(bool fail) {
  if (fail) return make_error("check failed");
  return {};
}
// `steps` records how far the body got: 0 if the first TRY returned, 1 if the second did, 2 at the
// end.
Result<int> use_box(bool fail_box, bool fail_check, int& steps) {
  std::unique_ptr<int> box = TRY(make_box(fail_box));
  ++steps;
  // On a Result<void> there is no value to take, so TRY stands as a statement of its own.
  TRY(check(fail_check));
  ++steps;
  return *box + 1;
}

TEST(Try, YieldsTheValueOrReturnsTheErrorEarly) {
  struct Case {
    bool fail_box, fail_check;
    int want_steps;
    const char* want;  // error message, or null for the value 8
  };
  const Case cases[] = {
      {false, false, 2, nullptr},
      {true, false, 0, "no box"},
      {false, true, 1, "check failed"},
  };
  for (const Case& c : cases) {
    int steps = 0;
    Result<int> r = use_box(c.fail_box, c.fail_check, steps);
    EXPECT_EQ(steps, c.want_steps);
    if (c.want == nullptr) {
      EXPECT_EQ(r.value(), 8);
    } else {
      EXPECT_EQ(r.error().message(), c.want);
    }
  }
}

// The least coroutine that can host CO_TRY: runs eagerly to completion, keeps its co_return.
template <typename T>
class Eager {
 public:
  struct promise_type {
    // Empty until the coroutine reaches co_return, since Result<T> has no obvious value to start
    // with.
    std::optional<Result<T>> result;
    Eager get_return_object() {
      return Eager(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    // Not suspending here makes the body run within the call, so the result is ready by the time
    // the caller has the Eager.
    std::suspend_never initial_suspend() noexcept { return {}; }
    // Suspending at the end keeps the frame, and the result in it, alive until the destructor
    // destroys it.
    std::suspend_always final_suspend() noexcept { return {}; }
    // Taking a Result<T> lets co_return accept a plain value as well as an error.
    void return_value(Result<T> r) { result.emplace(std::move(r)); }
    void unhandled_exception() { std::terminate(); }
  };
  // The source is left with a null handle, so the frame is destroyed once, by the new owner.
  Eager(Eager&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  ~Eager() {
    if (handle_) handle_.destroy();
  }
  // Moves the result out of the frame, so call it once and only while this object is alive.
  Result<T> get() { return std::move(*handle_.promise().result); }

 private:
  explicit Eager(std::coroutine_handle<promise_type> h) : handle_(h) {}
  std::coroutine_handle<promise_type> handle_;
};

Eager<int> co_use_box(bool fail_box) {
  // A coroutine may not contain a plain return, which is why the early exit here needs CO_TRY
  // rather than TRY.
  std::unique_ptr<int> box = CO_TRY(make_box(fail_box));
  co_return *box + 1;
}

TEST(Try, CoTryReturnsTheErrorFromACoroutine) {
  EXPECT_EQ(co_use_box(false).get().value(), 8);
  EXPECT_EQ(co_use_box(true).get().error().message(), "no box");
}

TEST(ResultDeathTest, UnwrappingAnErrorIsFatal) {
  Result<int> err = make_error("boom");
  // The pattern is a regular expression, so the parentheses of the message are escaped.
  EXPECT_DEATH((void)err.value(), "called `Result::unwrap\\(\\)` on an `Err` value: boom");
  Result<void> void_err = make_error("a").context("b");
  // The message carries the whole chain, outermost first, and not just the latest context.
  EXPECT_DEATH(void_err.value(), "called `Result::unwrap\\(\\)` on an `Err` value: b: a");
  Result<int> ok = 1;
  // The opposite mistake, asking a success for its error, is fatal too.
  EXPECT_DEATH((void)ok.error(), "called `Result::unwrap_err\\(\\)` on an `Ok` value");
}

}  // namespace
