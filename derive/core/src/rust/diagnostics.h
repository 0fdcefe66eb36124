// Diagnostics and the result type every fallible step returns.
//
// A diagnostic is one message with a start and an end span. It is rendered
// as `compile_error!{"text"}` with the start span on the path and the end
// span on the brace group, so the compiler underlines the whole range even
// where it cannot join spans itself; at the call site, as
// `::core::compile_error!{"text"}`.
#pragma once

#include <new>
#include <string>
#include <utility>

#include "rust/tokens.h"

namespace mishapkit {

struct Diagnostic {
  std::string text;
  Span start;
  Span end;
};

inline Diagnostic error_at(Span span, std::string text) {
  return Diagnostic{std::move(text), span, span};
}

// Where a diagnostic about the token `t` points: a group at its opening
// delimiter.
inline Span diagnostic_span(const Token& t) { return t.is_open() ? t.open_span() : t.span; }

// Spanning the token trees of `trees`: the start span is that of the first
// tree, the end span that of the last (a group counts as one tree with its
// whole span); an empty range gives the call site.
Diagnostic error_spanning(const TokenRange& trees, std::string text);

// Appends the compile-error invocation of `d` to `out`; the message's
// literal lives in `texts`.
void render(const Diagnostic& d, TokenStream& out, TextArena& texts);

// Reports value() of a failed Result, a programming error: throws
// std::logic_error, which the C boundary turns into an internal error.
[[noreturn]] void value_of_failed_result(const Diagnostic& error);
#ifndef NDEBUG
#define MISHAPKIT_CHECK_OK_() \
  if (!ok_) value_of_failed_result(*error_)
#else
#define MISHAPKIT_CHECK_OK_() static_cast<void>(0)
#endif

// Either a value or one diagnostic. Hand-rolled rather than two optionals:
// it is instantiated for every parsed record, and each optional would add
// its own chain of functions to every one of them. A failure's diagnostic
// is held on the heap, here and in Status: a result is then its value and a
// pointer, which keeps small the frames of the readers that recurse as deep
// as input nests (derive/doc/limits.md).
// A failure's diagnostic passed on from one Status or Result to another
// (MISHAPKIT_TRY): the pointer moves, the diagnostic stays where it is.
struct Failure {
  Diagnostic* error;  // owned
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)), ok_(true) {}  // NOLINT: implicit by design
  Result(Diagnostic error) : error_(new Diagnostic(std::move(error))) {}  // NOLINT
  Result(Failure failure) : error_(failure.error) {}                      // NOLINT
  Result(Result&& other) : error_(other.error_), ok_(other.ok_) {
    other.error_ = nullptr;
    if (ok_) new (&value_) T(std::move(other.value_));
  }
  Result& operator=(Result&& other) {
    if (this != &other) {
      this->~Result();
      new (this) Result(std::move(other));
    }
    return *this;
  }
  ~Result() {
    if (ok_) value_.~T();
    delete error_;
  }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  // The value; ok() only (checked where NDEBUG is not defined). The check
  // is written into each accessor rather than called: a function more per
  // Result<T> is code generated again for every T.
  T& value() & {
    MISHAPKIT_CHECK_OK_();
    return value_;
  }
  const T& value() const& {
    MISHAPKIT_CHECK_OK_();
    return value_;
  }
  T&& value() && {
    MISHAPKIT_CHECK_OK_();
    return std::move(value_);
  }
  T* operator->() {
    MISHAPKIT_CHECK_OK_();
    return &value_;
  }
  const T* operator->() const {
    MISHAPKIT_CHECK_OK_();
    return &value_;
  }
  T& operator*() & {
    MISHAPKIT_CHECK_OK_();
    return value_;
  }
  const T& operator*() const& {
    MISHAPKIT_CHECK_OK_();
    return value_;
  }
  // A failed result only.
  const Diagnostic& error() const& { return *error_; }
  Diagnostic&& error() && { return std::move(*error_); }
  Failure failure() && {
    Failure f{error_};
    error_ = nullptr;
    return f;
  }

 private:
  union {
    T value_;
  };
  Diagnostic* error_ = nullptr;  // owned
  bool ok_ = false;
};

// Success or one diagnostic.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Diagnostic error) : error_(new Diagnostic(std::move(error))) {}  // NOLINT
  Status(Failure failure) : error_(failure.error) {}                      // NOLINT
  Status(Status&& other) noexcept : error_(other.error_) { other.error_ = nullptr; }
  Status& operator=(Status&& other) noexcept {
    std::swap(error_, other.error_);
    return *this;
  }
  ~Status() { delete error_; }

  bool ok() const { return error_ == nullptr; }
  explicit operator bool() const { return ok(); }
  // A failed status only.
  const Diagnostic& error() const& { return *error_; }
  Diagnostic&& error() && { return std::move(*error_); }
  Failure failure() && {
    Failure f{error_};
    error_ = nullptr;
    return f;
  }

 private:
  Diagnostic* error_ = nullptr;  // owned
};

}  // namespace mishapkit

// Propagates a failed Status or Result to the caller.
#define MISHAPKIT_TRY(expr)                                               \
  do {                                                                    \
    auto&& mishapkit_try_ = (expr);                                       \
    if (!mishapkit_try_.ok()) return std::move(mishapkit_try_).failure(); \
  } while (false)

// `lhs = ` the value of the Result `expr`, or propagates its diagnostic to
// the caller. `lhs` may declare: `MISHAPKIT_ASSIGN_OR_RETURN(Type t, parse_type(c));`.
#define MISHAPKIT_ASSIGN_OR_RETURN(lhs, expr) \
  MISHAPKIT_ASSIGN_OR_RETURN_(MISHAPKIT_CONCAT_(mishapkit_result_, __LINE__), lhs, expr)
#define MISHAPKIT_ASSIGN_OR_RETURN_(result, lhs, expr)  \
  auto result = (expr);                                 \
  if (!result.ok()) return std::move(result).failure(); \
  lhs = std::move(result).value()
#define MISHAPKIT_CONCAT_(a, b) MISHAPKIT_CONCAT_INNER_(a, b)
#define MISHAPKIT_CONCAT_INNER_(a, b) a##b
