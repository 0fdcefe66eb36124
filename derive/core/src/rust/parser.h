// Rust syntax parser over a token stream.
//
// A `Cursor` is a position inside one scope (a whole stream, or the
// contents of one group). It is a small value: copying it forks the parse,
// and assigning the copy back advances the original to where the fork got.
// Like the compiler's own parser, the cursor looks through invisible groups
// (delimiter `None`, as macro substitution produces) unless a method says it
// takes them as one token tree: the peeks skip their opening tokens, and the
// end of an invisible group is stepped over automatically. The type parser
// takes an invisible group as one type when it holds exactly one, and reads
// through it otherwise; either way its tokens are read at most twice, so
// parsing stays linear however groups nest.
//
// Diagnostics: `expected("`,`")` gives "expected `,`" at the next token (a
// group's opening delimiter for a group), or "unexpected end of input,
// expected `,`" at the scope's closing delimiter (the call site for a whole
// stream).
//
// Syntax tree ranges start at the raw position where a node begins, so a
// node that starts or ends inside an invisible group may cover half of one;
// the printer skips such unmatched invisible delimiters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include "containers/optional.h"
#include "containers/vec.h"

#include "rust/diagnostics.h"
#include "rust/syntax.h"
#include "rust/tokens.h"

namespace mishapkit {

class Cursor {
 public:
  // The whole stream; its end reports at the call site.
  explicit Cursor(const TokenStream& ts);
  // The contents of the group whose Open token is at `open`.
  static Cursor group(const TokenStream& ts, uint32_t open);

  const TokenStream& stream() const { return *ts_; }
  uint32_t pos() const { return pos_; }
  uint32_t end() const { return end_; }
  // The span reported for "unexpected end of input".
  Span end_span() const { return end_span_; }

  // True when no token is left in the scope (looking through invisible
  // groups: an empty invisible group at the end counts as nothing).
  bool at_end() const;

  // The next token tree as it stands (an invisible group is one tree);
  // requires !at_end_raw().
  bool at_end_raw() const { return pos_ >= end_; }
  const Token& peek_raw() const { return (*ts_)[pos_]; }
  // Consumes the next token tree whole and returns its index.
  uint32_t advance_tree();

  // The next token looking through invisible groups, or nullptr at the end.
  // `n` looks further ahead, counting tokens (a visible group's Open counts
  // as one token and its contents are skipped).
  const Token* peek(uint32_t n = 0) const;
  // Index of the token `peek()` returns (after entering invisible groups).
  uint32_t peek_index() const;
  // Consumes the token `peek()` returns (entering invisible groups first);
  // for a visible group, consumes the whole group. Returns its index.
  uint32_t advance();
  // advance() `n` times.
  void skip(uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) advance();
  }

  bool peek_punct(char c, uint32_t n = 0) const;
  // `text` spelled by consecutive punctuation, all but the last joint.
  bool peek_puncts(std::string_view text) const;
  bool peek_keyword(std::string_view word, uint32_t n = 0) const;  // exact text, not raw
  bool peek_any_ident(uint32_t n = 0) const;                       // keywords and raw included
  bool peek_plain_ident(uint32_t n = 0) const;                     // not `_` or a reserved word
  bool peek_lifetime() const;                                      // `'` joint with an identifier
  bool peek_literal() const;
  bool peek_group(Delimiter d) const;

  Diagnostic expected(std::string_view what) const;
  // "unexpected token" style diagnostic at the next token (a group's whole
  // span), or at end_span() when nothing is left.
  Diagnostic error_here(std::string text) const;

  // Consumes `text` (as peek_puncts) or fails with "expected `text`";
  // returns the index of its first mark.
  Result<uint32_t> expect_puncts(std::string_view text);
  Result<uint32_t> expect_keyword(std::string_view word);
  Result<uint32_t> expect_plain_ident();  // "expected identifier"
  Result<uint32_t> expect_any_ident();
  // Enters the next group (which must have delimiter `d`) and returns a
  // cursor over its contents; this cursor moves past the group.
  Result<Cursor> expect_group(Delimiter d);

  // The contents of the group whose Open token is at `open`, reporting to
  // this cursor's watch.
  Cursor nested(uint32_t open) const;

  // A scope end being watched: a cursor over that scope that finds nothing
  // left records it. Only peeks see an end, so this is how the reading of an
  // invisible group as one type learns that the group held part of a type
  // (parser_types.cc). Copies and nested cursors report to the same watch.
  struct EndWatch {
    uint32_t end = 0;      // the watched scope's end
    bool reached = false;  // a cursor over it found nothing left
  };
  EndWatch* watch() const { return watch_; }
  void set_watch(EndWatch* watch) { watch_ = watch; }

 private:
  Cursor(const TokenStream& ts, uint32_t pos, uint32_t end, Span end_span);
  void skip_closes();
  // First index at or after `i` that is not an invisible delimiter.
  uint32_t skip_invisible(uint32_t i) const;
  void note_end() const {
    if (watch_ && watch_->end == end_) watch_->reached = true;
  }

  const TokenStream* ts_;
  uint32_t pos_;
  uint32_t end_;
  Span end_span_;
  EndWatch* watch_ = nullptr;
};

// Recursion bound, so that hostile input (`&&&&...`, `((((...))))`) fails
// with a diagnostic instead of exhausting the stack: as many levels as the
// bridge decodes groups (kMaxNesting), within the stack budget of
// derive/doc/limits.md, which tests/stack_test.cc measures.
inline constexpr uint32_t kMaxSyntaxDepth = 4096;
inline constexpr const char* kTooDeep = "syntax nested too deeply";

// The whole stream as a struct, enum or union definition; every token must
// be consumed.
Result<DeriveInput> parse_derive_input(const TokenStream& ts);

// Zero or more `#[...]` attributes.
Result<Vec<Attribute>> parse_outer_attributes(Cursor& c);
Result<Type> parse_type(Cursor& c);
// A type that admits no `+` bounds at its top level (as after `as`).
Result<Type> parse_type_no_bounds(Cursor& c);
Result<Path> parse_path(Cursor& c);  // a type path, `<..>` arguments allowed
Result<ExprPath> parse_expr_path(Cursor& c);
// `<...>` generic arguments (the `::` already consumed, if any).
Result<PathArguments> parse_angle_bracketed(Cursor& c);
Result<Generics> parse_generics(Cursor& c);  // without the where clause
// Nothing unless the next token is `where`; predicates run up to a brace
// group, a `;` or the end of the scope.
Result<Optional<WhereClause>> parse_where_clause(Cursor& c);
// Whether a literal, `true`, `false` or `-` before any literal comes next
// (the compiler's parser reads `-"a"` as a negated literal too; its type
// check refuses it).
bool peek_literal_expr(const Cursor& c);

}  // namespace mishapkit
