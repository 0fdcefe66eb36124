// Reading the derive's helper attributes into an `Attrs` record, and the
// shorthand rewriting of message arguments; the generators (`expand`)
// write the code for what it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include "containers/optional.h"
#include "containers/vec.h"

#include "containers/sorted_set.h"
#include "rust/diagnostics.h"
#include "rust/syntax.h"
#include "rust/tokens.h"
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

// A local that the message arguments name, where `args` holds it: `_n` made
// from `.n`, the name of `.name`, or `self`. Each resolves where the
// generated code binds it, whichever side of a `macro_rules!` wrote it.
struct Local {
  enum class Kind : uint8_t {
    Numbered,   // `_n`: bound at the call site
    Named,      // bound where the field of that name is
    SelfValue,  // the value `fmt` formats, declared at the call site
    // `async`, `await`, `dyn` or `try` after a `.` that is still in `args`:
    // a field's name where the field was declared plain (a 2015 item).
    EditionWord,
  };
  uint32_t at = 0;
  Kind kind = Kind::Named;
};

// What `expand_shorthand` finds of a message against the fields of its
// struct or variant; only it writes this record.
struct Expanded {
  MISHAPKIT_SYNTAX_RECORD(Expanded);

  bool needs_formatting = false;  // arguments or braces: `write!`, not `write_str`
  bool uses_display_helper = false;
  bool displays_self = false;
  SortedSet<std::pair<size_t, Trait>> field_traits;
  Vec<std::pair<Token, TokenStream>> match_bindings;
};

// `#[error("...", args)]`, as `get` reads it. `expand_shorthand` completes
// it in place: it rewrites the placeholders of `message` that name fields or
// `self`, makes each local of `args` resolve as its binding, and fills
// `expanded`.
struct Display {
  MISHAPKIT_SYNTAX_RECORD(Display);

  const Attribute* attr = nullptr;
  Token message;      // the string literal
  TokenStream args;   // the tokens after the literal, shorthands rewritten
  Vec<Local> locals;  // in ascending order
  Expanded expanded;
};

struct Attrs {
  MISHAPKIT_SYNTAX_RECORD(Attrs);

  Optional<Display> display;
  Optional<Marker> source;
  Optional<Marker> backtrace;
  Optional<Marker> from;
  Optional<Marker> transparent;
  Optional<Fmt> fmt;
};

// Reads one item's attributes, in the order written.
Result<Attrs> get(const Vec<Attribute>& attrs, SpanHost& host);
// The same into `out`, as it starts out: the model reads each item's
// attributes where they stay, as moving the record is a call per member
// unoptimised.
Status get(const Vec<Attribute>& attrs, SpanHost& host, Attrs& out);

// Rewrites `.name`, `.0` and `.0.1` where an expression may begin; consumes
// every token of `input`. Each local made from them, and each `self`, is
// recorded in `locals` when given; their texts live in `texts`.
Result<TokenStream> parse_token_expr(Cursor& input, bool begin_expr, TextArena& texts,
                                     Vec<Local>* locals = nullptr);

}  // namespace attr
}  // namespace mishapkit
