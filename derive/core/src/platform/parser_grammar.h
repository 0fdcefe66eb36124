// The grammar's shared parts, for the parser's own files only: the cursor
// (parser.cc), paths and types (parser_types.cc), generics
// (parser_generics.cc), attributes and items (parser_items.cc).
//
// Every grammar function takes the parse's state beside its cursor: the
// cursor is a position that forks by copying, while the recursion depth and
// flatness belong to the whole parse and are set and restored around the
// calls they cover.
#pragma once

#include <cstdint>

#include "platform/optional.h"
#include "platform/parser.h"

namespace mishapkit::grammar {

struct ParseState {
  uint32_t depth = 0;
  // Set while tokens already found not to be one type are read again: every
  // invisible group then reads as its bare contents.
  bool flat = false;
};

// Pairs every successful descent with an ascent, whatever path returns.
class Nesting {
 public:
  Nesting(ParseState& s, const Cursor& c) : s_(s) {
    if (s.depth >= kMaxSyntaxDepth) {
      status_ = c.error_here(kTooDeep);
    } else {
      ++s.depth;
    }
  }
  ~Nesting() {
    if (status_.ok()) --s_.depth;
  }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
  const Status& status() const { return status_; }

 private:
  ParseState& s_;
  Status status_;
};

#define MISHAPKIT_NEST(state, cursor)        \
  Nesting mishapkit_nesting_(state, cursor); \
  if (!mishapkit_nesting_.status().ok()) return mishapkit_nesting_.status().error()

inline TokenRange range_from(const Cursor& c, uint32_t begin) {
  return TokenRange{&c.stream(), begin, c.pos() > begin ? c.pos() : begin};
}

// An invisible group to be taken as one token tree (a flat parse reads
// through it).
inline bool at_invisible_group(const ParseState& s, const Cursor& c) {
  return !s.flat && !c.at_end_raw() && c.peek_raw().is_open(Delimiter::None);
}

// `::` starting `n` tokens ahead.
bool peek_path_sep(const Cursor& c, uint32_t n = 0);
// A single `:`, not the start of `::`.
bool peek_colon(const Cursor& c, uint32_t n = 0);
bool is_path_segment_ident(const Token* t);

// Constants in generic arguments and const parameter defaults.
bool peek_const_arg(const Cursor& c);
void skip_const_arg(Cursor& c);

// Paths and types.
Result<Type> parse_type_impl(ParseState& s, Cursor& c, bool allow_plus);
Status parse_bounds(ParseState& s, Cursor& c, bool allow_plus, uint32_t& count);
Status parse_lifetime_bounds(Cursor& c);
// `for<..>`, at the `for`.
Status parse_binder(ParseState& s, Cursor& c);
Status parse_expr_segments(ParseState& s, Cursor& c, Path& p);
// `<` args `>`, at the `<`; `begin` is where the arguments' tokens start
// (before a turbofish `::`).
Result<PathArguments> parse_angle_args(ParseState& s, Cursor& c, uint32_t begin);
Result<Path> parse_path(ParseState& s, Cursor& c);
Result<ExprPath> parse_expr_path(ParseState& s, Cursor& c);

// Generics.
// `<` params `>`, at the `<`; `out` and `gt` may be null (for `for<..>`).
Status parse_param_list(ParseState& s, Cursor& c, Vec<GenericParam>* out, Optional<uint32_t>* gt);
Result<Generics> parse_generics(ParseState& s, Cursor& c);
Result<Optional<WhereClause>> parse_where_clause(ParseState& s, Cursor& c);

}  // namespace mishapkit::grammar
