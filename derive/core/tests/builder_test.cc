#include "platform/builder.h"
#include "platform/rust_lexical.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/lexer.h"

namespace mishapkit {
namespace {

TEST(QuoteTest, TemplateTokensTakeTheSpanAndArgumentsKeepTheirs) {
  SourceHost host("Display Vec<T> write(f)");
  Result<TokenStream> user = lex(host);
  ASSERT_TRUE(user.ok());
  TokenRange trait{&*user, 0, 1};
  TokenRange ty{&*user, 1, 5};
  TokenRange body{&*user, 5, user->size()};
  const Span s{4242};

  TokenStream out;
  out.push(make_ident("before", Span::call_site()));
  quote(out, s, "#[allow(x)] impl #trait for #ty { fn f(&self) -> [#ty; 1] { (#body) } }",
        {{"trait", trait}, {"ty", ty}, {"body", body}});
  EXPECT_EQ(to_string(out),
            "before # [allow (x)] impl Display for Vec < T > {fn f (& self) -> [Vec < T > ; 1] "
            "{(write (f))}}");

  // Every token is either a template token with `s` everywhere, or a user
  // token whose span points at the user's text.
  int from_user = 0;
  for (uint32_t i = 1; i < out.size(); ++i) {
    const Token& t = out[i];
    if (t.span == s) {
      if (t.is_open() || t.is_close()) {
        EXPECT_EQ(t.open_span, s) << i;
        EXPECT_EQ(t.close_span, s) << i;
      }
    } else {
      ++from_user;
      EXPECT_FALSE(host.text(t.span).empty()) << i << " " << t.text;
    }
  }
  // Display, Vec < T > twice, write ( f ) as Open, ident, Close.
  EXPECT_EQ(from_user, 1 + 4 + 4 + 4);

  // Extents are rebuilt around the interpolations: each group's partners
  // match and contain what they should.
  for (uint32_t i = 0; i < out.size(); ++i) {
    if (!out[i].is_open()) continue;
    uint32_t close = i + out[i].extent;
    ASSERT_LT(close, out.size());
    EXPECT_TRUE(out[close].is_close()) << i;
    EXPECT_EQ(out[close].extent, out[i].extent) << i;
    EXPECT_EQ(out[close].delimiter, out[i].delimiter) << i;
  }
  uint32_t brace = 0;
  for (uint32_t i = 0; i < out.size(); ++i) {
    if (out[i].is_open(Delimiter::Brace)) {
      brace = i;
      break;
    }
  }
  ASSERT_NE(brace, 0u);
  EXPECT_EQ(out.tree_end(brace), out.size());
  // The user's group inside keeps its own three spans.
  uint32_t user_paren = out.size() - 6;
  ASSERT_TRUE(out[user_paren].is_open(Delimiter::Parenthesis));
  EXPECT_EQ(host.text(out[user_paren].span), "(f)");
  EXPECT_EQ(host.text(out[user_paren].open_span), "(");
}

TEST(QuoteTest, InterpolationEdges) {
  Result<TokenStream> amp = lex("&y");
  ASSERT_TRUE(amp.ok());
  TokenStream empty;
  TokenStream out;
  // A mark touching `#` must not join the interpolated tokens; an empty
  // argument leaves nothing; a lifetime and `#` before a group stay as is.
  quote(out, Span::call_site(), "&#a #e <'x> #[inline] ##a", {{"a", *amp}, {"e", empty}});
  EXPECT_EQ(to_string(out), "& & y <'x > # [inline] # & y");
  EXPECT_EQ(out[0].spacing, Spacing::Alone);
}

TEST(QuoteTest, UnknownNameIsAProgrammingError) {
  TokenStream out;
  try {
    quote(out, Span::call_site(), "a #missing b", {});
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
  }
}

// One template expression, quoted at different spans with different
// arguments: the second use must not see the first one's spans, arguments
// or rebuilt extents, and must equal lexing the text afresh.
TEST(QuoteTest, ReusedTemplateIsUnchangedByItsUses) {
  Result<TokenStream> one = lex("a");
  Result<TokenStream> three = lex("x (y) z");
  ASSERT_TRUE(one.ok() && three.ok());
  auto use_template = [](TokenStream& out, Span s, const TokenStream& arg) {
    quote(out, s, MISHAPKIT_TEMPLATE("f(#arg) -> { #arg } ::g"), {{"arg", arg}});
  };
  TokenStream first, second, fresh;
  use_template(first, Span{3}, *three);
  use_template(second, Span{5}, *one);
  quote(fresh, Span{5}, "f(#arg) -> { #arg } ::g", {{"arg", *one}});
  EXPECT_EQ(to_string(first), "f (x (y) z) -> {x (y) z} :: g");
  EXPECT_EQ(dump(second), dump(fresh));
}

TEST(QuoteTest, TemplateThatDoesNotLexIsAProgrammingError) {
  try {
    Template bad("a \"unterminated");
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("does not lex"), std::string::npos) << e.what();
  }
}

TEST(AppendTest, SingleTokenHelpers) {
  const Span s{7};
  TokenStream out;
  append_ident(out, "path", s);
  append_ident(out, "r#type", s);
  append_puncts(out, "::", s);
  append_puncts(out, "=>", s);
  append_punct(out, '!', Spacing::Joint, s);
  append_lifetime(out, "a", s);
  append_lifetime(out, "'_request", s);
  append_string_literal(out, "say \"hi\" \\ \n", s);
  append_int_literal(out, 0, s);
  append_int_literal(out, 18446744073709551615u, s);
  EXPECT_EQ(to_string(out),
            "path r#type :: => !'a '_request \"say \\\"hi\\\" \\\\ \\n\" 0 18446744073709551615");
  ASSERT_EQ(out.size(), 14u);
  EXPECT_TRUE(out[1].raw);
  EXPECT_EQ(out[1].text, "type");
  EXPECT_EQ(out[2].spacing, Spacing::Joint);
  EXPECT_EQ(out[3].spacing, Spacing::Alone);
  EXPECT_EQ(out[7].spacing, Spacing::Joint);  // lifetime's `'`
  EXPECT_EQ(out[9].text, "'");
  EXPECT_EQ(out[10].text, "_request");
  for (const Token& t : out.tokens) EXPECT_EQ(t.span, s);
  EXPECT_EQ(string_literal_value(out[11].text), "say \"hi\" \\ \n");
}

// The text-direction controls are written as escapes, every other
// character as itself; the literal's value is always the text given.
TEST(StringLiteralTextTest, EscapesTextDirectionControls) {
  struct Case {
    std::string value;
    const char* literal;
  };
  const Case cases[] = {
      {"x \u202e y", R"("x \u{202e} y")"},
      {"\u202a\u202b\u202c\u202d\u202e", R"("\u{202a}\u{202b}\u{202c}\u{202d}\u{202e}")"},
      {"\u2066\u2067\u2068\u2069", R"("\u{2066}\u{2067}\u{2068}\u{2069}")"},
      {"\u202e\u202e{", R"("\u{202e}\u{202e}{")"},
      // Their neighbours, and characters sharing their first bytes, pass.
      {"\u2029\u202f\u2065\u206a\u20ac\u00e9", "\"\u2029\u202f\u2065\u206a\u20ac\u00e9\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    const std::string literal = string_literal_text(c.value);
    EXPECT_EQ(literal, c.literal);
    EXPECT_EQ(string_literal_value(literal), c.value);
  }
  // A cut-off sequence at the end is copied as it is.
  EXPECT_EQ(string_literal_text("a\xe2\x80"), "\"a\xe2\x80\"");
}

}  // namespace
}  // namespace mishapkit
