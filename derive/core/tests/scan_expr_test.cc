// Where one argument expression ends, and what no table of the scanner reads is refused.
#include "scan_expr.h"

#include <gtest/gtest.h>

#include <string>

#include "rust/lexer.h"
#include "rust/parser.h"

namespace mishapkit {
namespace {

// How far one scan got: "end", "before , x", "before <tokens>", or the
// diagnostic as "error: <text> @ <source text of its span>".
std::string scan(const std::string& src) {
  SourceHost host(src);
  Result<TokenStream> ts = lex(host);
  if (!ts) return "does not lex: " + ts.error().text;
  Cursor c(*ts);
  Status s = scan_expr(c);
  if (!s) {
    Span at = s.error().start;
    return "error: " + s.error().text + " @ " +
           (host.is_call_site(at) ? std::string("<end>") : std::string(host.text(at)));
  }
  if (c.at_end()) return "end";
  return "before " + to_string(*ts, c.pos(), ts->size());
}

TEST(ScanExprTest, StopsAtTheEndOrBeforeTheArgumentComma) {
  const char* const exprs[] = {
      "a.b(c).d::<T>()?",
      "a + b * -c",
      "x as u8 + 1",
      "x as *const u8",
      "..",
      "a..",
      "a..=b",
      "..=b",
      "a.. .b",
      "&mut v[0]",
      "&&x",
      "&raw const p",
      "&raw mut p",
      "&raw",  // a reference to a variable named `raw`
      "!flag || *ptr == -1",
      "a += 1",
      "a = b",
      "a < b && c >= d",
      "if a { b } else if c { d } else { e }",
      "if a { b }.len()",
      "match x { _ => 1 }",
      "S { f: 1 }",
      "S { f: 1 }.g",
      "|x, y| x + y",
      "move || 1",
      "|x| -> u8 { x }",
      "async move { 1 }",
      "async |x| x",
      "static move || 1",
      "for<'a> |x: &'a u8| x",
      "const { 1 }",
      "unsafe { f() }",
      "'a: loop { break 'a 1 }",
      "for x in xs { f(x) }",
      "for (i, x) in xs.iter().enumerate() { }",
      "while let Some(x) = it.next() { }",
      "if let Some(ref mut x) | None = y { }",
      // A negated literal pattern: `-` before any literal, as the compiler's
      // parser reads it (its type check refuses `-"a"` later).
      "if let -1 = x { }",
      "if let -\"a\" = x { }",
      "r#match",
      "r#match.r#type",
      "<T as Trait>::f(a)",
      "<[u8]>::len(s)",
      "::a::b::<T>::c",
      "f::<A, B>(x)",
      "m!(a, b)",
      "vec![1, 2]",
      "x.0.1",
      "t.0",
      "fut.await?",
      "\"s\".len()",
      "true",
      "_",
      "(a, b)",
      "#[attr] a",
      "return",
      "return 1",
      "yield x",
      "break",
      "break 'a",
      "continue 'a",
      "continue",
  };
  for (const char* e : exprs) {
    EXPECT_EQ(scan(e), "end") << e;
    EXPECT_EQ(scan(std::string(e) + ", x"), "before , x") << e;
  }
}

TEST(ScanExprTest, RefusesWhatNoTableReads) {
  struct Case {
    const char* expr;  // followed by `, x`
    const char* expected;
  };
  const Case cases[] = {
      // After an operand an identifier cannot follow.
      {"a b", "error: unsupported expression @ b"},
      {"1 2", "error: unsupported expression @ 2"},
      // A condition without a body leaves the depth above 0.
      {"if a", "error: unsupported expression @ ,"},
      {"match x", "error: unsupported expression @ ,"},
      {"while x", "error: unsupported expression @ ,"},
      {"for x in xs", "error: unsupported expression @ ,"},
      {"if a { b } else c", "error: unsupported expression @ c"},
      {"a.", "error: unsupported expression @ ,"},
      {"a.match", "error: unsupported expression @ match"},
      {"|x| -> u8 x", "error: unsupported expression @ x"},
      {"loop x", "error: unsupported expression @ x"},
      {"'a x", "error: unsupported expression @ x"},
      {"async x", "error: unsupported expression @ x"},
      // Where a path must be read, the parser's own diagnostic stands.
      {"", "error: expected identifier @ ,"},
      {"a +", "error: expected identifier @ ,"},
      {"else", "error: expected identifier @ else"},
      {"a.b::c", "error: expected `<` @ c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scan(std::string(c.expr) + ", x"), c.expected) << c.expr;
  }
}

TEST(ScanExprTest, TypeAfterAsMustParse) {
  // The diagnostic is the type parser's; only its place is ours to check.
  std::string got = scan("x as , y");
  EXPECT_NE(got.find("@ ,"), std::string::npos) << got;
  EXPECT_EQ(got.find("unsupported expression"), std::string::npos) << got;
}

TEST(ScanExprTest, UnfinishedAtTheEndUsesTheEndOfInputWording) {
  EXPECT_EQ(scan("if a"), "error: unexpected end of input, unsupported expression @ <end>");
  EXPECT_EQ(scan("a."), "error: unexpected end of input, unsupported expression @ <end>");
}

TEST(ScanExprTest, StopsAtTheFirstCommaOutsideGroups) {
  EXPECT_EQ(scan("a, b, c"), "before , b , c");
  EXPECT_EQ(scan("|a, b| a, c"), "before , c");
  EXPECT_EQ(scan("f::<A, B>, c"), "before , c");
}

// `$e` as macro substitution hands it over: an invisible group.
TEST(ScanExprTest, InvisibleGroups) {
  auto lexed = [](const char* src) {
    Result<TokenStream> ts = lex(src);
    return ts ? *ts : TokenStream{};
  };
  auto invisible = [](const TokenStream& inner) {
    TokenStream g;
    g.append_group(Delimiter::None, Span::call_site(), inner);
    return g;
  };
  auto run = [](const TokenStream& ts) {
    Cursor c(ts);
    Status s = scan_expr(c);
    if (!s) return "error: " + s.error().text;
    return c.at_end() ? std::string("end") : "before " + to_string(ts, c.pos(), ts.size());
  };

  // A whole group is one operand: `$e * 3`.
  TokenStream operand = invisible(lexed("1 + 2"));
  operand.append(lexed("* 3, x"));
  EXPECT_EQ(run(operand), "before , x");

  // Other matchers look inside: `x as $t`.
  TokenStream cast = lexed("x as");
  cast.append(invisible(lexed("u8")));
  cast.append(lexed(", x"));
  EXPECT_EQ(run(cast), "before , x");

  // The value may end inside one: `a $rest` with `$rest` = `+ b, y`.
  TokenStream split = lexed("a");
  split.append(invisible(lexed("+ b, y")));
  EXPECT_EQ(run(split), "before , y");
}

}  // namespace
}  // namespace mishapkit
