// The grammar's shared parts, for the parser's own files only: the cursor
// (parser.cc), paths (parser_paths.cc), types (parser_types.cc), generics
// (parser_generics.cc), attributes and items (parser_items.cc).
//
// Every grammar function takes the parse's state beside its cursor: the
// cursor is a position that forks by copying, while the recursion depth and
// flatness belong to the whole parse and are set and restored around the
// calls they cover.
#pragma once

#include <cstdint>
#include <string_view>

#include "containers/optional.h"
#include "rust/parser.h"

namespace mishapkit::grammar {

struct ParseState {
  // Set for the derive input, which the compiler has parsed for the user's
  // edition: a word reserved only in some editions is a name wherever it
  // stands as one. The derive's own arguments keep the strict reading.
  bool parsed_by_compiler = false;
  uint32_t depth = 0;
  // Set while tokens already found not to be one type are read again: every
  // invisible group then reads as its bare contents.
  bool flat = false;
};

// Undoes a descent on every path out of the function that made it.
class Nesting {
 public:
  explicit Nesting(ParseState& s) : s_(s) { ++s.depth; }
  ~Nesting() { --s_.depth; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;

 private:
  ParseState& s_;
};

#define MISHAPKIT_NEST(state, cursor)                                         \
  if ((state).depth >= kMaxSyntaxDepth) return fail_here((cursor), kTooDeep); \
  Nesting mishapkit_nesting_(state)

// Failures made out of line: a diagnostic built in the frame of a reader
// that recurses would take stack at every level.
Status fail_expected(const Cursor& c, std::string_view what);
Status fail_here(const Cursor& c, const char* text);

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
bool is_path_segment_ident(const ParseState& s, const Token* t);
// A name: plain, raw, or (parsed by the compiler) an edition word.
bool peek_name(const ParseState& s, const Cursor& c, uint32_t n = 0);
// Consumes a name or fails with "expected identifier".
Result<uint32_t> expect_name(const ParseState& s, Cursor& c);

// Constants in generic arguments and const parameter defaults.
bool peek_const_arg(const Cursor& c);
void skip_const_arg(Cursor& c);

// Paths and types. The `_into` forms write into a fresh record of the
// caller's, so that recursion keeps no result records on the stack.
Status type_into(ParseState& s, Cursor& c, bool allow_plus, Type& out);
// Continues a path type whose first segment is in `out.path`.
Status finish_path_type(ParseState& s, Cursor& c, uint32_t begin, bool allow_plus, Type& out);
// One type path segment, an identifier and its arguments; then every
// `::segment` after it.
Status parse_segment(ParseState& s, Cursor& c, Path& p);
Status parse_type_path_rest(ParseState& s, Cursor& c, Path& p);
// `<Q as Trait>::rest` or `<Q>::rest`, at the `<`; `expr_style` reads the
// rest as an expression path.
Status parse_qualified(ParseState& s, Cursor& c, Vec<Type>& qself, Path& p, uint32_t& position,
                       bool expr_style);
Status skip_type(ParseState& s, Cursor& c, bool allow_plus);
Result<Type> parse_type_impl(ParseState& s, Cursor& c, bool allow_plus);
Status path_into(ParseState& s, Cursor& c, Path& p);
Status parse_bounds(ParseState& s, Cursor& c, bool allow_plus, uint32_t& count);
Status parse_lifetime_bounds(Cursor& c);
// `for<..>`, at the `for`.
Status parse_binder(ParseState& s, Cursor& c);
Status parse_expr_segments(ParseState& s, Cursor& c, Path& p);
// `<` args `>`, at the `<`; `begin` is where the arguments' tokens start
// (before a turbofish `::`).
Status angle_args_into(ParseState& s, Cursor& c, uint32_t begin, PathArguments& out);
Result<PathArguments> parse_angle_args(ParseState& s, Cursor& c, uint32_t begin);
Result<Path> parse_path(ParseState& s, Cursor& c);
Result<ExprPath> parse_expr_path(ParseState& s, Cursor& c);

// Generics.
// `<` params `>`, at the `<`; `out` and `gt` may be null (for `for<..>`).
Status parse_param_list(ParseState& s, Cursor& c, Vec<GenericParam>* out, Optional<uint32_t>* gt);
Result<Generics> parse_generics(ParseState& s, Cursor& c);
Result<Optional<WhereClause>> parse_where_clause(ParseState& s, Cursor& c);

}  // namespace mishapkit::grammar
