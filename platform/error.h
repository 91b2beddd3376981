// Error values, panics and the deferred close.
#pragma once

#include <exception>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {

// An error value: the text that a log line or a report shows.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

template <class T>
using Result = std::expected<T, Error>;

// The failure of a Result: `return fail("text");`.
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}

// The unwinding failure. It carries either an error (handed on unchanged) or a message text;
// either way what() is the text that the recovery point logs.
class Panic : public std::exception {
 public:
  explicit Panic(Error error) : text_(error.message()), error_(std::move(error)), isError_(true) {}
  explicit Panic(std::string text) : text_(std::move(text)), error_(text_), isError_(false) {}

  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const { return text_; }
  bool carriesError() const { return isError_; }
  const Error& error() const { return error_; }

 private:
  std::string text_;
  Error error_;
  bool isError_;
};

[[noreturn]] inline void panic(Error error) {
  throw Panic(std::move(error));
}
[[noreturn]] inline void panic(std::string text) {
  throw Panic(std::move(text));
}

// The value of a Result, or a panic that carries its error.
template <class T>
T must(Result<T> result) {
  if (!result) panic(std::move(result.error()));
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// The text of whatever is unwinding, for a recovery point: a panic's text, another exception's
// what(), or a fixed text for something that is no exception at all.
std::string describeCurrentException();

// Runs `body`, then `close` on every way out. When `close` returns an error, that error is raised
// as a panic, on the normal way out as well as in place of a failure already unwinding.
template <class Close, class Body>
decltype(auto) deferClose(Close&& close, Body&& body) {
  auto closeOrPanic = [&] {
    if (Result<void> closed = close(); !closed) throw Panic(std::move(closed.error()));
  };
  if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
    try {
      body();
    } catch (...) {
      closeOrPanic();
      throw;
    }
    closeOrPanic();
  } else {
    std::invoke_result_t<Body> result = [&]() -> std::invoke_result_t<Body> {
      try {
        return body();
      } catch (...) {
        closeOrPanic();
        throw;
      }
    }();
    closeOrPanic();
    return result;
  }
}

// Runs `body`, then `cleanup` on every way out; cleanup's own result is dropped.
template <class Cleanup, class Body>
decltype(auto) deferIgnore(Cleanup&& cleanup, Body&& body) {
  struct Guard {
    Cleanup& fn;
    ~Guard() { static_cast<void>(fn()); }
  } guard{cleanup};
  return body();
}

}  // namespace platform
