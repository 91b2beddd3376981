/*
 * Runs bodies that return, panic or throw through platform::deferClose, each once with a close
 * that succeeds and once with one that fails. run turns whatever leaves deferClose into text and
 * counts the closes, so that one table can compare every ending as a string.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using platform::Panic;
using platform::Result;

// What came out of deferClose, and how often the close ran.
struct Outcome {
  int closes = 0;
  std::string result;
};

template <class Body>
Outcome run(Body body, bool closeFails) {
  Outcome o;
  auto close = [&]() -> Result<void> {
    ++o.closes;
    if (closeFails) return platform::fail("close failed");
    return {};
  };
  try {
    // A void body leaves nothing for std::to_string to take, so that branch would not compile for
    // it; if constexpr drops it.
    if constexpr (std::is_void_v<decltype(body())>) {
      platform::deferClose(close, body);
      o.result = "returned";
    } else {
      o.result = "returned " + std::to_string(platform::deferClose(close, body));
    }
  } catch (const Panic& p) {
    // The text alone is "body failed" both for a panic with plain text and for one with an Error;
    // the prefix tells them apart.
    o.result = std::string(p.carriesError() ? "panic with error: " : "panic: ") + p.text();
  } catch (const std::exception& e) {
    o.result = std::string("exception: ") + e.what();
  }
  return o;
}

TEST(DeferClose, ClosesOnceOnEveryWayOutAndACloseErrorWins) {
  struct Case {
    const char* name;
    std::function<int()> body;
    // When false, the test wraps body in a lambda that drops the int, which sends run down its
    // void branch.
    bool returnsValue;
    const char* whenClosed;  // the outcome when the close succeeds
  };
  const Case cases[] = {
      {"returns", [] { return 7; }, false, "returned"},
      {"returns a value", [] { return 7; }, true, "returned 7"},
      {"panics", []() -> int { platform::panic("body failed"); }, false, "panic: body failed"},
      {"panics with an error", []() -> int { platform::panic(platform::Error("body failed")); }, true,
       "panic with error: body failed"},
      {"throws", []() -> int { throw std::runtime_error("body failed"); }, true, "exception: body failed"},
  };
  for (const Case& c : cases) {
    for (const bool closeFails : {false, true}) {
      const Outcome o =
          c.returnsValue ? run(c.body, closeFails) : run([&] { static_cast<void>(c.body()); }, closeFails);
      EXPECT_EQ(o.closes, 1) << c.name << (closeFails ? ", close fails" : "");
      // A close error replaces whatever the body ended with, and is carried as an error.
      EXPECT_EQ(o.result, closeFails ? "panic with error: close failed" : c.whenClosed)
          << c.name << (closeFails ? ", close fails" : "");
    }
  }
}

}  // namespace
