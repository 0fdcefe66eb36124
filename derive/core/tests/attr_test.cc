// Reading helper attributes and rewriting `.field` shorthands in message arguments.
#include "attr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model_fixture.h"
#include "rust/lexer.h"
#include "rust/parser.h"
#include "token_text.h"

namespace mishapkit {
namespace {

using attr::Attrs;
using fixture::normalized;

// The textual form with every mark taken as alone: dropping a `.` leaves
// the mark before it joint (`!.ok`), which the expected text cannot show.
std::string loose(TokenStream ts) {
  for (Token& t : ts.tokens) t.spacing = Spacing::Alone;
  return to_string(ts);
}

// Lexes the expected text and prints it the same way as the actual output, so differences in white
// space or mark spacing cannot fail a comparison. Text that does not lex comes back as a message
// naming it, which then shows up in the failed comparison.
std::string loose(const std::string& src) {
  Result<TokenStream> ts = lex(src);
  return ts ? loose(*ts) : "<does not lex: " + src + ">";
}

// Owns the source, its tokens and the parsed item the attributes point into.
class AttrTest : public ::testing::Test {
 protected:
  // The attributes of the item defined by `src`.
  const Vec<Attribute>& parse(const std::string& src, bool can_join = false) {
    // Replaces the source of any earlier call, so spans taken from an earlier result no longer
    // resolve through `text` and `offset`.
    host_ = std::make_unique<SourceHost>(src, can_join);
    Result<TokenStream> lexed = lex(*host_);
    if (!lexed) {
      // Not an ASSERT, because those need a function returning void. The test is marked failed
      // here and goes on with whatever attributes `input_` already holds, which are none after a
      // first call.
      ADD_FAILURE() << "lex: " << lexed.error().text;
      return input_.attrs;
    }
    // The tokens move into the member before parsing, so that anything in the parsed item that
    // refers to the stream refers to one that lives as long as the fixture.
    ts_ = std::move(lexed).value();
    Result<DeriveInput> parsed = parse_derive_input(ts_);
    if (!parsed) {
      ADD_FAILURE() << "parse: " << parsed.error().text;
      return input_.attrs;
    }
    input_ = std::move(parsed).value();
    return input_.attrs;
  }

  // The result points into `input_.attrs`, as the tests' comparisons with `&input_.attrs[i]` show,
  // so it is good only until the next call of `parse` or `get`.
  Result<Attrs> get(const std::string& src, bool can_join = false) {
    // Nested inside the call below, `parse` could run after `*host_` is evaluated, since C++
    // leaves the order of arguments open; that would read a null or replaced host.
    const Vec<Attribute>& attrs = parse(src, can_join);  // before host_ is read
    return attr::get(attrs, *host_);
  }

  std::string text(Span s) const { return std::string(host_->text(s)); }
  // Byte position of the span's start in the source given to `parse`, comparable with what
  // `std::string::rfind` returns.
  uint32_t offset(Span s) const { return host_->info(s).begin; }

  // Members are destroyed in reverse order, so the parsed item goes first, then the tokens, and
  // the source they came from last.
  std::unique_ptr<SourceHost> host_;
  TokenStream ts_;
  DeriveInput input_;
};

TEST_F(AttrTest, RefusesMalformedAndDuplicateAttributes) {
  struct Case {
    const char* attrs;  // placed before `struct S;`
    const char* text;
    // The source text of the start and end spans; each is the last place in
    // the source that holds that text.
    const char* start;
    const char* end;
  };
  // An error sits on the first token that does not fit. Where the input ends too early there is no
  // such token, and the closing delimiter takes its place: `#[error()]` and `#[error(fmt)]` both
  // report at `)`. A duplicate is reported from the `#` of the second attribute to its bracket
  // group.
  const Case cases[] = {
      {"#[source(x)]", "unexpected token in attribute", "(", "("},
      {"#[backtrace{}]", "unexpected token in attribute", "{", "{"},
      {"#[source = x]", "unexpected token in attribute", "=", "="},
      {"#[backtrace = \"x\"]", "unexpected token in attribute", "=", "="},
      {"#[source] #[source]", "duplicate #[source] attribute", "#", "[source]"},
      {"#[backtrace] #[ backtrace ]", "duplicate #[backtrace] attribute", "#", "[ backtrace ]"},
      {"#[from] #[from]", "duplicate #[from] attribute", "#", "[from]"},
      {"#[error]", "expected attribute arguments in parentheses: #[error(...)]", "error", "error"},
      {"#[error = \"x\"]", "expected parentheses: #[error(...)]", "=", "="},
      {"#[error()]",
       "unexpected end of input, expected one of: string literal, `transparent`, `fmt`", ")", ")"},
      {"#[error{}]",
       "unexpected end of input, expected one of: string literal, `transparent`, `fmt`", "}", "}"},
      {"#[error(42)]", "expected one of: string literal, `transparent`, `fmt`", "42", "42"},
      {"#[error(b\"x\")]", "expected one of: string literal, `transparent`, `fmt`", "b\"x\"",
       "b\"x\""},
      {"#[error((\"x\"))]", "expected one of: string literal, `transparent`, `fmt`", "(", "("},
      {"#[error(r#transparent)]", "expected one of: string literal, `transparent`, `fmt`",
       "r#transparent", "r#transparent"},
      {"#[error(Fmt = f)]", "expected one of: string literal, `transparent`, `fmt`", "Fmt", "Fmt"},
      {"#[error(fmt path)]", "expected `=`", "path", "path"},
      {"#[error(fmt)]", "expected `=`", ")", ")"},
      {"#[error(transparent x)]", "unexpected token", "x", "x"},
      {"#[error(transparent, x)]", "unexpected token", ",", ","},
      {"#[error(fmt = p x)]", "unexpected token", "x", "x"},
      {"#[error(fmt = p (y))]", "unexpected token", "(y)", "(y)"},
      {"#[error(\"a\")] #[error(\"b\")]", "only one #[error(...)] attribute is allowed", "#",
       "[error(\"b\")]"},
      {"#[error(transparent)] #[error(transparent)]", "duplicate #[error(transparent)] attribute",
       "#", "[error(transparent)]"},
      {"#[error(fmt = a)] #[error(fmt = b)]", "duplicate #[error(fmt = ...)] attribute", "#",
       "[error(fmt = b)]"},
      // Argument scanning errors pass through, and come before the duplicate.
      {"#[error(\"x\", .0u16)]", "expected unsuffixed integer", "0u16", "0u16"},
      {"#[error(\"x\", f(.4294967296))]", "number too large to fit in target type", "4294967296",
       "4294967296"},
      {"#[error(\"a\")] #[error(\"b\", .1u8)]", "expected unsuffixed integer", "1u8", "1u8"},
  };
  for (const Case& c : cases) {
    // The item comes last but contains none of the expected span texts, so the `rfind` calls below
    // still land inside the attributes.
    std::string src = std::string(c.attrs) + " struct S;";
    SCOPED_TRACE(src);
    Result<Attrs> r = get(src);
    // Must be an ASSERT: `r.error()` below is meaningful only for a failed result.
    ASSERT_FALSE(r.ok());
    const Diagnostic& d = r.error();
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(text(d.start), c.start);
    // The text alone cannot tell two equal attributes apart. In `#[source] #[source]` a `#` stands
    // at offsets 0 and 10, and only 10, the repeated attribute, passes.
    EXPECT_EQ(offset(d.start), src.rfind(c.start));
    EXPECT_EQ(text(d.end), c.end);
    EXPECT_EQ(offset(d.end), src.rfind(c.end));
  }
}

// Only a plain one-word path counts as a helper attribute: `a::error`, `::source`, `error::x` and
// the raw `r#error` are passed over even with arguments that would otherwise be refused. `from`
// with arguments is passed over too, unlike `source` and `backtrace`, where arguments are an
// error.
TEST_F(AttrTest, IgnoresAttributesThatAreNotOurs) {
  Result<Attrs> r =
      get("#[doc = \"x\"] #[allow(dead_code)] #[from(x)] #[from = 1] #[a::error(1)] #[::source(1)]"
          " #[r#error(1)] #[r#source(x)] #[error::x] #[derive(Error)] struct S;");
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_FALSE(r->display);
  EXPECT_FALSE(r->source);
  EXPECT_FALSE(r->backtrace);
  EXPECT_FALSE(r->from);
  EXPECT_FALSE(r->transparent);
  EXPECT_FALSE(r->fmt);
}

TEST_F(AttrTest, ReadsMessagesInAnyDelimiter) {
  struct Case {
    const char* attr;
    const char* message;
  };
  const Case cases[] = {
      {"#[error(\"x\")]", "\"x\""},     {"#[error[\"x\"]]", "\"x\""},
      {"#[error{\"x\"}]", "\"x\""},     {"#[error(\"x\",)]", "\"x\""},
      {"#[error(r\"x\")]", "r\"x\""},   {"#[error(r#\"x\"#)]", "r#\"x\"#"},
      {"#[error(\"{x}\")]", "\"{x}\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    Result<Attrs> r = get(std::string(c.attr) + " struct S;");
    ASSERT_TRUE(r.ok()) << r.error().text;
    ASSERT_TRUE(r->display);
    const attr::Display& d = *r->display;
    // Compares addresses: the result refers to the parsed attribute itself, not to a copy of it.
    EXPECT_EQ(d.attr, &input_.attrs[0]);
    EXPECT_TRUE(d.message.is_literal());
    // The literal stays as written, with quotes, `r` prefix and hashes, and is not unescaped.
    EXPECT_EQ(d.message.text(), c.message);
    EXPECT_EQ(text(d.message.span), c.message);
    // Holds for `"x",` as well: a trailing comma with nothing after it is dropped and does not
    // count as an argument.
    EXPECT_TRUE(d.args.empty());
  }
}

// The comma after the message stays as the first token of `args`, still with its own source span,
// while `.b` behind it has already been rewritten to `b`.
TEST_F(AttrTest, KeepsArgumentsWithTheirLeadingComma) {
  Result<Attrs> r = get("#[error(\"x {}\", a, .b)] struct S;");
  ASSERT_TRUE(r.ok()) << r.error().text;
  ASSERT_TRUE(r->display);
  EXPECT_EQ(to_string(r->display->args), normalized(", a, b"));
  EXPECT_EQ(text(r->display->args[0].span), ",");
}

TEST_F(AttrTest, ReadsTransparentAndFmtForms) {
  Result<Attrs> r =
      get("#[error(\"a\")] #[error(transparent)] #[error(fmt = <T as m::Tr>::f::<u8>)] struct S;");
  ASSERT_TRUE(r.ok()) << r.error().text;
  // Different forms side by side are for validation to judge.
  ASSERT_TRUE(r->display);
  ASSERT_TRUE(r->transparent);
  ASSERT_TRUE(r->fmt);
  EXPECT_EQ(r->display->attr, &input_.attrs[0]);
  EXPECT_EQ(r->transparent->attr, &input_.attrs[1]);
  EXPECT_EQ(text(r->transparent->span), "transparent");
  EXPECT_EQ(r->fmt->attr, &input_.attrs[2]);
  // The path is kept as a range within a token stream, not as tokens of its own, so that stream
  // must still be alive when the path is printed.
  const TokenRange& path = r->fmt->path.tokens;
  EXPECT_EQ(to_string(*path.stream, path.begin, path.end), normalized("<T as m::Tr>::f::<u8>"));
}

TEST_F(AttrTest, ReadsMarkers) {
  Result<Attrs> r = get("#[source] #[backtrace] #[from] struct S;");
  ASSERT_TRUE(r.ok()) << r.error().text;
  ASSERT_TRUE(r->source);
  ASSERT_TRUE(r->backtrace);
  ASSERT_TRUE(r->from);
  EXPECT_EQ(r->source->attr, &input_.attrs[0]);
  EXPECT_EQ(r->backtrace->attr, &input_.attrs[1]);
  EXPECT_EQ(r->from->attr, &input_.attrs[2]);
}

// With joining, a marker's span runs from `#` to the closing bracket, including any blanks
// between, as in `# [ from ]`. A host that cannot join leaves just the name's span as a fallback.
TEST_F(AttrTest, MarkerSpanCoversTheAttributeWhereSpansJoin) {
  for (bool can_join : {true, false}) {
    SCOPED_TRACE(can_join ? "joining" : "not joining");
    Result<Attrs> r = get("#[source] # [ from ] #[backtrace] struct S;", can_join);
    ASSERT_TRUE(r.ok()) << r.error().text;
    ASSERT_TRUE(r->source);
    ASSERT_TRUE(r->from);
    ASSERT_TRUE(r->backtrace);
    EXPECT_EQ(text(r->source->span), can_join ? "#[source]" : "source");
    EXPECT_EQ(text(r->from->span), can_join ? "# [ from ]" : "from");
    EXPECT_EQ(text(r->backtrace->span), can_join ? "#[backtrace]" : "backtrace");
  }
}

// The arguments after the message, as they come out of the attribute.
class TokenExprTest : public AttrTest {
 protected:
  // `args` goes directly behind the message literal, so each case brings its own leading comma; a
  // case without one tests what happens straight after the literal. The tokens are returned by
  // value, but their spans resolve only until the next call, which replaces the source.
  Result<TokenStream> scan(const std::string& args) {
    Result<Attrs> r = get("#[error(\"x\"" + args + ")] struct S;");
    if (!r) return std::move(r).error();
    if (!r->display) return Diagnostic{"no message", Span::call_site(), Span::call_site()};
    return r->display->args;
  }
};

TEST_F(TokenExprTest, RewritesShorthandsWhereAnExpressionBegins) {
  struct Case {
    const char* args;
    const char* expected;
  };
  // A dot starts a shorthand only where an expression may begin: after a comma, an operator, an
  // opening delimiter or a keyword such as `if`. Numbers are taken by value, so `.007` gives `_7`
  // and `.0x10` gives `_16`. `.0.1` reaches the scanner as a dot and the single literal `0.1`,
  // which is split into `_0 . 1`; forms that are not plain digits around dots, such as `1e3`, are
  // left alone. `r#if` is an ordinary name, so the dot after it is a field access.
  const Case cases[] = {
      {", .0", ", _0"},
      {", .name", ", name"},
      {", .0.1", ", _0 . 1"},
      {", .007", ", _7"},
      {", .1_0", ", _10"},
      {", .0x10", ", _16"},
      {", .4294967295", ", _4294967295"},
      // After an identifier or a group the dot is a field access.
      {", x.0", ", x.0"},
      {", self.name", ", self.name"},
      {", (.0).1", ", (_0).1"},
      {", f(.a, [.b], {.c})", ", f(a, [b], {c})"},
      {", a + .b", ", a + b"},
      {", !.ok", ", !ok"},
      {", -.0", ", - _0"},
      {", a && .b || .c", ", a && b || c"},
      {", if .c { .d } else { .e }", ", if c { d } else { e }"},
      {", match .x { _ => .y }", ", match x { _ => y }"},
      {", r#if .x", ", r#if .x"},
      // A `>` that closes a turbofish list ends an expression; one that
      // does not is an operator.
      {", S::<T>.0", ", S::<T>.0"},
      {", S::<Vec<T>>.0", ", S::<Vec<T>>.0"},
      {", S::<fn() -> u16>.0", ", S::<fn() -> u16>.0"},
      {", S::<T>() > .0", ", S::<T>() > _0"},
      {", a > .0", ", a > _0"},
      {", a < .0", ", a < _0"},
      {", x as u16 > .0", ", x as u16 > _0"},
      {", (S::<T>) > .0", ", (S::<T>) > _0"},
      // Reserved words are no field names; raw ones are.
      {", .await", ", .await"},
      {", .match", ", .match"},
      {", ._", ", ._"},
      {", .r#type", ", r#type"},
      {", .1e3", ", .1e3"},
      {", .0.1f32", ", .0.1f32"},
      {", .0.1.2", ", _0 . 1 . 2"},
      // Straight after the literal no expression begins.
      {" .0", " .0"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result<TokenStream> out = scan(c.args);
    ASSERT_TRUE(out.ok()) << out.error().text;
    // Both sides pass through `loose`, so spacing is not checked here; the next test checks it for
    // the dot of a split number.
    EXPECT_EQ(loose(*out), loose(c.expected));
  }
}

TEST_F(TokenExprTest, RewrittenTokensCarryTheUserSpans) {
  Result<TokenStream> out = scan(", .0, .0.1, .name, f(.a)");
  ASSERT_TRUE(out.ok()) << out.error().text;
  const TokenStream& ts = *out;
  // An ASSERT, because the fixed indices below rely on this layout: `_0` at 1, the split `_0 . 1`
  // at 3 to 5, `name` at 7, the parenthesis at 10 and `a` at 11.
  ASSERT_EQ(to_string(ts), normalized(", _0, _0 . 1, name, f(a)"));
  EXPECT_EQ(text(ts[1].span), "0");
  // All three tokens come from the one literal `0.1`, so each carries that literal's whole span.
  for (uint32_t i : {3u, 4u, 5u}) EXPECT_EQ(text(ts[i].span), "0.1") << i;
  EXPECT_EQ(ts[4].spacing, Spacing::Alone);
  EXPECT_EQ(text(ts[7].span), "name");
  const Token& group = ts[10];
  ASSERT_TRUE(group.is_open(Delimiter::Parenthesis));
  // The group's contents have changed, but its spans still cover what the user wrote, including
  // the dropped dot.
  EXPECT_EQ(text(group.span), "(.a)");
  EXPECT_EQ(text(group.open_span()), "(");
  EXPECT_EQ(text(group.close_span()), ")");
  EXPECT_EQ(text(ts[11].span), "a");
}

TEST_F(TokenExprTest, RefusesBadFieldNumbers) {
  struct Case {
    const char* args;
    const char* text;
    const char* at;
  };
  // 4294967296 is 2^32, one above the largest number the rewriting test accepts. The 23-digit
  // number does not fit in 64 bits either, and must give the same error instead of wrapping round.
  // The last case shows an error from inside nested groups reaching the caller. The span covers
  // the number without its dot.
  const Case cases[] = {
      {", .0u16", "expected unsuffixed integer", "0u16"},
      {", .4294967296", "number too large to fit in target type", "4294967296"},
      {", .99999999999999999999999", "number too large to fit in target type",
       "99999999999999999999999"},
      {", [{.1i32}]", "expected unsuffixed integer", "1i32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result<TokenStream> out = scan(c.args);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().text, c.text);
    EXPECT_EQ(text(out.error().start), c.at);
    EXPECT_EQ(text(out.error().end), c.at);
  }
}

// Nesting far deeper than any real message argument fails with a
// diagnostic instead of exhausting the stack.
TEST_F(TokenExprTest, BoundsNesting) {
  const size_t depth = 20000;
  std::string args = ", " + std::string(depth, '(') + "1" + std::string(depth, ')');
  Result<TokenStream> out = scan(args);
  ASSERT_FALSE(out.ok());
  // The message has to come from reading the attribute: had lexing or item parsing failed, `parse`
  // would have recorded a test failure of its own.
  EXPECT_EQ(out.error().text, "syntax nested too deeply");

  // The limit must leave room for ordinary input: 100 levels are accepted, and the shorthand at
  // the innermost one is still rewritten.
  std::string shallow = ", " + std::string(100, '(') + ".0" + std::string(100, ')');
  Result<TokenStream> ok = scan(shallow);
  ASSERT_TRUE(ok.ok());
  EXPECT_NE(to_string(*ok).find("_0"), std::string::npos);
}

// Substituted fragments arrive as invisible groups, which no lexer makes.
TEST(TokenExprInvisibleTest, CopiesInvisibleGroupsWhole) {
  // The stream is built by hand with call-site spans, so no source or fixture is needed.
  const Span cs = Span::call_site();
  TokenStream ts;
  ts.push(make_punct(',', Spacing::Alone, cs));
  ts.push(make_punct('.', Spacing::Alone, cs));
  // The group stands where the field name would be, so the dot before it is dropped and the group
  // itself is kept. `open_group` returns the index that `close_group` needs to pair the two ends.
  uint32_t name = ts.open_group(Delimiter::None, cs, cs, cs);  // `.$name`
  ts.push(make_ident("a", cs));
  ts.close_group(name);
  ts.push(make_punct(',', Spacing::Alone, cs));
  // Here the group is the whole argument. Its `.0` must come out unchanged and not as `_0`,
  // although the comma before it lets an expression begin.
  uint32_t expr = ts.open_group(Delimiter::None, cs, cs, cs);  // `$expr`, not scanned
  ts.push(make_punct('.', Spacing::Alone, cs));
  ts.push(make_literal("0", cs));
  ts.close_group(expr);
  ts.push(make_punct('.', Spacing::Alone, cs));  // after it no expression begins
  ts.push(make_literal("1", cs));

  Cursor c(ts);
  TextArena texts;
  // Starts as if straight after the message literal, where no expression begins; the leading comma
  // then allows one.
  Result<TokenStream> out = attr::parse_token_expr(c, /*begin_expr=*/false, texts);
  ASSERT_TRUE(out.ok()) << out.error().text;
  TokenStream expected;
  expected.push(ts[0]);
  // Index 1 is the dot before the first group; everything from that group's opening token at 2 to
  // the end is expected unchanged, including the dots at 6 + 1 and 10.
  expected.append(ts, 2, ts.size());  // all but the dropped `.`
  EXPECT_EQ(dump(*out), dump(expected));
  // The scan has to consume the whole input and not stop at a copied group.
  EXPECT_TRUE(c.at_end_raw());
}

// Running out of tokens is no error, even with `begin_expr` true, where an expression could start.
TEST(TokenExprInvisibleTest, EmptyInputGivesNothing) {
  TokenStream ts;
  Cursor c(ts);
  TextArena texts;
  Result<TokenStream> out = attr::parse_token_expr(c, /*begin_expr=*/true, texts);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->empty());
}

}  // namespace
}  // namespace mishapkit
