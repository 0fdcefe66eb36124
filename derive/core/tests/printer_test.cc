// Syntax printed back as its tokens, and generics split for an impl.
#include "rust/printer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "rust/lexer.h"
#include "rust/parser.h"

namespace mishapkit {
namespace {

// A parsed derive input with the source it came from.
struct Parsed {
  // Lexes from `host` rather than from a bare string, so spans can later be turned back into text
  // with `host->text`. ASSERT macros cannot be used in a constructor, so the checks are EXPECTs
  // with an early return: after a failed lex or parse `input` stays default-constructed and the
  // test body still runs.
  explicit Parsed(std::string_view text) : host(std::make_unique<SourceHost>(std::string(text))) {
    Result<TokenStream> r = lex(*host);
    EXPECT_TRUE(r.ok());
    if (!r.ok()) return;
    ts = std::move(r).value();
    Result<DeriveInput> d = parse_derive_input(ts);
    EXPECT_TRUE(d.ok()) << (d.ok() ? "" : d.error().text);
    if (d.ok()) input = std::move(d).value();
  }

  std::unique_ptr<SourceHost> host;
  TokenStream ts;
  DeriveInput input;
};

// Runs the expected text through the same lexer and `to_string` as the output, so an expected type
// can be written as ordinary Rust.
std::string canon(std::string_view src) { return to_string(lex(src).value()); }

// `f` appends to the fresh stream it is given; if it adds nothing, the result is the empty text
// that cases without generics expect.
template <class F>
std::string render(F&& f) {
  TokenStream out;
  f(out);
  return to_string(out);
}

TEST(PrintTest, CopiesTokensWithTheirSpans) {
  Parsed p("struct S { a: Vec<(u8, [u16; 2])>, }");
  const Type& ty = p.input.fields.fields[0].ty;
  TokenStream out;
  print(ty, out);
  EXPECT_EQ(to_string(out), canon("Vec<(u8, [u16; 2])>"));
  // `ty.tokens` is a half-open index range into `p.ts`, so its length is the number of tokens to
  // copy. The loop below indexes both streams by it, hence the ASSERT.
  ASSERT_EQ(out.size(), ty.tokens.end - ty.tokens.begin);
  for (uint32_t i = 0; i < out.size(); ++i) {
    const Token& original = p.ts[ty.tokens.begin + i];
    EXPECT_EQ(out[i].span, original.span);
    // The extents match although the token sits at different indices: the type starts at
    // `ty.tokens.begin` in `p.ts` but at 0 in `out`.
    EXPECT_EQ(out[i].extent, original.extent);
    // Must hold before the branch, which picks the accessors for both tokens by the original's
    // kind.
    ASSERT_EQ(out[i].is_group(), original.is_group()) << i;
    if (original.is_group()) {
      EXPECT_EQ(out[i].open_span(), original.open_span());
      EXPECT_EQ(out[i].close_span(), original.close_span());
    } else {
      EXPECT_EQ(out[i].text(), original.text());
    }
  }
  EXPECT_EQ(p.host->text(out[0].span), "Vec");

  // Printing appends.
  print(ty, out);
  ASSERT_EQ(out.size(), 2 * (ty.tokens.end - ty.tokens.begin));
  // The second copy starts halfway, straight after the first.
  EXPECT_EQ(p.host->text(out[out.size() / 2].span), "Vec");
}

TEST(PrintTest, SkipsHalvesOfInvisibleGroupsARangeCutsThrough) {
  // `struct S(⟦u8, u16⟧);`: each field's range holds one half of the group.
  Result<TokenStream> head = lex("struct S");
  Result<TokenStream> fields = lex("u8, u16");
  ASSERT_TRUE(head.ok() && fields.ok());
  TokenStream ts = head.value();
  // `close_group` needs the value returned here; what is added between the two calls ends up
  // inside the parentheses.
  uint32_t paren = ts.open_group(Delimiter::Parenthesis, Span{}, Span{}, Span{});
  ts.append_group(Delimiter::None, Span{}, fields.value());
  ts.close_group(paren);
  ts.push(make_punct(';', Spacing::Alone, Span{}));

  Result<DeriveInput> d = parse_derive_input(ts);
  ASSERT_TRUE(d.ok()) << d.error().text;
  ASSERT_EQ(d->fields.fields.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    TokenStream out;
    print(d->fields.fields[i].ty, out);
    EXPECT_EQ(to_string(out), i == 0 ? "u8" : "u16");
    // The count shows that the half of the group is really gone, not just absent from the text.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].is_ident());
  }
}

TEST(GenericsSplitTest, ImplAndTypeGenerics) {
  struct Case {
    const char* source;
    const char* impl_generics;
    const char* type_generics;
    const char* where_clause;
  };
  // Expected texts are in to_string form: the inserted `<`, `,` and `>`
  // stand alone.
  const Case cases[] = {
      {"struct W<'a, T: Clone = u8, const N: usize = 3> where T: Send { x: &'a T }",
       "< 'a , T : Clone , const N : usize >", "< 'a , T , N >", "where T : Send"},
      {"struct S;", "", "", ""},
      {"struct S<>;", "", "", ""},
      {"struct S<T> where {}", "< T >", "< T >", ""},
      {"struct S<T,>(T) where T: A, T: B,;", "< T >", "< T >", "where T : A , T : B ,"},
      {"struct S<#[cfg(x)] T: Copy + 'static = u8, 'b: 'c>(T);",
       "< # [cfg (x)] T : Copy + 'static , 'b : 'c >", "< T , 'b >", ""},
      {"enum E<T: Iterator<Item = u8>, const B: bool = { true }> { A }",
       "< T : Iterator < Item = u8 >, const B : bool >", "< T , B >", ""},
      {"union U<T> where for<'x> T: Fn(&'x u8) { a: T }", "< T >", "< T >",
       "where for <'x > T : Fn (&'x u8)"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.source);
    Parsed p(tc.source);
    const Generics& g = p.input.generics;
    // Defaults go but bounds and attributes stay: `T: Clone = u8` prints as `T : Clone`. An empty
    // `<>` prints nothing, and a trailing comma is dropped.
    EXPECT_EQ(render([&](TokenStream& o) { print_impl_generics(g, o); }), tc.impl_generics);
    // Only the names remain: `const N: usize = 3` becomes `N` and `'b: 'c` becomes `'b`.
    EXPECT_EQ(render([&](TokenStream& o) { print_type_generics(g, o); }), tc.type_generics);
    // A `where` without predicates prints nothing, while a trailing comma after a predicate is
    // kept.
    EXPECT_EQ(render([&](TokenStream& o) { print_where_clause(g, o); }), tc.where_clause);
  }
}

TEST(GenericsSplitTest, SpansOfInsertedTokens) {
  Parsed p("struct W<'a, T: Clone = u8> where T: Send;");
  const Generics& g = p.input.generics;
  TokenStream impl;
  print_impl_generics(g, impl);
  // < ' a , T : Clone >
  ASSERT_EQ(impl.size(), 8u);
  // `g.lt` and `g.gt` hold indices into the input's stream, so the printed brackets must carry the
  // spans of the written ones.
  EXPECT_EQ(impl[0].span, p.ts[*g.lt].span);
  EXPECT_EQ(impl[7].span, p.ts[*g.gt].span);
  // The comma is the one written between the parameters.
  EXPECT_EQ(p.host->text(impl[3].span), ",");
  EXPECT_TRUE(impl[3].is_punct(','));
  for (uint32_t i : {0u, 3u, 7u}) EXPECT_EQ(impl[i].spacing, Spacing::Alone);
  EXPECT_EQ(p.host->text(impl[4].span), "T");
  EXPECT_EQ(p.host->text(impl[6].span), "Clone");

  TokenStream ty;
  print_type_generics(g, ty);
  ASSERT_EQ(ty.size(), 6u);  // < ' a , T >
  EXPECT_EQ(ty[0].span, p.ts[*g.lt].span);
  // A lifetime is two tokens, the quote at 1 and its name at 2, which is why the comma comes at 3.
  EXPECT_EQ(p.host->text(ty[2].span), "a");
  EXPECT_EQ(p.host->text(ty[3].span), ",");
  EXPECT_EQ(ty[5].span, p.ts[*g.gt].span);

  TokenStream where;
  print_where_clause(g, where);
  // `where`, `T`, `:` and `Send`; the `;` that ends the struct is not part of the clause.
  ASSERT_EQ(where.size(), 4u);
  EXPECT_EQ(p.host->text(where[0].span), "where");
  EXPECT_EQ(p.host->text(where[3].span), "Send");
}

}  // namespace
}  // namespace mishapkit
