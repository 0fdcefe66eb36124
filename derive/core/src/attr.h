// Reading the derive's helper attributes into an `Attrs` record, the
// shorthand rewriting of message arguments, and the emission of messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include "platform/vec.h"

#include "platform/diagnostics.h"
#include "platform/sorted_set.h"
#include "platform/syntax.h"
#include "platform/tokens.h"
#include "unraw.h"

namespace mishapkit {

class Cursor;

namespace attr {

// Formatting traits, in the order used for sorting.
enum class Trait : uint8_t {
  Debug,
  Display,
  Octal,
  LowerHex,
  UpperHex,
  Pointer,
  Binary,
  LowerExp,
  UpperExp
};

// An attribute that only marks: `#[source]`, `#[from]`, `#[backtrace]` or
// `#[error(transparent)]`. `span` is the keyword's for `transparent`; for
// the others it runs from `#` to `]` where the compiler can join spans, else
// it is the attribute name's span.
struct Marker {
  const Attribute* attr = nullptr;
  Span span;
};

// `#[error(fmt = path)]`.
struct Fmt {
  const Attribute* attr = nullptr;
  ExprPath path;
};

// `#[error("...", args)]`. Shorthand expansion completes it in place.
struct Display {
  const Attribute* attr = nullptr;
  Token message;     // the string literal
  TokenStream args;  // the tokens after the literal, shorthands rewritten
  bool needs_formatting = false;
  bool uses_display_helper = false;
  bool displays_self = false;
  SortedSet<std::pair<size_t, Trait>> field_traits;
  Vec<std::pair<Token, TokenStream>> match_bindings;
  // Where `args` holds a `_n` written as `.n`, in ascending order.
  Vec<uint32_t> tuple_locals;
};

struct Attrs {
  std::optional<Display> display;
  std::optional<Marker> source;
  std::optional<Marker> backtrace;
  std::optional<Marker> from;
  std::optional<Marker> transparent;
  std::optional<Fmt> fmt;
};

// Reads one item's attributes, in the order written.
Result<Attrs> get(const Vec<Attribute>& attrs, SpanHost& host);

// Rewrites `.name`, `.0` and `.0.1` where an expression may begin; consumes
// every token of `input`. The positions of the `_n` made from `.n` go to
// `tuple_locals` when given.
Result<TokenStream> parse_token_expr(Cursor& input, bool begin_expr,
                                     Vec<uint32_t>* tuple_locals = nullptr);

// Appends the code that writes `d` to `__formatter`.
void emit(const Display& d, TokenStream& out);
// Appends `::core::fmt::<Trait>`.
void emit(Trait t, TokenStream& out);

}  // namespace attr
}  // namespace mishapkit
