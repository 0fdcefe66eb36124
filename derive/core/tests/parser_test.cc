// The cursor and the grammar: types, paths, generics, items, nesting limits.
#include "rust/parser.h"
#include "rust/rust_lexical.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../fuzz/invisible_groups.h"
#include "rust/lexer.h"
#include "rust/printer.h"

namespace mishapkit {
namespace {

// A lexed source text; the host stays alive so spans can be read back.
struct Source {
  // The host lives on the heap, so its address stays the same when a `Source` is moved. Tokens may
  // view the host's text, and `text` looks spans up in it.
  explicit Source(std::string_view text) : host(std::make_unique<SourceHost>(std::string(text))) {
    Result<TokenStream> r = lex(*host);
    EXPECT_TRUE(r.ok()) << "lex failed: " << (r.ok() ? "" : r.error().text);
    // A constructor cannot use ASSERT, which returns from the function; a failed lex is recorded
    // above and leaves the stream empty.
    if (r.ok()) ts = std::move(r).value();
  }
  std::string_view text(Span s) const { return host->text(s); }

  std::unique_ptr<SourceHost> host;
  TokenStream ts;
};

// The canonical text of `src`, so expectations do not depend on spacing.
std::string canon(std::string_view src) {
  Result<TokenStream> r = lex(src);
  EXPECT_TRUE(r.ok()) << src;
  return r.ok() ? to_string(r.value()) : "";
}

std::string printed(const TokenRange& r) {
  TokenStream out;
  // The range is copied into a stream of its own and then written by the same `to_string` that
  // `canon` uses, so the two texts differ only if the tokens do. Invisible groups leave no mark in
  // the result.
  print(r, out);
  return to_string(out);
}

// The spelling includes the `r#` of a raw identifier, so a test can tell `r#type` from `type`.
std::string ident_text(const TokenStream& ts, uint32_t i) { return ts[i].spelling(); }

// --- Cursor ------------------------------------------------------------------

// `⟦a ⟦,⟧⟧ b ⟦⟧`, with ⟦⟧ an invisible group.
TokenStream invisible_fixture() {
  // `open_group` returns the index of the opening token, which `close_group` needs, and inner
  // groups must close first. The stream is: 0 outer opening, 1 `a`, 2 inner opening, 3 the comma,
  // 4 and 5 the closings, 6 `b`, 7 and 8 the empty group. The tests below rely on these indexes.
  TokenStream ts;
  uint32_t outer = ts.open_group(Delimiter::None, Span{1}, Span{1}, Span{1});
  ts.push(make_ident("a", Span{2}));
  uint32_t inner = ts.open_group(Delimiter::None, Span{3}, Span{3}, Span{3});
  ts.push(make_punct(',', Spacing::Alone, Span{4}));
  ts.close_group(inner);
  ts.close_group(outer);
  ts.push(make_ident("b", Span{5}));
  uint32_t empty = ts.open_group(Delimiter::None, Span{6}, Span{6}, Span{6});
  ts.close_group(empty);
  return ts;
}

TEST(CursorTest, LooksThroughInvisibleGroups) {
  TokenStream ts = invisible_fixture();
  Cursor c(ts);
  // The argument of `peek` counts visible tokens, not indexes: 0, 1 and 2 are `a`, the comma and
  // `b`, at the indexes 1, 3 and 6. Past the last visible token it gives null, even though the
  // empty group is still there.
  ASSERT_TRUE(c.peek(0) && c.peek(1) && c.peek(2));
  EXPECT_TRUE(c.peek_raw().is_open(Delimiter::None));
  EXPECT_TRUE(c.peek(0)->is_ident("a"));
  EXPECT_TRUE(c.peek_punct(',', 1));
  EXPECT_TRUE(c.peek(2)->is_ident("b"));
  EXPECT_EQ(c.peek(3), nullptr);
  // The cursor itself is still at index 0, on the opening token of the outer group; the index
  // reported is that of the token `peek` would return.
  EXPECT_EQ(c.peek_index(), 1u);

  EXPECT_EQ(c.advance(), 1u);  // `a`, entering the outer group
  EXPECT_EQ(c.advance(), 3u);  // `,`, entering the inner group
  // Both closing tokens are stepped over: the cursor rests on `b`.
  EXPECT_EQ(c.pos(), 6u);
  EXPECT_EQ(c.advance(), 6u);
  // Only an empty invisible group is left: nothing for at_end, one tree raw.
  EXPECT_TRUE(c.at_end());
  EXPECT_FALSE(c.at_end_raw());
  c.advance_tree();
  EXPECT_TRUE(c.at_end_raw());
}

TEST(CursorTest, AdvanceTreeTakesInvisibleGroupWhole) {
  TokenStream ts = invisible_fixture();
  Cursor c(ts);
  // `advance` would enter the group and stop at `a`. `advance_tree` starts from the raw token at
  // index 0 and steps over everything up to the matching closing token, so `a` and the comma are
  // skipped.
  EXPECT_EQ(c.advance_tree(), 0u);
  ASSERT_TRUE(c.peek());
  EXPECT_TRUE(c.peek()->is_ident("b"));
}

TEST(CursorTest, ForksAreIndependentCopies) {
  Source s("a b c");
  Cursor c(s.ts);
  // A copy holds its own position over the same tokens. Code can therefore try a reading on a fork
  // and, if it works, assign the fork back, as this test does.
  Cursor fork = c;
  fork.advance();
  fork.advance();
  EXPECT_TRUE(c.peek()->is_ident("a"));
  c = fork;
  EXPECT_TRUE(c.peek()->is_ident("c"));
}

TEST(CursorTest, TokenPredicates) {
  Source s(":: : : -> 'a 'x' r#struct struct _ union");
  Cursor c(s.ts);
  EXPECT_TRUE(c.peek_puncts("::"));
  // Each character of a mark is a token, so passing `::` or `->` takes two steps. So does a
  // lifetime, which is a quote followed by an identifier.
  c.advance();
  c.advance();
  EXPECT_TRUE(c.peek_punct(':'));
  EXPECT_FALSE(c.peek_puncts("::"));  // `: :` is two lone colons
  c.advance();
  c.advance();
  EXPECT_TRUE(c.peek_puncts("->"));
  c.advance();
  c.advance();
  EXPECT_TRUE(c.peek_lifetime());
  c.advance();
  c.advance();
  EXPECT_FALSE(c.peek_lifetime());  // a char literal
  EXPECT_TRUE(c.peek_literal());
  c.advance();
  // From here the offsets are 0 for `r#struct`, 1 for `struct`, 2 for `_` and 3 for `union`. The
  // raw form is a name and not the keyword, and `_` passes as an identifier only in the wider
  // `peek_any_ident`.
  EXPECT_TRUE(c.peek_plain_ident());  // r#struct
  EXPECT_FALSE(c.peek_keyword("struct"));
  EXPECT_TRUE(c.peek_keyword("struct", 1));
  EXPECT_FALSE(c.peek_plain_ident(1));
  EXPECT_FALSE(c.peek_plain_ident(2));  // `_`
  EXPECT_TRUE(c.peek_any_ident(2));
  EXPECT_TRUE(c.peek_plain_ident(3));  // `union` is contextual
}

TEST(CursorTest, DiagnosticsPointAtTheNextTokenOrTheScopeEnd) {
  Source s("(a) b");
  Cursor c(s.ts);
  Diagnostic d = c.expected("`x`");
  EXPECT_EQ(d.text, "expected `x`");
  EXPECT_EQ(s.text(d.start), "(");
  // The two diagnostics differ before a group: `expected` marks just the opening delimiter, where
  // something else should stand, while `error_here` marks the whole group as the unexpected thing.
  EXPECT_EQ(s.text(c.error_here("unexpected token").start), "(a)");

  // On success `expect_group` returns a cursor confined to the inside and moves the outer one past
  // the group, which is why the failed brace below is reported at `b`.
  Result<Cursor> inner = c.expect_group(Delimiter::Parenthesis);
  ASSERT_TRUE(inner.ok());
  inner->advance();
  d = inner->expected("`,`");
  EXPECT_EQ(d.text, "unexpected end of input, expected `,`");
  // At the end of a group the error points at the closing delimiter. At the end of the whole
  // stream there is no such token, so the last check of this test gets the call site.
  EXPECT_EQ(s.text(d.start), ")");

  Result<Cursor> brace = c.expect_group(Delimiter::Brace);
  ASSERT_FALSE(brace.ok());
  EXPECT_EQ(brace.error().text, "expected `{`");
  EXPECT_EQ(s.text(brace.error().start), "b");

  c.advance();
  d = c.expected("identifier");
  EXPECT_EQ(d.text, "unexpected end of input, expected identifier");
  EXPECT_EQ(d.start, Span::call_site());
}

TEST(CursorTest, ExpectHelpers) {
  Source s("-> pub x struct");
  Cursor c(s.ts);
  Result<uint32_t> arrow = c.expect_puncts("->");
  ASSERT_TRUE(arrow.ok());
  // The result is the index of the first of the two marks, so a caller can record where the arrow
  // starts.
  EXPECT_EQ(arrow.value(), 0u);
  EXPECT_TRUE(c.expect_keyword("pub").ok());
  // A failed expectation leaves the cursor in place: `x` is still there for the next call, and
  // `struct` is read by `expect_any_ident` after `expect_plain_ident` has refused it.
  Result<uint32_t> bad = c.expect_keyword("where");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text, "expected `where`");
  EXPECT_TRUE(c.expect_plain_ident().ok());
  Result<uint32_t> kw = c.expect_plain_ident();
  ASSERT_FALSE(kw.ok());
  EXPECT_EQ(kw.error().text, "expected identifier");
  EXPECT_EQ(s.text(kw.error().start), "struct");
  EXPECT_TRUE(c.expect_any_ident().ok());
}

TEST(IsPlainIdentTest, ReservedWordsAndUnderscore) {
  // The check is strict, taking words reserved in any edition, such as `async` and `try`, and
  // words reserved for later use, such as `abstract`. Contextual words such as `union` or `auto`
  // stay usable as names.
  for (const char* word : {"_", "as", "async", "await", "crate", "dyn", "self", "Self", "struct",
                           "super", "try", "type", "typeof", "yield", "abstract", "macro"}) {
    EXPECT_FALSE(is_plain_ident(word)) << word;
  }
  for (const char* word :
       {"union", "raw", "auto", "default", "macro_rules", "foo", "Type", "__x", "safe"}) {
    EXPECT_TRUE(is_plain_ident(word)) << word;
  }
}

// --- Derive inputs -------------------------------------------------------------

struct InputCase {
  const char* source;
  DeriveInput::Kind kind;
  // Compared for structs and unions; an enum's fields belong to its variants.
  Fields::Kind fields;
  // Every field's type, in order (all variants' fields for an enum).
  Vec<const char*> field_types;
};

// Collects the item's own fields and then those of each variant, so one walk serves structs,
// unions and enums. The pointers lead into `d`, which must stay alive and unchanged while they are
// used.
Vec<const FieldDecl*> all_fields(const DeriveInput& d) {
  Vec<const FieldDecl*> out;
  for (const FieldDecl& f : d.fields.fields) out.push_back(&f);
  for (const Variant& v : d.variants) {
    for (const FieldDecl& f : v.fields.fields) out.push_back(&f);
  }
  return out;
}

TEST(DeriveInputTest, FormsRoundTripAndKeepFieldTypes) {
  using K = DeriveInput::Kind;
  using F = Fields::Kind;
  // The table pairs each item with its shape and field types. Its commas and brackets are placed
  // to mislead a simple split: `pub (A, B)` is a visibility followed by a tuple type, while
  // `pub(crate) C` has a restricted visibility, and `pub (crate::G)` is again a type in
  // parentheses.
  const InputCase cases[] = {
      {"struct Unit;", K::Struct, F::Unit, {}},
      {"pub struct Empty {}", K::Struct, F::Named, {}},
      {"struct EmptyTuple();", K::Struct, F::Unnamed, {}},
      {"pub(crate) struct Named { pub a: u8, pub(crate) b: Vec<String>, c: &'a mut T, }",
       K::Struct,
       F::Named,
       {"u8", "Vec<String>", "&'a mut T"}},
      {"struct Tuple(pub (A, B), pub(crate) C, pub(in crate::m) D, pub(self) E, pub(super) F, "
       "pub (crate::G));",
       K::Struct,
       F::Unnamed,
       {"(A, B)", "C", "D", "E", "F", "(crate::G)"}},
      {"/// Docs.\n#[derive(Error)] #[error(\"x {0}\")] #[a::b] #[::c{}] #[d[x]] #[e = 1 + 2]\n"
       "struct S<'a, 'b: 'a + 'static, T: ?Sized + Clone + 'a = u8, const N: usize = 3,\n"
       "         const M: i32 = -1, const K: bool = { 1 + 2 }, const P: u8 = Q,>\n"
       "where T: for<'c> Fn(&'c u8) -> u8, 'a: 'b, Vec<T>: Send,\n"
       "{ #[source] x: [T; N], y: [u8], z: [u8; { N + 1 }] }",
       K::Struct,
       F::Named,
       {"[T; N]", "[u8]", "[u8; { N + 1 }]"}},
      {"struct W<T>(T, Box<dyn Fn(u8) -> u8 + Send>) where T: Send;",
       K::Struct,
       F::Unnamed,
       {"T", "Box<dyn Fn(u8) -> u8 + Send>"}},
      {"struct V<T> where T: Send;", K::Struct, F::Unit, {}},
      {"union U<T: Copy> where T: Clone { a: T, b: ::core::mem::ManuallyDrop<u32> }",
       K::Union,
       F::Named,
       {"T", "::core::mem::ManuallyDrop<u32>"}},
      {"enum E { A, B(u8, #[source] io::Error), C { #[from] x: X, }, D = 1, E(u8) = 2, }",
       K::Enum,
       F::Unit,
       {"u8", "io::Error", "X", "u8"}},
      {"#[repr(u8)] pub enum Empty {}", K::Enum, F::Unit, {}},
      {"struct r#Raw { r#type: r#struct, union: union::union }",
       K::Struct,
       F::Named,
       {"r#struct", "union::union"}},
  };
  for (const InputCase& tc : cases) {
    SCOPED_TRACE(tc.source);
    Source s(tc.source);
    Result<DeriveInput> d = parse_derive_input(s.ts);
    ASSERT_TRUE(d.ok()) << d.error().text << " at " << s.host->describe(d.error().start);
    TokenStream out;
    print(d.value(), out);
    // Writing the parsed item back must give every token of the source in its order. This catches
    // a part that was read but not kept, or a where clause put on the wrong side: it follows the
    // fields in a tuple struct and precedes them in a braced one.
    EXPECT_EQ(to_string(out), to_string(s.ts));
    EXPECT_EQ(d->kind, tc.kind);
    // For an enum the `fields` column of the table has no meaning and is passed over; the types of
    // its variants' fields are still checked below.
    if (tc.kind != K::Enum) {
      EXPECT_EQ(d->fields.kind, tc.fields);
    }
    Vec<const FieldDecl*> fields = all_fields(d.value());
    ASSERT_EQ(fields.size(), tc.field_types.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(printed(fields[i]->ty.tokens), canon(tc.field_types[i]));
    }
  }
}

TEST(DeriveInputTest, RecordsItemStructure) {
  Source s(
      "#[a] #[b(c)] pub(crate) struct S<T> {\n"
      "  #[source] pub x: T,\n"
      "  pub(super) r#type: u8,\n"
      "}");
  Result<DeriveInput> d = parse_derive_input(s.ts);
  ASSERT_TRUE(d.ok()) << d.error().text;
  EXPECT_EQ(d->attrs.size(), 2u);
  // The recorded range of an attribute starts at its `#` and includes the brackets.
  EXPECT_EQ(printed(d->attrs[1].tokens), canon("#[b(c)]"));
  EXPECT_EQ(printed(d->vis), canon("pub(crate)"));
  EXPECT_EQ(ident_text(s.ts, d->ident), "S");
  // `group` holds the index of the delimiter that opens the field list, or nothing for a unit
  // struct, so it is tested before it is used.
  ASSERT_TRUE(d->fields.group);
  EXPECT_TRUE(s.ts[*d->fields.group].is_open(Delimiter::Brace));
  ASSERT_EQ(d->fields.fields.size(), 2u);
  const FieldDecl& x = d->fields.fields[0];
  EXPECT_EQ(x.attrs.size(), 1u);
  EXPECT_TRUE(x.attrs[0].path_is("source"));
  EXPECT_EQ(printed(x.vis), "pub");
  EXPECT_EQ(ident_text(s.ts, *x.ident), "x");
  // A field's range begins with its attributes, goes on with the visibility and ends with the
  // type; the comma after it is left out.
  EXPECT_EQ(printed(x.tokens), canon("#[source] pub x: T"));
  const FieldDecl& t = d->fields.fields[1];
  EXPECT_EQ(ident_text(s.ts, *t.ident), "r#type");
  EXPECT_EQ(printed(t.vis), canon("pub(super)"));
}

TEST(DeriveInputTest, TupleFieldsHaveNoIdentAndInheritedVisibilityIsEmpty) {
  // A tuple field has no name, so the optional index is empty rather than pointing at the type. A
  // missing visibility is an empty range, not an error.
  Source s("struct S(u8, pub u16);");
  Result<DeriveInput> d = parse_derive_input(s.ts);
  ASSERT_TRUE(d.ok());
  ASSERT_EQ(d->fields.fields.size(), 2u);
  EXPECT_FALSE(d->fields.fields[0].ident);
  EXPECT_TRUE(d->fields.fields[0].vis.empty());
  EXPECT_EQ(printed(d->fields.fields[1].vis), "pub");
  EXPECT_TRUE(d->vis.empty());
}

TEST(DeriveInputTest, VariantsAndDiscriminants) {
  // Commas inside generic arguments do not end a discriminant.
  Source s(
      "enum E {\n"
      "  #[error(\"a\")] A = foo::<A, B>(1, 2),\n"
      "  B = <X<A, B> as T>::C,\n"
      "  C = x as Foo<A, B>,\n"
      "  D = if a < b { 1 } else { 2 },\n"
      "  E = (|| -> u8 { 3 })() + 1 > 0,\n"
      "  F { x: u8 } = 1 << 2 <<= <T>::X,\n"
      "  G(u8) = -<T>::X,\n"
      "  H\n"
      "}");
  Result<DeriveInput> d = parse_derive_input(s.ts);
  ASSERT_TRUE(d.ok()) << d.error().text << " at " << s.host->describe(d.error().start);
  // Parentheses and braces are groups, so commas inside them are out of the way, but angle
  // brackets are plain marks. The reader has to recognise paths and types to know that the comma
  // in `foo::<A, B>` belongs to the arguments, and yet take the `<` in `a < b` as a comparison.
  // The null entry stands for `H`, which has no discriminant.
  const char* discriminants[] = {"foo::<A, B>(1, 2)",
                                 "<X<A, B> as T>::C",
                                 "x as Foo<A, B>",
                                 "if a < b { 1 } else { 2 }",
                                 "(|| -> u8 { 3 })() + 1 > 0",
                                 "1 << 2 <<= <T>::X",
                                 "-<T>::X",
                                 nullptr};
  ASSERT_EQ(d->variants.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    const Variant& v = d->variants[i];
    SCOPED_TRACE(ident_text(s.ts, v.ident));
    if (discriminants[i]) {
      ASSERT_TRUE(v.discriminant);
      EXPECT_EQ(printed(*v.discriminant), canon(discriminants[i]));
    } else {
      EXPECT_FALSE(v.discriminant);
    }
  }
  const Variant& a = d->variants[0];
  EXPECT_EQ(a.attrs.size(), 1u);
  // The range of a variant runs from its first attribute to the end of its discriminant, without
  // the comma that follows.
  EXPECT_EQ(printed(a.tokens), canon("#[error(\"a\")] A = foo::<A, B>(1, 2)"));
  EXPECT_EQ(a.fields.kind, Fields::Kind::Unit);
  EXPECT_EQ(d->variants[5].fields.kind, Fields::Kind::Named);
  // Fields and a discriminant can occur together. The expression also puts `<<=` right before
  // `<T>::X`, where the last `<` opens a qualified path instead of continuing the operator.
  EXPECT_EQ(printed(d->variants[5].tokens), canon("F { x: u8 } = 1 << 2 <<= <T>::X"));
  EXPECT_EQ(d->variants[6].fields.kind, Fields::Kind::Unnamed);
  EXPECT_EQ(printed(d->variants[7].tokens), "H");
}

TEST(DeriveInputTest, AttributeShapes) {
  Source s(
      "/// Doc line.\n#[a] #[a::b] #[::a] #[r#a] #[a(x, y)] #[a[x]] #[a{x}] #[a = \"v\"] "
      "#[a = 1 + 2] #[unsafe(no_mangle)] struct S;");
  Result<DeriveInput> d = parse_derive_input(s.ts);
  ASSERT_TRUE(d.ok()) << d.error().text;
  const Vec<Attribute>& at = d->attrs;
  ASSERT_EQ(at.size(), 11u);
  using M = Attribute::Meta;
  // A doc comment arrives as the tokens of `#[doc = r"..."]`, so the parser needs no separate case
  // for it and sees a name with a value.
  EXPECT_EQ(at[0].meta, M::NameValue);
  EXPECT_TRUE(at[0].path_is("doc"));
  EXPECT_EQ(printed(at[0].value), canon("r\" Doc line.\""));

  EXPECT_EQ(at[1].meta, M::Path);
  // `path_is` asks for one plain segment with no leading colon. `a::b`, `::a` and `r#a` below
  // therefore do not match `a`.
  EXPECT_TRUE(at[1].path_is("a"));
  EXPECT_FALSE(at[1].path_is("b"));
  EXPECT_FALSE(at[2].path_is("a"));
  EXPECT_EQ(at[2].path.segments.size(), 2u);
  EXPECT_EQ(printed(at[2].path.tokens), canon("a::b"));
  EXPECT_FALSE(at[3].path_is("a"));
  EXPECT_TRUE(at[3].path.leading_colon);
  EXPECT_FALSE(at[4].path_is("a"));  // raw

  // These three differ just in their delimiter: parentheses, brackets and braces all make a list,
  // and `list` is the index of the opening one.
  for (size_t i : {5u, 6u, 7u}) {
    EXPECT_EQ(at[i].meta, M::List);
    EXPECT_TRUE(s.ts[at[i].list].is_open());
  }
  EXPECT_TRUE(s.ts[at[6].list].is_open(Delimiter::Bracket));
  // `tree_end` gives the index after the matching closing token, so with `list` as the start the
  // range is half open and holds both delimiters.
  EXPECT_EQ(printed(TokenRange{&s.ts, at[5].list, s.ts.tree_end(at[5].list)}), canon("(x, y)"));

  EXPECT_EQ(at[8].meta, M::NameValue);
  EXPECT_TRUE(s.ts[at[8].eq].is_punct('='));
  EXPECT_EQ(printed(at[9].value), canon("1 + 2"));
  // `unsafe` is a reserved word but is accepted as the path of an attribute, with `(no_mangle)` as
  // its list.
  EXPECT_EQ(at[10].meta, M::List);

  for (const Attribute& a : at) {
    EXPECT_TRUE(s.ts[a.pound].is_punct('#'));
    EXPECT_TRUE(s.ts[a.bracket].is_open(Delimiter::Bracket));
    // The attribute's range and its single indexes must agree: it starts at the `#` and ends just
    // after the closing bracket.
    EXPECT_EQ(a.tokens.begin, a.pound);
    EXPECT_EQ(a.tokens.end, s.ts.tree_end(a.bracket));
  }
}

TEST(DeriveInputTest, GenericsAndWhereClause) {
  Source s(
      "struct W<#[cfg(x)] 'a: 'b, T: Clone + Send = u8, const N: usize = 3> "
      "where T: Send, for<'c> &'c T: Into<u8>, 'a: 'b + 'static, { x: T }");
  Result<DeriveInput> d = parse_derive_input(s.ts);
  ASSERT_TRUE(d.ok()) << d.error().text;
  const Generics& g = d->generics;
  ASSERT_TRUE(g.lt && g.gt);
  // `lt` and `gt` are token indexes of the outer brackets. The bounds in between contain marks of
  // their own, so the closing one is known only once the parameters have been read.
  EXPECT_TRUE(s.ts[*g.lt].is_punct('<'));
  EXPECT_TRUE(s.ts[*g.gt].is_punct('>'));
  EXPECT_TRUE(g.has_type_param());
  EXPECT_TRUE(g.has_lifetime_param());
  ASSERT_EQ(g.params.size(), 3u);
  struct Expect {
    GenericParam::Kind kind;
    const char* ident;
    const char* name;
    const char* without_default;
    const char* tokens;
  };
  // A lifetime takes two tokens, so `ident` is the word `a` while `name` covers `'a`.
  // `without_default` cuts the text before ` = u8`, which is the form needed where Rust allows no
  // defaults, such as the parameters of an impl; attributes and bounds stay.
  const Expect expect[] = {
      {GenericParam::Kind::Lifetime, "a", "'a", "#[cfg(x)] 'a: 'b", "#[cfg(x)] 'a: 'b"},
      {GenericParam::Kind::Type, "T", "T", "T: Clone + Send", "T: Clone + Send = u8"},
      {GenericParam::Kind::Const, "N", "N", "const N: usize", "const N: usize = 3"},
  };
  for (size_t i = 0; i < 3; ++i) {
    const GenericParam& p = g.params[i];
    EXPECT_EQ(p.kind, expect[i].kind);
    EXPECT_EQ(ident_text(s.ts, p.ident), expect[i].ident);
    EXPECT_EQ(printed(p.name), canon(expect[i].name));
    EXPECT_EQ(printed(p.without_default), canon(expect[i].without_default));
    EXPECT_EQ(printed(p.tokens), canon(expect[i].tokens));
  }
  ASSERT_TRUE(g.where_clause);
  const WhereClause& wc = *g.where_clause;
  EXPECT_TRUE(s.ts[wc.where_token].is_ident("where"));
  // The comma before the brace is recorded so that code adding predicates can tell whether it
  // still has to write a separator. It belongs to the clause's tokens but not to the last
  // predicate.
  EXPECT_TRUE(wc.trailing_comma);
  ASSERT_EQ(wc.predicates.size(), 3u);
  EXPECT_EQ(printed(wc.predicates[0]), canon("T: Send"));
  // The `for<'c>` binder is part of its predicate, and neither its brackets nor those of
  // `Into<u8>` end it.
  EXPECT_EQ(printed(wc.predicates[1]), canon("for<'c> &'c T: Into<u8>"));
  EXPECT_EQ(printed(wc.predicates[2]), canon("'a: 'b + 'static"));
  EXPECT_EQ(printed(wc.tokens), canon("where T: Send, for<'c> &'c T: Into<u8>, 'a: 'b + 'static,"));
}

TEST(DeriveInputTest, WherePositionsAndShapes) {
  struct Case {
    const char* source;
    // Zero cannot stand for a missing clause, because `where {}` is a clause with no predicates.
    size_t predicates;  // SIZE_MAX: no where clause
    bool trailing_comma;
  };
  // Rust allows an empty bound list and a `+` at its end, so `T: ;` and `T: Send + ;` each count
  // as one predicate. The trailing comma is noted apart and does not add a predicate.
  const Case cases[] = {
      {"struct S<T> { x: T }", SIZE_MAX, false},
      {"struct S<T> where {}", 0, false},
      {"struct S<T> where T: ;", 1, false},  // empty bound list
      {"struct S<T>(T) where T: Send + ;", 1, false},
      {"struct S<T>(T) where T: Send, ;", 1, true},
      {"enum E<T> where T: Send, T: Sync {}", 2, false},
      {"union U<T> where T: Copy, { a: T }", 1, true},
      {"struct S<T> where T: Iterator<Item: Clone>, <T as X>::Y: Send {}", 2, false},
      {"struct S<T> where T: ?Sized + ~const Tr + (Send) + for<'a> Fn(&'a u8) {}", 1, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.source);
    Source s(tc.source);
    Result<DeriveInput> d = parse_derive_input(s.ts);
    ASSERT_TRUE(d.ok()) << d.error().text;
    const Optional<WhereClause>& wc = d->generics.where_clause;
    if (tc.predicates == SIZE_MAX) {
      EXPECT_FALSE(wc);
      continue;
    }
    ASSERT_TRUE(wc);
    EXPECT_EQ(wc->predicates.size(), tc.predicates);
    EXPECT_EQ(wc->trailing_comma, tc.trailing_comma);
  }
}

TEST(DeriveInputTest, NoGenericsAndEmptyAngleBrackets) {
  Source plain("struct S;");
  Result<DeriveInput> d = parse_derive_input(plain.ts);
  ASSERT_TRUE(d.ok());
  EXPECT_FALSE(d->generics.lt);
  EXPECT_FALSE(d->generics.has_type_param());
  EXPECT_FALSE(d->generics.has_lifetime_param());

  // Each source has its own variable because the parsed result refers to its tokens. `S<>` has
  // brackets but no parameters, so `lt` being set does not mean that there are any.
  Source empty("struct S<>;");
  d = parse_derive_input(empty.ts);
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d->generics.lt);
  EXPECT_TRUE(d->generics.params.empty());

  Source lifetimes("struct S<'a>(&'a u8);");
  d = parse_derive_input(lifetimes.ts);
  ASSERT_TRUE(d.ok());
  EXPECT_FALSE(d->generics.has_type_param());
  EXPECT_TRUE(d->generics.has_lifetime_param());
}

struct ErrorCase {
  const char* source;
  const char* text;
  // The text is compared, not the offset, so each row picks a token whose text makes the place
  // clear.
  const char* at;  // source text of the start span; nullptr for the call site
};

TEST(DeriveInputTest, Errors) {
  // Where a group ends too early, as in `struct S { a: }`, the error points at its closing
  // delimiter; where the whole input ends, as in `struct S(u8)`, it falls back to the call site.
  // The list also fixes how far a reading goes: `(dyn A) + B` stops at the `+`, since a
  // parenthesised object type is not a bound, and `union` without a name after it is not an item.
  const ErrorCase cases[] = {
      {"struct S { a: u8 b: u16 }", "expected `,`", "b"},
      {"struct S(u8 u16);", "expected `,`", "u16"},
      {"enum E { A B }", "expected `,`", "B"},
      {"struct S { a: u8 = 3 }", "expected `,`", "="},
      {"struct S { a: }", "unexpected end of input, expected type", "}"},
      {"struct S { a: Vec<u8 }", "unexpected end of input, expected `,` or `>`", "}"},
      {"struct S { a: [u8;] }", "unexpected end of input, expected expression", "]"},
      {"struct S { a u8 }", "expected `:`", "u8"},
      {"struct S { struct: u8 }", "expected identifier", "struct"},
      {"struct S { a: *u8 }", "expected `mut` or `const`", "u8"},
      {"struct S { a: impl }", "unexpected end of input, expected trait bound", "}"},
      {"struct S { a: (dyn A) + B }", "expected `,`", "+"},
      {"struct S { a: &dyn A + B }", "expected `,`", "+"},
      {"struct S { a: fn(u8 u16) }", "expected `,`", "u16"},
      {"struct S;  x", "unexpected token", "x"},
      {"struct S { a: u8, } ;", "unexpected token", ";"},
      {"struct S {} (x)", "unexpected token", "(x)"},
      {"struct { a: u8 }", "expected identifier", "{"},
      {"struct", "unexpected end of input, expected identifier", nullptr},
      {"struct S(u8)", "unexpected end of input, expected `;`", nullptr},
      {"struct S", "unexpected end of input, expected one of: `where`, `{`, `(`, `;`", nullptr},
      {"struct S = 1;", "expected one of: `where`, `{`, `(`, `;`", "="},
      {"struct S<T> where T: Send = 1;", "expected `{` or `;`", "="},
      {"struct S where T;", "expected `:`", ";"},
      {"enum E;", "expected `{`", ";"},
      {"enum E { A = }", "unexpected end of input, expected expression", "}"},
      {"enum E { A = , B }", "expected expression", ","},
      {"union U(u8);", "expected `{`", "("},
      {"fn f() {}", "expected one of: `struct`, `enum`, `union`", "fn"},
      {"pub", "unexpected end of input, expected one of: `struct`, `enum`, `union`", nullptr},
      {"union", "expected one of: `struct`, `enum`, `union`", "union"},
      {"union {}", "expected one of: `struct`, `enum`, `union`", "union"},
      {"struct S<T", "unexpected end of input, expected `,` or `>`", nullptr},
      {"struct S<T U>;", "expected `,` or `>`", "U"},
      {"struct S<1>;", "expected generic parameter", "1"},
      {"struct S<const N>;", "expected `:`", ">"},
      {"#[a b] struct S;", "expected one of: `::`, `=`, `(`, `[`, `{`", "b"},
      {"#[a(x) y] struct S;", "unexpected token", "y"},
      {"#[a =] struct S;", "unexpected end of input, expected expression", "]"},
      {"#[] struct S;", "unexpected end of input, expected identifier", "]"},
      {"# struct S;", "expected `[`", "struct"},
      {"#![inner] struct S;", "expected `[`", "!"},
      {"pub(in) struct S;", "unexpected end of input, expected identifier", ")"},
      {"pub(in a b) struct S;", "unexpected token", "b"},
      {"struct S { a: <T as Tr> }", "unexpected end of input, expected `::`", "}"},
      {"struct S { a: Tr<Item = > }", "expected type", ">"},
      {"struct S { a: Tr<'a: 'b> }", "expected `,` or `>`", ":"},
  };
  for (const ErrorCase& tc : cases) {
    SCOPED_TRACE(tc.source);
    Source s(tc.source);
    Result<DeriveInput> d = parse_derive_input(s.ts);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().text, tc.text);
    if (tc.at) {
      EXPECT_EQ(s.text(d.error().start), tc.at);
    } else {
      EXPECT_EQ(d.error().start, Span::call_site());
    }
    // Start and end are the same span, since each of these errors marks one token or one group
    // rather than a stretch of source.
    EXPECT_EQ(d.error().start, d.error().end);
  }
}

// The compiler has parsed the item for the user's edition, so a word that
// only some editions reserve is a name wherever it stands as one (edition
// 2015's `dyn` field, a type named `async`); the derive's own arguments keep
// the strict reading.
TEST(DeriveInputTest, EditionWordsAreNamesInTheItem) {
  struct Case {
    const char* source;
    // The names are gathered in a set order: the item, its type and const parameters, each variant
    // followed by its fields, then the item's own fields.
    const char* names;  // the item's, its parameters', variants' and fields' names
    Vec<TypeKind> field_types;
  };
  const TypeKind P = TypeKind::Path, F = TypeKind::BareFn;
  // In the last row the same words stand in type positions: alone, with arguments, as the first
  // segment of a path, as the name of an associated type and as a parameter of a function type.
  const Case cases[] = {
      {"struct dyn { dyn: u8, async: u8, await: u8, try: u8, gen: u8 }",
       "dyn dyn async await try gen",
       {P, P, P, P, P}},
      {"enum async { dyn(u8), try { await: u8 } }", "async dyn try await", {P, P}},
      {"struct G<try, const async: usize, 'dyn>(try);", "G try async", {P}},
      {"struct S(dyn, Vec<dyn>, dyn<u8>, async::X, try, Tr<dyn = u8, async: Send>, fn(dyn: u8));",
       "S",
       {P, P, P, P, P, P, F}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.source);
    Source s(tc.source);
    Result<DeriveInput> d = parse_derive_input(s.ts);
    ASSERT_TRUE(d.ok()) << d.error().text;
    std::string names = ident_text(s.ts, d->ident);
    for (const GenericParam& p : d->generics.params) {
      // Lifetimes are left out, so `'dyn` in the third row parses but does not appear among the
      // expected names.
      if (p.kind != GenericParam::Kind::Lifetime) names += " " + ident_text(s.ts, p.ident);
    }
    for (const Variant& v : d->variants) {
      names += " " + ident_text(s.ts, v.ident);
      for (const FieldDecl& f : v.fields.fields) {
        if (f.ident) names += " " + ident_text(s.ts, *f.ident);
      }
    }
    for (const FieldDecl& f : d->fields.fields) {
      if (f.ident) names += " " + ident_text(s.ts, *f.ident);
    }
    EXPECT_EQ(names, tc.names);
    Vec<const FieldDecl*> fields = all_fields(d.value());
    ASSERT_EQ(fields.size(), tc.field_types.size());
    for (size_t i = 0; i < fields.size(); ++i)
      EXPECT_EQ(fields[i]->ty.kind, tc.field_types[i]) << i;
  }
  // `dyn` before a bound is an object in every edition; `dyn ::Tr` reads as
  // in the editions that reserve `dyn`.
  for (const char* object : {"dyn Tr", "dyn 'a + Tr", "dyn ?Sized", "dyn for<'a> Fn(&'a u8)",
                             "dyn (Tr)", "dyn ::core::any::Any", "dyn async::Tr"}) {
    SCOPED_TRACE(object);
    Source s(std::string("struct S(Box<") + object + ">);");
    Result<DeriveInput> d = parse_derive_input(s.ts);
    ASSERT_TRUE(d.ok()) << d.error().text;
    // Follows the tokens `S(Box<...>)` down: the first field, the single segment `Box`, its first
    // argument and the type in it. `type` is a vector because a type can hold types; for this kind
    // of argument it has one element.
    const Type& arg = d->fields.fields[0].ty.path.segments[0].arguments.args[0].type[0];
    EXPECT_EQ(arg.kind, TypeKind::TraitObject);
    EXPECT_EQ(printed(arg.tokens), canon(object));
  }

  // `parse_type` called on a cursor of its own, outside an item, keeps these words reserved. So
  // `dyn` alone asks for a bound, and `async` or `try` cannot begin a type.
  const ErrorCase strict[] = {
      {"dyn", "unexpected end of input, expected trait bound", nullptr},
      {"Vec<async>", "expected type", "async"},
      {"try::X", "expected type", "try"},
  };
  for (const ErrorCase& tc : strict) {
    SCOPED_TRACE(tc.source);
    Source s(tc.source);
    Cursor c(s.ts);
    Result<Type> t = parse_type(c);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().text, tc.text);
    if (tc.at) {
      EXPECT_EQ(s.text(t.error().start), tc.at);
    }
  }
  // Paths in expressions are as strict when read on their own.
  Source path("async::f");
  Cursor c(path.ts);
  EXPECT_FALSE(parse_expr_path(c).ok());
}

TEST(DeriveInputTest, DeepNestingFailsCleanly) {
  // Builds one field whose type is wrapped `depth` times: with `V<` and depth 2 the text is
  // `struct S { a: V<V<u8>> }`.
  auto nested = [](int depth, const char* open, const char* close) {
    std::string src = "struct S { a: ";
    for (int i = 0; i < depth; ++i) src += open;
    src += "u8";
    for (int i = 0; i < depth; ++i) src += close;
    return src + " }";
  };
  // References, parentheses, generic arguments and slices go through different branches of the
  // type grammar, and each must count towards the same limit. The reference has no closing mark,
  // hence the empty string.
  for (auto [open, close] :
       {std::pair{"&", ""}, std::pair{"(", ")"}, std::pair{"V<", ">"}, std::pair{"[", "]"}}) {
    SCOPED_TRACE(open);
    // The field's type is one level, each mark around it one more.
    const int limit = static_cast<int>(kMaxSyntaxDepth) - 1;
    Source ok(nested(limit, open, close));
    EXPECT_TRUE(parse_derive_input(ok.ts).ok());
    // One level past the limit must come back as an ordinary error. The parser recurses for each
    // level, so without the bound a long enough input would exhaust the stack.
    Source deep(nested(limit + 1, open, close));
    Result<DeriveInput> d = parse_derive_input(deep.ts);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().text, "syntax nested too deeply");
  }
}

TEST(DeriveInputTest, InvisibleGroupsAroundTypesAndNames) {
  // ⟦T⟧ as macro substitution leaves it: a field type and a whole field.
  Source s("struct S { a: X, b: Y }");
  TokenStream ts;
  // Copies the tokens from `begin` up to but not including `end` into a new invisible group. The
  // text itself cannot spell such a group, so the stream is put together by hand.
  auto wrap = [&ts, &s](uint32_t begin, uint32_t end) {
    uint32_t g = ts.open_group(Delimiter::None, Span{}, Span{}, Span{});
    ts.append(s.ts, begin, end);
    ts.close_group(g);
  };
  // Tokens of s: struct S { a : X , b : Y }
  ts.push(s.ts[0]);
  ts.push(s.ts[1]);
  // The brace is opened anew rather than pushed, because its contents change length and the
  // opening token has to match the new closing one. It takes over the spans of the original.
  uint32_t body =
      ts.open_group(Delimiter::Brace, s.ts[2].span, s.ts[2].open_span(), s.ts[2].close_span());
  ts.push(s.ts[3]);
  ts.push(s.ts[4]);
  wrap(5, 6);  // ⟦X⟧
  ts.push(s.ts[6]);
  wrap(7, 10);  // ⟦b: Y⟧
  ts.close_group(body);

  Result<DeriveInput> d = parse_derive_input(ts);
  ASSERT_TRUE(d.ok()) << d.error().text;
  ASSERT_EQ(d->fields.fields.size(), 2u);
  const Type& a = d->fields.fields[0].ty;
  // A group that holds exactly one type stays visible in the result as a `Group` with that type as
  // its element. Code that asks for the kind of a field's type has to look inside it.
  EXPECT_EQ(a.kind, TypeKind::Group);
  ASSERT_EQ(a.elems.size(), 1u);
  EXPECT_EQ(a.elems[0].kind, TypeKind::Path);
  EXPECT_EQ(printed(a.tokens), "X");
  // A group holding a whole field is read through.
  const FieldDecl& b = d->fields.fields[1];
  EXPECT_EQ(ident_text(ts, *b.ident), "b");
  EXPECT_EQ(b.ty.kind, TypeKind::Path);
  EXPECT_EQ(printed(b.ty.tokens), "Y");
}

// A text with `«` `»` marking invisible groups, lexed over its own host.
struct Marked {
  // The host gets the text without the marks, since they are not Rust, while `lex_marked` reads
  // the marked text and turns them into groups. Spans therefore read back as plain source.
  explicit Marked(std::string_view text) : host(std::make_unique<SourceHost>(unmarked(text))) {
    Optional<TokenStream> r = lex_marked(text, *host);
    EXPECT_TRUE(r) << "does not lex: " << text;
    if (r) ts = std::move(*r);
  }
  std::unique_ptr<SourceHost> host;
  TokenStream ts;
};

std::string repeated(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TypeTest, InvisibleGroupsHoldingOneTypeOrPartOfOne) {
  struct Case {
    std::string text;
    TypeKind kind;
  };
  using T = TypeKind;
  // The kind tells which way a group was read. `«Vec<u8>»` is a type of its own and stays a
  // `Group`, but in `«T» + Send` it is the first bound of a larger type, and in `«&'a» str` it
  // holds just the beginning of one.
  const Case cases[] = {
      {"«Vec<u8>»", T::Group},
      {"«dyn A + Send»", T::Group},
      {"&«dyn A + Send»", T::Reference},
      {"«T» + Send", T::TraitObject},
      {"(«u8», «(«u8»)»)", T::Tuple},
      // An empty group (an empty `$vis`) and a group holding part of a
      // type are read through.
      {"«» u8", T::Path},
      {"«&'a» str", T::Reference},
      {"«dyn» Error", T::TraitObject},
      {"«Vec<» u8>", T::Path},
      // So is every group around such a group.
      {"«Vec<«&'a» str>»", T::Path},
      {"«(«dyn» Error)»", T::Paren},
      // Nested the same way, each group is still parsed on its own once.
      {repeated("«&", 100) + "'a" + repeated("»", 100) + " str", T::Reference},
      {repeated("«", 200) + repeated("»", 200) + " u8", T::Path},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.text.substr(0, 40));
    Marked m(tc.text);
    Cursor c(m.ts);
    Result<Type> t = parse_type(c);
    ASSERT_TRUE(t.ok()) << t.error().text;
    // Reading through a group must still consume its closing token, or something would be left
    // over here.
    EXPECT_TRUE(c.at_end());
    EXPECT_EQ(t->kind, tc.kind);
  }
}

// Macro substitution nests `$t:ty` fragments: a mistake deep inside is
// reported once, however many groups enclose it (reading each group again
// without its delimiters doubled the work per level).
TEST(TypeTest, MistakesInsideNestedInvisibleGroupsAreFoundOnce) {
  struct Case {
    const char* inner;  // the innermost type
    const char* tail;   // each level's tuple after its first element
    const char* text;
    const char* at;
  };
  const Case cases[] = {
      {"u8", ", fn(mut x: u8))", "expected type", "mut"},
      {"u8", ", struct)", "expected type", "struct"},
      {"u8 u8", ", u8)", "expected `,`", "u8"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.tail);
    // At a hundred levels, work that doubled with each one would take 2 to the power of 100 steps,
    // so a return to reading twice shows as a test that does not finish.
    const int levels = 100;
    // With one level and the second row the type is `«(u8, struct)»`. Each further level puts the
    // previous type in place of `u8`, so every tuple has its own mistake, and the innermost is the
    // one reached first.
    std::string text = "struct S { a: " + repeated("«(", levels) + tc.inner +
                       repeated(std::string(tc.tail) + "»", levels) + " }";
    Marked m(text);
    Result<DeriveInput> d = parse_derive_input(m.ts);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().text, tc.text);
    EXPECT_EQ(m.host->text(d.error().start), tc.at);
  }
}

TEST(DeriveInputTest, SubstitutedGenericArguments) {
  // `Foo<⟦u8⟧, ⟦3⟧, ⟦{ N }⟧>`: a substituted type stays a grouped type, a
  // substituted literal or block is a const argument.
  TokenStream ts = lex("struct S").value();
  // The brace is opened by hand, as the text `a: Foo<` could not be lexed with an unclosed one;
  // the angle bracket is a plain mark and may stay open. The lexed pieces come from string
  // literals, so the text their tokens view outlives the temporary streams.
  uint32_t body = ts.open_group(Delimiter::Brace, Span{}, Span{}, Span{});
  ts.append(lex("a: Foo<").value());
  for (const char* arg : {"u8", "3", "{ N }"}) {
    ts.append_group(Delimiter::None, Span{}, lex(arg).value());
    // A comma also follows the last argument, which Rust allows, so three arguments are still
    // expected.
    ts.push(make_punct(',', Spacing::Alone, Span{}));
  }
  ts.push(make_punct('>', Spacing::Alone, Span{}));
  ts.close_group(body);

  Result<DeriveInput> d = parse_derive_input(ts);
  ASSERT_TRUE(d.ok()) << d.error().text;
  const Vec<GenericArgument>& args = d->fields.fields[0].ty.path.segments[0].arguments.args;
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0].kind, GenericArgument::Kind::Type);
  // The kind of argument is decided by what the group holds: a type keeps its group, whereas the
  // literal and the block are recognised through it.
  EXPECT_EQ(args[0].type[0].kind, TypeKind::Group);
  EXPECT_EQ(args[1].kind, GenericArgument::Kind::Const);
  EXPECT_EQ(args[2].kind, GenericArgument::Kind::Const);
  EXPECT_EQ(printed(args[2].tokens), canon("{ N }"));
}

// --- Types ---------------------------------------------------------------------

Result<Type> parse_all(const Source& s, bool bounds = true) {
  Cursor c(s.ts);
  Result<Type> t = bounds ? parse_type(c) : parse_type_no_bounds(c);
  // Tokens left after the type are turned into an error. Otherwise a reading that stops early,
  // such as `u8` from `u8 u8`, would pass as a success.
  if (t.ok() && !c.at_end()) return c.error_here("unexpected token");
  return t;
}

TEST(TypeTest, EveryFormParsesWholeWithItsKind) {
  struct Case {
    const char* text;
    TypeKind kind;
  };
  using T = TypeKind;
  // Several rows differ by one token that decides the kind. `(u8,)` is a tuple and `(u8)` is not;
  // `for<'a>` starts a function pointer before `fn` but a trait object before a trait; `Tr` is a
  // path until a `+` makes it a bound list. A semicolon separates the array from the slice.
  const Case cases[] = {
      {"u8", T::Path},
      {"::std::vec::Vec<u8>", T::Path},
      {"Vec<Vec<u8>>", T::Path},
      {"Vec::<u8>", T::Path},
      {"HashMap<K, V, S>", T::Path},
      {"Self", T::Path},
      {"self::A", T::Path},
      {"super::B", T::Path},
      {"crate::C", T::Path},
      {"r#type", T::Path},
      {"T::Assoc", T::Path},
      {"Vec<T>::Item", T::Path},
      {"X<'a, 'static, '_>", T::Path},
      {"X<3, -1, true, 'c', \"s\", {N + 1}>", T::Path},
      {"Iterator<Item = u8>", T::Path},
      {"LendingIter<Item<'a> = &'a u8>", T::Path},
      {"Tr<N = 3, M = { 1 }>", T::Path},
      {"Tr<Item: Clone + Send, Other<'a>: 'a>", T::Path},
      {"Fn(u8, &str) -> Vec<u8>", T::Path},
      {"FnMut()", T::Path},
      {"Fn(u8,)", T::Path},
      {"<T as Tr>::X", T::Path},
      {"<T as ::a::Tr<u8>>::X::Y", T::Path},
      {"<T>::X", T::Path},
      {"<Vec<T> as IntoIterator>::Item", T::Path},
      {"<<T as A>::B as C>::D", T::Path},
      {"Vec<<T as A>::B>", T::Path},
      {"&T", T::Reference},
      {"&'a mut T", T::Reference},
      {"&&T", T::Reference},
      {"&'a &'b mut [u8]", T::Reference},
      {"&(dyn A + B)", T::Reference},
      {"&dyn Fn() -> u8", T::Reference},
      {"*const u8", T::Ptr},
      {"*mut [u8]", T::Ptr},
      {"()", T::Tuple},
      {"(u8,)", T::Tuple},
      {"(u8, (u16, u32), )", T::Tuple},
      {"(u8)", T::Paren},
      {"(dyn A + B)", T::Paren},
      {"[u8; 4]", T::Array},
      {"[[u8; 2]; N * 2]", T::Array},
      {"[u8; { N + 1 }]", T::Array},
      {"[u8; std::mem::size_of::<u64>()]", T::Array},
      {"[u8]", T::Slice},
      {"[dyn Tr + Send]", T::Slice},
      {"fn()", T::BareFn},
      {"fn(u8, ...) -> !", T::BareFn},
      {"unsafe extern \"C\" fn(x: u8, _: u16, ...)", T::BareFn},
      {"extern fn(#[attr] x: u8)", T::BareFn},
      {"for<'a> fn(&'a str) -> &'a str", T::BareFn},
      {"for<'a> unsafe fn(&'a u8)", T::BareFn},
      {"fn() -> fn() -> u8", T::BareFn},
      {"dyn Tr", T::TraitObject},
      {"dyn Tr + Send + 'static", T::TraitObject},
      {"dyn Fn(u8) -> u8 + Send", T::TraitObject},
      {"dyn for<'a> Tr<'a>", T::TraitObject},
      {"dyn (Tr) + 'a", T::TraitObject},
      {"dyn ?Sized", T::TraitObject},
      {"dyn 'a + Tr", T::TraitObject},
      {"dyn Tr +", T::TraitObject},
      {"Tr + Send", T::TraitObject},
      {"(Tr) + Send", T::TraitObject},
      {"for<'a> Tr<'a> + Send", T::TraitObject},
      {"for<'a> Tr<'a>", T::TraitObject},
      {"'a + Tr", T::TraitObject},
      {"?Sized + Tr", T::TraitObject},
      {"impl Tr", T::ImplTrait},
      {"impl Iterator<Item = u8> + use<'a, T> + 'a", T::ImplTrait},
      {"impl ~const Tr + const Tr2 + async Fn()", T::ImplTrait},
      {"impl for<'a> Fn(&'a u8) + 'b", T::ImplTrait},
      {"impl [const] Tr", T::ImplTrait},
      {"impl !Send", T::ImplTrait},
      {"m!(x)", T::Macro},
      {"a::m![y]", T::Macro},
      {"m! { z }", T::Macro},
      {"!", T::Never},
      {"_", T::Infer},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.text);
    Source s(tc.text);
    Result<Type> t = parse_all(s);
    ASSERT_TRUE(t.ok()) << t.error().text << " at " << s.host->describe(t.error().start);
    EXPECT_EQ(t->kind, tc.kind);
    // The kind alone could hide a type cut short, so the recorded range has to cover the whole
    // text.
    EXPECT_EQ(printed(t->tokens), to_string(s.ts));
  }
}

TEST(TypeTest, NoBoundsStopsBeforePlus) {
  struct Case {
    const char* text;
    const char* type;  // what parse_type_no_bounds reads
  };
  // Without bounds a `+` belongs to what follows the type, as in the Rust cast `x as u8 + 1`.
  // Inside angle brackets bounds are allowed again, so `Vec<dyn A + B>` is read whole. `T>= 1` and
  // `T >> 1` end at the name, leaving the operator untouched.
  const Case cases[] = {
      {"u8 + 1", "u8"},         {"Vec<dyn A + B> + C", "Vec<dyn A + B>"},
      {"dyn A + B", "dyn A"},   {"impl A + B", "impl A"},
      {"&dyn A + B", "&dyn A"}, {"fn() -> u8 + Send", "fn() -> u8"},
      {"(A) + B", "(A)"},       {"Fn() -> A + B", "Fn() -> A"},
      {"T>= 1", "T"},           {"T >> 1", "T"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.text);
    Source s(tc.text);
    Cursor c(s.ts);
    Result<Type> t = parse_type_no_bounds(c);
    ASSERT_TRUE(t.ok()) << t.error().text;
    EXPECT_EQ(printed(t->tokens), canon(tc.type));
    // Each row has something after the type, and it must still be there for the caller to read.
    EXPECT_FALSE(c.at_end());
  }
  // Bare bound lists need bounds allowed.
  for (const char* text : {"'a + Tr", "?Sized"}) {
    Source s(text);
    Cursor c(s.ts);
    Result<Type> t = parse_type_no_bounds(c);
    ASSERT_FALSE(t.ok()) << text;
    EXPECT_EQ(t.error().text, "expected type");
  }
}

TEST(TypeTest, PathStructure) {
  Source s("std::backtrace::Backtrace");
  Result<Type> t = parse_all(s);
  ASSERT_TRUE(t.ok());
  ASSERT_EQ(t->path.segments.size(), 3u);
  EXPECT_FALSE(t->path.leading_colon);
  // `qself` is a vector used as an optional: it is empty for an ordinary path and has one element
  // for `<T>::X`.
  EXPECT_TRUE(t->qself.empty());
  EXPECT_EQ(ident_text(s.ts, t->path.segments[2].ident), "Backtrace");
  for (const PathSegment& seg : t->path.segments) {
    EXPECT_EQ(seg.arguments.kind, PathArguments::Kind::None);
  }
  EXPECT_EQ(printed(t->path.tokens), to_string(s.ts));

  Source lead("::core::option::Option<T>");
  t = parse_all(lead);
  ASSERT_TRUE(t.ok());
  EXPECT_TRUE(t->path.leading_colon);
  ASSERT_EQ(t->path.segments.size(), 3u);
  const PathSegment& option = t->path.segments.back();
  EXPECT_EQ(ident_text(lead.ts, option.ident), "Option");
  ASSERT_EQ(option.arguments.kind, PathArguments::Kind::AngleBracketed);
  ASSERT_EQ(option.arguments.args.size(), 1u);
  const GenericArgument& arg = option.arguments.args[0];
  EXPECT_EQ(arg.kind, GenericArgument::Kind::Type);
  ASSERT_EQ(arg.type.size(), 1u);
  EXPECT_EQ(arg.type[0].kind, TypeKind::Path);
  EXPECT_EQ(printed(arg.type[0].tokens), "T");
  EXPECT_EQ(printed(option.arguments.tokens), canon("<T>"));

  Source empty("Backtrace<>");
  t = parse_all(empty);
  ASSERT_TRUE(t.ok());
  // Empty brackets are told apart from none at all: the kind is `AngleBracketed` with no
  // arguments, where `Backtrace` alone has `None`.
  EXPECT_EQ(t->path.segments[0].arguments.kind, PathArguments::Kind::AngleBracketed);
  EXPECT_TRUE(t->path.segments[0].arguments.args.empty());

  Source turbofish("Vec::<u8>::new");
  t = parse_all(turbofish);
  ASSERT_TRUE(t.ok());
  ASSERT_EQ(t->path.segments.size(), 2u);
  // The `::` before the bracket belongs to the arguments and not to the path separators, so
  // `Vec::<u8>::new` has two segments.
  EXPECT_EQ(printed(t->path.segments[0].arguments.tokens), canon("::<u8>"));

  Source paren("Fn(A, B) -> C");
  t = parse_all(paren);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->path.segments[0].arguments.kind, PathArguments::Kind::Parenthesized);
  // For the `Fn` form the range includes the return type as well as the parentheses.
  EXPECT_EQ(printed(t->path.segments[0].arguments.tokens), canon("(A, B) -> C"));
}

TEST(TypeTest, QualifiedSelf) {
  Source s("<T as a::Tr>::X");
  Result<Type> t = parse_all(s);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->kind, TypeKind::Path);
  ASSERT_EQ(t->qself.size(), 1u);
  EXPECT_EQ(printed(t->qself[0].tokens), "T");
  ASSERT_EQ(t->path.segments.size(), 3u);
  EXPECT_EQ(ident_text(s.ts, t->path.segments[0].ident), "a");
  EXPECT_EQ(ident_text(s.ts, t->path.segments[1].ident), "Tr");
  EXPECT_EQ(ident_text(s.ts, t->path.segments[2].ident), "X");
  // The trait's segments and those after the bracket are stored as one path, here `a::Tr::X`. The
  // position says how many of them stand inside the brackets: 2, so `X` alone follows them. With
  // no `as` part, as in the case below, it is 0.
  EXPECT_EQ(t->qself_position, 2u);

  Source bare("<Vec<T>>::X");
  t = parse_all(bare);
  ASSERT_TRUE(t.ok());
  ASSERT_EQ(t->qself.size(), 1u);
  EXPECT_EQ(printed(t->qself[0].tokens), canon("Vec<T>"));
  ASSERT_EQ(t->path.segments.size(), 1u);
  EXPECT_EQ(t->qself_position, 0u);
}

TEST(TypeTest, ReferencesAndInnerTypes) {
  struct Case {
    const char* text;
    // The name is stored without its quote, and `'_` counts as written, unlike a reference with no
    // lifetime.
    const char* lifetime;  // nullptr: none written
    const char* inner;
  };
  const Case cases[] = {
      {"&T", nullptr, "T"},      {"&'a T", "a", "T"},         {"&'static mut str", "static", "str"},
      {"&'_ [u8]", "_", "[u8]"}, {"&'a &'b T", "a", "&'b T"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.text);
    Source s(tc.text);
    Result<Type> t = parse_all(s);
    ASSERT_TRUE(t.ok());
    ASSERT_EQ(t->kind, TypeKind::Reference);
    if (tc.lifetime) {
      ASSERT_TRUE(t->lifetime);
      EXPECT_EQ(*t->lifetime, tc.lifetime);
    } else {
      EXPECT_FALSE(t->lifetime);
    }
    ASSERT_EQ(t->elems.size(), 1u);
    // The element is everything after the lifetime and `mut`, so `&'a &'b T` holds the reference
    // `&'b T` and not `T`.
    EXPECT_EQ(printed(t->elems[0].tokens), canon(tc.inner));
  }

  struct Elems {
    const char* text;
    Vec<const char*> elems;
  };
  // Parentheses, arrays, slices and pointers hold one element, tuples one for each member. The
  // length of an array is not among them.
  const Elems elems[] = {
      {"()", {}},          {"(A,)", {"A"}},   {"(A, &B, (C))", {"A", "&B", "(C)"}},
      {"(A)", {"A"}},      {"[A; 3]", {"A"}}, {"[&A]", {"&A"}},
      {"*const A", {"A"}},
  };
  for (const Elems& tc : elems) {
    SCOPED_TRACE(tc.text);
    Source s(tc.text);
    Result<Type> t = parse_all(s);
    ASSERT_TRUE(t.ok());
    ASSERT_EQ(t->elems.size(), tc.elems.size());
    for (size_t i = 0; i < tc.elems.size(); ++i) {
      EXPECT_EQ(printed(t->elems[i].tokens), canon(tc.elems[i]));
    }
  }
}

TEST(TypeTest, GenericArgumentKinds) {
  Source s(
      "X<'a, T, 3, {N}, -1, true, Item = u8, Item<'b> = &'b u8, N = 3, C: Clone + Send, "
      "Vec<u8>, Fn(u8) -> u8, Vec<u8>::Item, m!()>");
  Result<Type> t = parse_all(s);
  ASSERT_TRUE(t.ok()) << t.error().text;
  using K = GenericArgument::Kind;
  struct Expect {
    K kind;
    const char* text;
  };
  // The entries are in source order, since the checks after the loop use fixed indexes. A lone
  // name such as `T` is taken as a type, though it could name a constant, because the tokens do
  // not tell. After `=`, a type makes an associated type and a literal an associated constant.
  const Expect expect[] = {
      {K::Lifetime, "'a"},
      {K::Type, "T"},
      {K::Const, "3"},
      {K::Const, "{N}"},
      {K::Const, "-1"},
      {K::Const, "true"},
      {K::AssocType, "Item = u8"},
      {K::AssocType, "Item<'b> = &'b u8"},
      {K::AssocConst, "N = 3"},
      {K::Constraint, "C: Clone + Send"},
      {K::Type, "Vec<u8>"},
      {K::Type, "Fn(u8) -> u8"},
      {K::Type, "Vec<u8>::Item"},
      {K::Type, "m!()"},
  };
  const Vec<GenericArgument>& args = t->path.segments[0].arguments.args;
  ASSERT_EQ(args.size(), std::size(expect));
  for (size_t i = 0; i < args.size(); ++i) {
    SCOPED_TRACE(expect[i].text);
    EXPECT_EQ(args[i].kind, expect[i].kind);
    EXPECT_EQ(printed(args[i].tokens), canon(expect[i].text));
    if (args[i].kind == K::Type) {
      ASSERT_EQ(args[i].type.size(), 1u);
      EXPECT_EQ(printed(args[i].type[0].tokens), canon(expect[i].text));
    }
  }
  EXPECT_EQ(args[0].lifetime, "a");
  EXPECT_EQ(args[11].type[0].path.segments[0].arguments.kind, PathArguments::Kind::Parenthesized);
  EXPECT_EQ(args[12].type[0].path.segments.size(), 2u);
  EXPECT_EQ(args[13].type[0].kind, TypeKind::Macro);
  // The path of a macro type stops before the `!`, while the range of the type includes the call.
  EXPECT_EQ(printed(args[13].type[0].path.tokens), "m");
  ASSERT_EQ(args[7].type.size(), 1u);
  // For `Item<'b> = &'b u8` the stored type is the right-hand side; the range of the argument
  // covers both sides.
  EXPECT_EQ(printed(args[7].type[0].tokens), canon("&'b u8"));
}

// --- Pieces the expression scanner and the attribute parser call ------------------

TEST(ExprPathTest, Shapes) {
  struct Case {
    const char* text;
    const char* path;  // what parse_expr_path reads
    size_t segments;
    // The number of entries in the `qself` vector: 1 when the path starts with `<...>`, otherwise
    // 0.
    size_t qself;
  };
  // In an expression, arguments need the `::` before the bracket, so `a < b` yields just `a` and
  // leaves the comparison. The trait inside `<T as Tr>` counts as a segment, which makes two for
  // `<T as Tr>::f` and one for `<T>::f::<u8>`. Leading attributes are part of the range.
  const Case cases[] = {
      {"f", "f", 1, 0},
      {"a::b::c", "a::b::c", 3, 0},
      {"::a::b", "::a::b", 2, 0},
      {"a::b::<T, U>::c()", "a::b::<T, U>::c", 3, 0},
      {"Vec::<Vec<u8>>::new", "Vec::<Vec<u8>>::new", 2, 0},
      {"<T as Tr>::f", "<T as Tr>::f", 2, 1},
      {"<T>::f::<u8>", "<T>::f::<u8>", 1, 1},
      {"a < b", "a", 1, 0},  // `<` after an identifier is a comparison
      {"#[attr] a::b", "#[attr] a::b", 2, 0},
      {"self::f", "self::f", 2, 0},
      {"r#fmt, x", "r#fmt", 1, 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.text);
    Source s(tc.text);
    Cursor c(s.ts);
    Result<ExprPath> p = parse_expr_path(c);
    ASSERT_TRUE(p.ok()) << p.error().text;
    EXPECT_EQ(printed(p->tokens), canon(tc.path));
    EXPECT_EQ(p->path.segments.size(), tc.segments);
    EXPECT_EQ(p->qself.size(), tc.qself);
  }
  Source s("a::b::<T, U>::c");
  Cursor c(s.ts);
  Result<ExprPath> p = parse_expr_path(c);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->path.segments[1].arguments.args.size(), 2u);
  EXPECT_EQ(printed(p->path.segments[1].arguments.tokens), canon("::<T, U>"));

  // A path that has begun must be finished: after `::` a name is required, and `<T as Tr>` alone
  // is a type in brackets with nothing selected from it.
  for (auto [text, error] : {std::pair{"a::", "unexpected end of input, expected identifier"},
                             std::pair{"1", "expected identifier"},
                             std::pair{"<T as Tr>", "unexpected end of input, expected `::`"},
                             std::pair{"a::<T", "unexpected end of input, expected `,` or `>`"}}) {
    SCOPED_TRACE(text);
    Source bad(text);
    Cursor bc(bad.ts);
    Result<ExprPath> r = parse_expr_path(bc);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, error);
  }
}

TEST(ParserPiecesTest, AngleBracketedLiteralLifetime) {
  Source args("<A, B = u8>, x");
  Cursor c(args.ts);
  Result<PathArguments> a = parse_angle_bracketed(c);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->args.size(), 2u);
  EXPECT_EQ(printed(a->tokens), canon("<A, B = u8>"));
  // The cursor stops right after the closing bracket, so the comma that separates the next item is
  // left to the caller.
  EXPECT_TRUE(c.peek_punct(','));

  Source no("A");
  Cursor nc(no.ts);
  Result<PathArguments> bad = parse_angle_bracketed(nc);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text, "expected `<`");

  // `-` before any literal is a negated literal, as the compiler parses it.
  Source lits("1u8 -2.5 true false 'c' \"s\" -\"s\" - x");
  Cursor lc(lits.ts);
  // The seven literals are `1u8`, `-2.5`, `true`, `false`, `'c'`, `"s"` and `-"s"`. The check only
  // peeks, so the loop moves on itself, by two tokens where a minus comes first.
  for (int i = 0; i < 7; ++i) {
    EXPECT_TRUE(peek_literal_expr(lc)) << i;
    lc.skip(lc.peek_punct('-') ? 2 : 1);
  }
  EXPECT_FALSE(peek_literal_expr(lc));  // `-` before an identifier
}

TEST(ParserPiecesTest, WhereClauseStandalone) {
  Source s("where T: A, U: B<C>");
  Cursor c(s.ts);
  Result<Optional<WhereClause>> wc = parse_where_clause(c);
  ASSERT_TRUE(wc.ok());
  ASSERT_TRUE(wc.value());
  EXPECT_EQ(wc.value()->predicates.size(), 2u);
  EXPECT_FALSE(wc.value()->trailing_comma);
  EXPECT_TRUE(c.at_end());

  Source none("{}");
  Cursor nc(none.ts);
  Result<Optional<WhereClause>> absent = parse_where_clause(nc);
  ASSERT_TRUE(absent.ok());
  // A missing clause is a success with an empty value, not an error, and the cursor has not moved.
  // Callers can thus ask for a clause wherever one may stand.
  EXPECT_FALSE(absent.value());
  EXPECT_EQ(nc.pos(), 0u);
}

}  // namespace
}  // namespace mishapkit
