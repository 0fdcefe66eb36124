// The table-driven scanner that finds where one argument expression ends.
#include "scan_expr.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rust/parser.h"

namespace mishapkit {
namespace {

// The states. The last four are one-entry tables used in one place each.
enum class Table : uint8_t {
  Init,
  Postfix,
  Path,
  Dot,
  Method,
  Range,
  Reference,
  Raw,
  Pattern,
  IfThen,
  IfElse,
  Block,
  Async,
  Const,
  Closure,
  ClosureArgs,
  ClosureRet,
  For,
  Return,
  BreakLabel,
  BreakValue,
  Continue,
  AttributeBody,  // after `#`
  LabelColon,     // after a leading lifetime
  CastType,       // after `as`
  ReturnType,     // after a closure's `->`
  Count,
};

// ExprStart, Always and EndOfArgument match without moving the cursor, so the next table sees the
// same token again.
enum class Match : uint8_t {
  Keyword,  // `text`, exact and not raw
  Punct,    // `text` spelled by joint marks
  AnyToken,
  BinaryOperator,
  BraceGroup,
  AnyGroup,
  PlainIdent,
  LifetimeToken,
  LiteralToken,
  BraceGroupWhenNested,
  PathExpression,
  OptionalTurbofish,
  TypeNoBounds,
  ExprStart,
  Always,
  EndOfArgument,
};

struct Matcher {
  Match kind;
  std::string_view text;
};

enum class Act : uint8_t { Goto, Nest, Unnest, Done };

// `next` is read only for Goto. For Nest and Unnest the loop in scan_expr picks the table itself,
// and Done needs none.
struct Action {
  Act kind;
  Table next;
};

// Entries are tried from the top and the first match wins, so the order within a table is part of
// its meaning.
struct Entry {
  Matcher matcher;
  Action action;
};

constexpr Matcher kw(std::string_view word) { return {Match::Keyword, word}; }
constexpr Matcher punct(std::string_view marks) { return {Match::Punct, marks}; }
constexpr Matcher is(Match kind) { return {kind, {}}; }
constexpr Action go(Table t) { return {Act::Goto, t}; }
constexpr Action kNest{Act::Nest, Table::Init};
constexpr Action kUnnest{Act::Unnest, Table::Postfix};
constexpr Action kDone{Act::Done, Table::Init};

using T = Table;
using M = Match;

// Expects the start of a value. AnyGroup comes first so that an invisible group is stepped over
// whole, before a keyword test could look through it. PathExpression must stay last: it either
// reads a path or fails the scan, so an entry below it would never be tried.
constexpr Entry kInit[] = {
    {is(M::AnyGroup), go(T::Postfix)},
    {kw("async"), go(T::Async)},
    {kw("break"), go(T::BreakLabel)},
    {kw("const"), go(T::Const)},
    {kw("continue"), go(T::Continue)},
    {kw("for"), go(T::For)},
    {kw("if"), kNest},
    {kw("let"), go(T::Pattern)},
    {kw("loop"), go(T::Block)},
    {kw("match"), kNest},
    {kw("move"), go(T::Closure)},
    {kw("return"), go(T::Return)},
    {kw("static"), go(T::Closure)},
    {kw("unsafe"), go(T::Block)},
    {kw("while"), kNest},
    {kw("yield"), go(T::Return)},
    {kw("_"), go(T::Postfix)},
    {punct("!"), go(T::Init)},
    {punct("#"), go(T::AttributeBody)},
    {punct("&"), go(T::Reference)},
    {punct("*"), go(T::Init)},
    {punct("-"), go(T::Init)},
    {punct("..="), go(T::Init)},
    {punct(".."), go(T::Range)},
    {punct("|"), go(T::ClosureArgs)},
    {is(M::LifetimeToken), go(T::LabelColon)},
    {is(M::LiteralToken), go(T::Postfix)},
    {is(M::PathExpression), go(T::Path)},
};

// Follows a complete value. Longer marks go first: `==` must match as a BinaryOperator before `=`,
// or the second `=` would be left for Init, which has no entry for it. While nested, a brace group
// is the awaited body; at depth 0 it falls through to AnyGroup, as in `S { x: 1 }`.
constexpr Entry kPostfix[] = {
    {kw("as"), go(T::CastType)},       {punct("..="), go(T::Init)},
    {punct(".."), go(T::Range)},       {punct("."), go(T::Dot)},
    {punct("?"), go(T::Postfix)},      {is(M::BinaryOperator), go(T::Init)},
    {punct("="), go(T::Init)},         {is(M::BraceGroupWhenNested), go(T::IfThen)},
    {is(M::AnyGroup), go(T::Postfix)}, {is(M::EndOfArgument), kDone},
};

// A `!` after a path makes it a macro call, and Init then takes the macro's group: `vec![1]` goes
// Path, Init, Postfix. `!=` is tested first so that `a != b` is not split after the `!`.
constexpr Entry kPath[] = {
    {punct("!="), go(T::Init)},
    {punct("!"), go(T::Init)},
    {is(M::BraceGroupWhenNested), go(T::IfThen)},
    {is(M::Always), go(T::Postfix)},
};

constexpr Entry kDot[] = {
    {kw("await"), go(T::Postfix)},
    {is(M::PlainIdent), go(T::Method)},
    {is(M::LiteralToken), go(T::Postfix)},
};

// One entry is enough, because a missing turbofish also matches. The call's parentheses, if there
// are any, are left to Postfix.
constexpr Entry kMethod[] = {
    {is(M::OptionalTurbofish), go(T::Postfix)},
};

// A range may lack its right bound, so the body brace and the end are tested before Always sends
// the scan to Init for a bound. In `for i in 0.. { }` the brace is thus the loop body.
constexpr Entry kRange[] = {
    {punct("..="), go(T::Init)},   {punct(".."), go(T::Range)},
    {punct("."), go(T::Dot)},      {is(M::BraceGroupWhenNested), go(T::IfThen)},
    {is(M::EndOfArgument), kDone}, {is(M::Always), go(T::Init)},
};

constexpr Entry kReference[] = {
    {kw("mut"), go(T::Init)},
    {kw("raw"), go(T::Raw)},
    {is(M::Always), go(T::Init)},
};

// Without `const` or `mut`, the `raw` just consumed was an ordinary name, as in `&raw`, so the
// value is already complete.
constexpr Entry kRaw[] = {
    {kw("const"), go(T::Init)},
    {kw("mut"), go(T::Init)},
    {is(M::Always), go(T::Postfix)},
};

// Loops until `=` (from `let`) or `in` (from `for`). Only `in` nests, since `if` or `while` has
// already counted the body that follows an `if let` or `while let`.
constexpr Entry kPattern[] = {
    {is(M::AnyGroup), go(T::Pattern)},
    {kw("box"), go(T::Pattern)},
    {kw("in"), kNest},
    {kw("mut"), go(T::Pattern)},
    {kw("ref"), go(T::Pattern)},
    {kw("_"), go(T::Pattern)},
    {punct("!"), go(T::Pattern)},
    {punct("&"), go(T::Pattern)},
    {punct("..="), go(T::Pattern)},
    {punct(".."), go(T::Pattern)},
    {punct("="), go(T::Init)},
    {punct("@"), go(T::Pattern)},
    {punct("|"), go(T::Pattern)},
    {is(M::LiteralToken), go(T::Pattern)},
    {is(M::PathExpression), go(T::Pattern)},
};

// Reached after the body of an `if`, and equally of a `match`, `while` or `for`; those simply have
// no `else` and unnest at once.
constexpr Entry kIfThen[] = {
    {kw("else"), go(T::IfElse)},
    {is(M::Always), kUnnest},
};

// `else if` returns to Init without nesting again, so a whole chain counts as one level and
// unnests once, after its last body.
constexpr Entry kIfElse[] = {
    {kw("if"), go(T::Init)},
    {is(M::BraceGroup), kUnnest},
};

constexpr Entry kBlock[] = {
    {is(M::BraceGroup), go(T::Postfix)},
};

constexpr Entry kAsync[] = {
    {kw("move"), go(T::Async)},
    {punct("|"), go(T::ClosureArgs)},
    {is(M::BraceGroup), go(T::Postfix)},
};

constexpr Entry kConst[] = {
    {punct("|"), go(T::ClosureArgs)},
    {is(M::BraceGroup), go(T::Postfix)},
};

// Also reads the rest of a `for<'a, 'b>` binder, which is why lifetimes, `,` and `>` loop here
// until the `|` that opens the parameters.
constexpr Entry kClosure[] = {
    {kw("async"), go(T::Closure)},    {kw("move"), go(T::Closure)},
    {punct(","), go(T::Closure)},     {punct(">"), go(T::Closure)},
    {punct("|"), go(T::ClosureArgs)}, {is(M::LifetimeToken), go(T::Closure)},
};

// The closing `|` must be tested before AnyToken, which would swallow it. A group is stepped over
// as one tree, so a `|` inside it does not end the parameters. For `||`, Init takes the first mark
// and this table the second.
constexpr Entry kClosureArgs[] = {
    {punct("|"), go(T::ClosureRet)},
    {is(M::AnyToken), go(T::ClosureArgs)},
};

constexpr Entry kClosureRet[] = {
    {punct("->"), go(T::ReturnType)},
    {is(M::Always), go(T::Init)},
};

constexpr Entry kFor[] = {
    {punct("<"), go(T::Closure)},
    {is(M::Always), go(T::Pattern)},
};

// The value is optional. ExprStart only peeks, so Init reads the value from its first token.
constexpr Entry kReturn[] = {
    {is(M::ExprStart), go(T::Init)},
    {is(M::Always), go(T::Postfix)},
};

constexpr Entry kBreakLabel[] = {
    {is(M::LifetimeToken), go(T::BreakValue)},
    {is(M::Always), go(T::BreakValue)},
};

// The nested brace comes before ExprStart because a brace group also counts as the start of an
// expression. In `if break { }` it is the body, not the value of the `break`.
constexpr Entry kBreakValue[] = {
    {is(M::BraceGroupWhenNested), go(T::IfThen)},
    {is(M::ExprStart), go(T::Init)},
    {is(M::Always), go(T::Postfix)},
};

constexpr Entry kContinue[] = {
    {is(M::LifetimeToken), go(T::Postfix)},
    {is(M::Always), go(T::Postfix)},
};

constexpr Entry kAttributeBody[] = {{is(M::AnyGroup), go(T::Init)}};
constexpr Entry kLabelColon[] = {{punct(":"), go(T::Init)}};
// A type without bounds leaves a following `+` alone, so `x as u8 + 1` goes on as an addition.
constexpr Entry kCastType[] = {{is(M::TypeNoBounds), go(T::Postfix)}};
constexpr Entry kReturnType[] = {{is(M::TypeNoBounds), go(T::Block)}};

struct TableRef {
  const Entry* entries;
  size_t size;
};

template <size_t N>
constexpr TableRef ref(const Entry (&entries)[N]) {
  return {entries, N};
}

// Indexed by Table.
constexpr TableRef kTables[] = {
    ref(kInit),        ref(kPostfix),    ref(kPath),          ref(kDot),        ref(kMethod),
    ref(kRange),       ref(kReference),  ref(kRaw),           ref(kPattern),    ref(kIfThen),
    ref(kIfElse),      ref(kBlock),      ref(kAsync),         ref(kConst),      ref(kClosure),
    ref(kClosureArgs), ref(kClosureRet), ref(kFor),           ref(kReturn),     ref(kBreakLabel),
    ref(kBreakValue),  ref(kContinue),   ref(kAttributeBody), ref(kLabelColon), ref(kCastType),
    ref(kReturnType),
};
// Checks only the number of tables, not their order. A new state needs its table at the same
// position here as in the enum.
static_assert(std::size(kTables) == static_cast<size_t>(Table::Count));

// Longest first where one operator begins another.
constexpr std::string_view kBinaryOperators[] = {
    "+=", "-=", "*=", "/=", "%=", "^=", "&=", "|=", "<<=", ">>=", "&&", "||", "<<", ">>",
    "==", "<=", "!=", ">=", "+",  "-",  "*",  "/",  "%",   "^",   "&",  "|",  "<",  ">",
};

// Tells whether an optional value follows `return`, `yield` or `break`, without consuming
// anything. Marks that can open an expression are refused where they spell an assignment or
// comparison. `as` is refused because it casts the `return` or `break` itself.
bool peek_expr_start(const Cursor& c) {
  const Token* t = c.peek();
  if (!t) return false;
  if (t->is_ident()) return !t->is_ident("as");
  // peek() looks through invisible groups, so this is a delimited group.
  if (t->is_open()) return true;
  if (peek_literal_expr(c) || c.peek_lifetime()) return true;
  if (t->kind != TokenKind::Punct) return false;
  switch (t->text()[0]) {
    case '!':
      return !c.peek_puncts("!=");
    case '-':
      return !c.peek_puncts("-=") && !c.peek_puncts("->");
    case '*':
      return !c.peek_puncts("*=");
    case '|':
      return !c.peek_puncts("|=");
    case '&':
      return !c.peek_puncts("&=");
    case '.':
      return c.peek_puncts("..");
    // `<` opens a qualified path such as `<T as Trait>::f`, and `<<` may open two of them, so only
    // the forms with `=` are excluded.
    case '<':
      return !c.peek_puncts("<=") && !c.peek_puncts("<<=");
    case ':':
      return c.peek_puncts("::");
    case '#':
      return true;
    default:
      return false;
  }
}

bool at_any_group(const Cursor& c) { return !c.at_end_raw() && c.peek_raw().is_open(); }

// Whether `m` fits at `c`, consuming what it matched. A path, type or
// turbofish that is begun but cannot be read fails the scan instead.
Result<bool> try_match(const Matcher& m, Cursor& c, uint32_t depth) {
  switch (m.kind) {
    case Match::Keyword:
      if (!c.peek_keyword(m.text)) return false;
      c.advance();
      return true;
    case Match::Punct:
      if (!c.peek_puncts(m.text)) return false;
      c.skip(static_cast<uint32_t>(m.text.size()));
      return true;
    case Match::AnyToken:
      if (c.at_end_raw()) return false;
      c.advance_tree();
      return true;
    case Match::BinaryOperator:
      // Relies on the order of the list: if `<<` were tried before `<<=`, the `=` would be left
      // over for Init.
      for (std::string_view op : kBinaryOperators) {
        if (c.peek_puncts(op)) {
          c.skip(static_cast<uint32_t>(op.size()));
          return true;
        }
      }
      return false;
    case Match::BraceGroup:
      if (!c.peek_group(Delimiter::Brace)) return false;
      c.advance();
      return true;
    case Match::AnyGroup:
      if (!at_any_group(c)) return false;
      c.advance_tree();
      return true;
    case Match::PlainIdent:
      if (!c.peek_plain_ident()) return false;
      c.advance();
      return true;
    case Match::LifetimeToken:
      if (!c.peek_lifetime()) return false;
      // A lifetime is two tokens, the quote mark and the name.
      c.skip(2);
      return true;
    case Match::LiteralToken:
      if (!peek_literal_expr(c)) return false;
      // The two-token case serves patterns such as `-1`; in Init the `-` entry takes the sign
      // first.
      c.skip(c.peek_punct('-') ? 2 : 1);
      return true;
    case Match::BraceGroupWhenNested:
      if (depth == 0 || !c.peek_group(Delimiter::Brace)) return false;
      c.advance();
      return true;
    case Match::PathExpression: {
      // The parsed path is dropped. Only the cursor's move past it matters, as with the turbofish
      // and type below.
      Result<ExprPath> path = parse_expr_path(c);
      MISHAPKIT_TRY(path);
      return true;
    }
    case Match::OptionalTurbofish:
      if (c.peek_puncts("::")) {
        c.skip(2);
        Result<PathArguments> args = parse_angle_bracketed(c);
        MISHAPKIT_TRY(args);
      }
      return true;
    case Match::TypeNoBounds: {
      Result<Type> ty = parse_type_no_bounds(c);
      MISHAPKIT_TRY(ty);
      return true;
    }
    case Match::ExprStart:
      return peek_expr_start(c);
    case Match::Always:
      return true;
    case Match::EndOfArgument:
      return c.at_end() || c.peek_punct(',');
  }
  return false;
}

Diagnostic unsupported(const Cursor& c) {
  const Token* t = c.peek();
  if (!t) return error_at(c.end_span(), "unexpected end of input, unsupported expression");
  return error_at(t->span, "unsupported expression");
}

}  // namespace

// Takes one table entry per turn. Steps that consume nothing cannot loop for ever, because they
// lead on to Init, Postfix or Pattern, where each entry consumes something, fails the scan or ends
// it. A new entry that only peeks must keep that true.
Status scan_expr(Cursor& input) {
  Table table = Table::Init;
  // Counts the heads whose body is still to come or whose `else` chain is still open. For `if a {
  // b } else { c }, d`, `if` raises it to 1, the brace after `a` is taken as the body, the `else`
  // block lowers it to 0, and Postfix stops at the `,`.
  uint32_t depth = 0;
  while (true) {
    const TableRef& entries = kTables[static_cast<size_t>(table)];
    const Entry* taken = nullptr;
    for (size_t i = 0; i < entries.size && !taken; ++i) {
      Result<bool> matched = try_match(entries.entries[i].matcher, input, depth);
      MISHAPKIT_TRY(matched);
      if (*matched) taken = &entries.entries[i];
    }
    if (!taken) return unsupported(input);
    switch (taken->action.kind) {
      case Act::Goto:
        table = taken->action.next;
        break;
      case Act::Nest:
        ++depth;
        table = Table::Init;
        break;
      case Act::Unnest:
        // Only reached through a body taken while nested.
        --depth;
        table = Table::Postfix;
        break;
      case Act::Done:
        // An `if`, `match`, `while` or `for` without its body.
        if (depth > 0) return unsupported(input);
        return Status();
    }
  }
}

}  // namespace mishapkit
