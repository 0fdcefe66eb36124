// `quote`: template spans, interpolation, and templates reused unchanged.
#include "rust/builder.h"
#include "rust/rust_lexical.h"
#include "token_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "rust/lexer.h"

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
        EXPECT_EQ(t.open_span(), s) << i;
        EXPECT_EQ(t.close_span(), s) << i;
      }
    } else {
      ++from_user;
      EXPECT_FALSE(host.text(t.span).empty()) << i << " " << t.text();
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
  EXPECT_EQ(host.text(out[user_paren].open_span()), "(");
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

// Quoted at the call site, a template copies stretches of its tokens as
// runs: whole trees that read back from their text as themselves, never a
// hole, the mark before one, or a group around one. Each run's text lexes
// to its tokens, and the runs stand for exactly the template's tokens.
TEST(QuoteTest, CallSiteTemplatesCopyRunsOfTheirTokens) {
  struct Case {
    const char* text;
    const char* runs;  // each run's text, then `|`
  };
  static const Case cases[] = {
      {"impl ::core::fmt::Display for #ty { fn f(&self) {} }",
       "impl :: core :: fmt :: Display for |{ fn f ( & self ) { } } |"},
      {"match self { #arms }", "match self |"},
      // `&` before `#ty` is left out, and so is `&` before a lifetime.
      {"&#ty -> &'static str", "-> |'static str |"},
      // A raw name and a character literal are not text, nor their group;
      // what is inside it can be.
      {"x r#type (y z 'c') w v", "y z |w v |"},
      {"f(1u8) \"a\\n\" g h", "g h |"},
      {"#ty", ""},
  };
  // Templates outlive their uses, as the derive's do.
  static const Template kTemplates[] = {
      Template(cases[0].text), Template(cases[1].text), Template(cases[2].text),
      Template(cases[3].text), Template(cases[4].text), Template(cases[5].text),
  };
  const Span kUser{9};
  TokenStream arg;
  arg.push(make_ident("T", kUser));
  arg.push(make_punct('&', Spacing::Alone, kUser));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.text);
    TokenStream with_runs, plain;
    quote(with_runs, Span::call_site(), kTemplates[i], {{"ty", arg}, {"arms", arg}});
    std::string runs;
    for (const Token& t : with_runs.tokens) {
      if (t.kind != TokenKind::Run) continue;
      const TextRun& r = t.run();
      std::string_view text(r.text, r.text_size);
      runs += std::string(text) + "|";
      Result<TokenStream> back = lex(text);
      ASSERT_TRUE(back.ok()) << text;
      TokenStream tokens;
      tokens.tokens.append(r.tokens, r.tokens + r.count);
      EXPECT_EQ(dump(*back), dump(tokens)) << text;
    }
    EXPECT_EQ(runs, c.runs);
    // The same template lexed for one use makes no runs; `dump` reads runs
    // as their tokens.
    quote(plain, Span::call_site(), c.text, {{"ty", arg}, {"arms", arg}});
    EXPECT_EQ(dump(with_runs), dump(plain));
    EXPECT_EQ(to_string(with_runs), to_string(plain));
    // At another span no token is a run: each takes the span.
    TokenStream elsewhere;
    quote(elsewhere, Span{4}, kTemplates[i], {{"ty", arg}, {"arms", arg}});
    for (const Token& t : elsewhere.tokens) {
      EXPECT_NE(t.kind, TokenKind::Run);
      EXPECT_TRUE(t.span == Span{4} || t.span == kUser);
    }
  }
}

TEST(QuoteTest, TemplateThatDoesNotLexIsAProgrammingError) {
  try {
    Template bad("a \"unterminated");
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("does not lex"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace mishapkit
