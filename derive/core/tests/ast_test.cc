// Building the error type model from parsed inputs: kinds, fields, attributes, errors.
#include "ast.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "model_fixture.h"

namespace mishapkit {
namespace {

using fixture::Model;

// Two statements rather than a function, so that a failed ASSERT returns from the test body
// itself. Setup is checked first, and the error text is streamed only when the result is not ok.
// As it expands to two statements and evaluates `m` more than once, pass a plain variable and
// don't use it as the body of an unbraced `if`.
#define ASSERT_BUILT(m)                          \
  ASSERT_TRUE((m).built()) << (m).setup_error(); \
  ASSERT_TRUE((m).result().ok()) << (m).result().error().text

// One name is read three ways: the spelling and the source text under the span keep `r#`, while
// the display form drops it, so `r#type` shows as `type`. `a` has no prefix and reads the same in
// all three.
TEST(AstTest, NamedMembersKeepTheNameAsWritten) {
  Model m("struct S { a: A, r#type: B, pub r#path: C }");
  ASSERT_BUILT(m);
  const auto& fields = m.structure().fields;
  // Must stop the test on a mismatch, since the loop indexes both expectation arrays by field
  // position.
  ASSERT_EQ(fields.size(), 3u);
  const char* written[] = {"a", "r#type", "r#path"};
  const char* shown[] = {"a", "type", "path"};
  for (size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(written[i]);
    const MemberUnraw& member = fields[i].member;
    ASSERT_TRUE(member.is_named());
    EXPECT_EQ(member.ident().token().spelling(), written[i]);
    EXPECT_EQ(member.display(), shown[i]);
    EXPECT_EQ(m.text(member.span()), written[i]);
    // Addresses are compared, not contents: the model's field points at the parsed field and its
    // type, so the input has to outlive the model.
    EXPECT_EQ(fields[i].node, &m.input().fields.fields[i]);
    EXPECT_EQ(fields[i].ty, &m.input().fields.fields[i].ty);
  }
}

// A tuple field has no name token to take a span from, so its member is the zero-based position
// with the call-site span. The `pub` before `B` does not shift the count: `B` is still 1.
TEST(AstTest, TupleMembersArePositionsAtTheCallSite) {
  Model m("struct S(A, pub B);");
  ASSERT_BUILT(m);
  const auto& fields = m.structure().fields;
  ASSERT_EQ(fields.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(fields[i].member.is_named());
    EXPECT_EQ(fields[i].member.index(), i);
    EXPECT_EQ(fields[i].member.span(), Span::call_site());
  }
}

TEST(AstTest, StructAndEnumRecordsPointIntoTheInput) {
  Model s("#[error(\"x\")] struct Named<T> { a: T }");
  ASSERT_BUILT(s);
  EXPECT_EQ(s.structure().ident.text(), "Named");
  EXPECT_EQ(s.text(s.structure().ident.span), "Named");
  // Pointer equality again: the record refers to the input's generics instead of holding its own.
  EXPECT_EQ(s.structure().generics, &s.input().generics);
  EXPECT_TRUE(s.structure().attrs.display.has_value());

  Model e("enum E<'a> { A, r#B(u8) }");
  ASSERT_BUILT(e);
  const ast::Enum& en = e.enumeration();
  EXPECT_EQ(e.text(en.ident.span), "E");
  EXPECT_EQ(en.generics, &e.input().generics);
  ASSERT_EQ(en.variants.size(), 2u);
  // The raw prefix survives in a variant's name just as it does in a field's.
  EXPECT_EQ(en.variants[1].ident.spelling(), "r#B");
  EXPECT_EQ(en.variants[1].node, &e.input().variants[1]);
  EXPECT_EQ(en.variants[1].fields.size(), 1u);
  EXPECT_TRUE(en.variants[0].fields.empty());
}

TEST(AstTest, EnumWithoutVariants) {
  Model m("#[error(\"never\")] enum Never {}");
  ASSERT_BUILT(m);
  // With no variants, the enum is still recognised as one: the two accessors tell struct from enum
  // by which pointer is non-null, so an empty variant list must not be read as a struct.
  EXPECT_NE(m.result()->enumeration(), nullptr);
  EXPECT_EQ(m.result()->structure(), nullptr);
  EXPECT_TRUE(m.enumeration().variants.empty());
}

TEST(AstTest, MentionsTypeParam) {
  // One expected flag per field, in source order. In the second source `&'a T` and `T` differ from
  // the rest: `[u8; N]` and `Option<N>` name a const parameter, which does not count, and so the
  // third flag alone is true. In `struct S(T, Vec<T>);` no `T` is declared, so it is an ordinary
  // type name and both flags are false.
  struct Case {
    const char* source;
    std::vector<bool> mentions;
  } cases[] = {
      {"struct S<T>(Vec<T>, u32);", {true, false}},
      {"struct S<'a, T, const N: usize>(&'a T, [u8; N], T, Option<N>);",
       {false, false, true, false}},
      {"struct S(T, Vec<T>);", {false, false}},
      {"enum E<T> { A(u8), B { x: Box<T> } }", {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Model m(c.source);
    // A failure here ends the whole test, leaving later cases unrun; the EXPECT below lets them
    // continue.
    ASSERT_BUILT(m);
    std::vector<bool> got;
    if (m.result()->structure()) {
      for (const auto& f : m.structure().fields) got.push_back(f.mentions_type_param);
    } else {
      // Fields of all variants are flattened into one list, so `A(u8), B { x: Box<T> }` gives
      // false, then true. Comparing whole vectors also catches a missing or extra field.
      for (const auto& v : m.enumeration().variants)
        for (const auto& f : v.fields) got.push_back(f.mentions_type_param);
    }
    EXPECT_EQ(got, c.mentions);
  }
}

// The kind comes from the delimiters and not from the number of fields: `S {}` is a struct and
// `S()` a tuple struct, and just `S;` is a unit struct.
TEST(AstTest, ContainerKindFollowsTheFieldListKind) {
  struct Case {
    const char* source;
    ast::ContainerKind kind;
    const char* text;
  } structs[] = {
      {"struct S { a: u8 }", ast::ContainerKind::Struct, "struct"},
      {"struct S {}", ast::ContainerKind::Struct, "struct"},
      {"struct S(u8);", ast::ContainerKind::TupleStruct, "tuple struct"},
      {"struct S();", ast::ContainerKind::TupleStruct, "tuple struct"},
      {"struct S;", ast::ContainerKind::UnitStruct, "unit struct"},
  };
  for (const Case& c : structs) {
    SCOPED_TRACE(c.source);
    Model m(c.source);
    ASSERT_BUILT(m);
    // Takes the parsed field list directly, so the kind can be had without the built model.
    ast::ContainerKind k = ast::container_kind_of_struct(m.input().fields);
    EXPECT_EQ(k, c.kind);
    EXPECT_STREQ(ast::display(k), c.text);
  }

  // The same field shapes as above, but named as variants. `F = 3` shows that a discriminant
  // leaves a variant a unit variant.
  Model m("enum E { A { a: u8 }, B {}, C(u8), D(), E, F = 3 }");
  ASSERT_BUILT(m);
  const std::pair<ast::ContainerKind, const char*> variants[] = {
      {ast::ContainerKind::StructVariant, "struct variant"},
      {ast::ContainerKind::StructVariant, "struct variant"},
      {ast::ContainerKind::TupleVariant, "tuple variant"},
      {ast::ContainerKind::TupleVariant, "tuple variant"},
      {ast::ContainerKind::UnitVariant, "unit variant"},
      {ast::ContainerKind::UnitVariant, "unit variant"},
  };
  // Guards the loop, which indexes the input's variants by the table's size.
  ASSERT_EQ(m.input().variants.size(), std::size(variants));
  for (size_t i = 0; i < std::size(variants); ++i) {
    SCOPED_TRACE(i);
    ast::ContainerKind k = ast::container_kind_of_variant(m.input().variants[i].fields);
    EXPECT_EQ(k, variants[i].first);
    EXPECT_STREQ(ast::display(k), variants[i].second);
  }
}

// Which of the three message forms a variant ends up with, and whose
// attribute each came from.
struct MessageForms {
  // Null when the form is absent, otherwise the attribute node in the parsed input. Comparing
  // addresses therefore tells an inherited form from the variant's own, even if both had equal
  // text.
  const Attribute* display;
  const Attribute* transparent;
  const Attribute* fmt;
};

// Each form is tested before it is dereferenced, as any of the three may be missing.
MessageForms forms(const attr::Attrs& a) {
  return {a.display ? a.display->attr : nullptr, a.transparent ? a.transparent->attr : nullptr,
          a.fmt ? a.fmt->attr : nullptr};
}

// Inheritance is all or nothing. `B` has its own message, so it gets neither the enum's
// `transparent` nor its `fmt`. A `#[source]` on a field, as in `E`, or a `#[doc]`, as in `F`, is
// not a message form, so those variants still take all three.
TEST(AstTest, VariantsWithoutAMessageFormInheritAllThree) {
  Model m(
      "#[error(\"enum\")] #[error(transparent)] #[error(fmt = f)] #[source] #[from] #[backtrace]\n"
      "enum E {\n"
      "  A(u8),\n"
      "  #[error(\"own\")] B(u8),\n"
      "  #[error(transparent)] C(u8),\n"
      "  #[error(fmt = g)] D,\n"
      "  E(#[source] X),\n"
      "  #[doc = \"x\"] F,\n"
      "}");
  ASSERT_BUILT(m);
  const ast::Enum& e = m.enumeration();
  const auto& enum_attrs = m.input().attrs;
  const auto& v = m.input().variants;
  // These indices follow the order the attributes are written in above the enum, so reordering the
  // source text means changing them too.
  const Attribute* display = &enum_attrs[0];
  const Attribute* transparent = &enum_attrs[1];
  const Attribute* fmt = &enum_attrs[2];
  struct Case {
    const char* variant;
    MessageForms expected;
  } cases[] = {
      {"A", {display, transparent, fmt}},        {"B", {&v[1].attrs[0], nullptr, nullptr}},
      {"C", {nullptr, &v[2].attrs[0], nullptr}}, {"D", {nullptr, nullptr, &v[3].attrs[0]}},
      {"E", {display, transparent, fmt}},        {"F", {display, transparent, fmt}},
  };
  ASSERT_EQ(e.variants.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].variant);
    const attr::Attrs& a = e.variants[i].attrs;
    MessageForms got = forms(a);
    EXPECT_EQ(got.display, cases[i].expected.display);
    EXPECT_EQ(got.transparent, cases[i].expected.transparent);
    EXPECT_EQ(got.fmt, cases[i].expected.fmt);
    // The markers belong to fields and are never handed down.
    EXPECT_FALSE(a.source);
    EXPECT_FALSE(a.from);
    EXPECT_FALSE(a.backtrace);
  }
  // The inherited copies are whole: message text and span as the enum's.
  const attr::Display& copy = *e.variants[0].attrs.display;
  // The text is the literal token as written, quotes included.
  EXPECT_EQ(copy.message.text(), "\"enum\"");
  EXPECT_EQ(copy.message.span, e.attrs.display->message.span);
  EXPECT_EQ(e.variants[1].attrs.display->message.text(), "\"own\"");
  // The field's own marker stays where it was.
  EXPECT_TRUE(e.variants[4].fields[0].attrs.source);
  // The enum keeps its own attributes.
  EXPECT_TRUE(e.attrs.display && e.attrs.transparent && e.attrs.fmt && e.attrs.source &&
              e.attrs.from && e.attrs.backtrace);
}

// Forms pass from the enum to its variants, not between siblings: `B` having a message leaves `A`
// with none.
TEST(AstTest, NothingToInheritLeavesVariantsBare) {
  Model m("enum E { A, #[error(\"b\")] B }");
  ASSERT_BUILT(m);
  const ast::Enum& e = m.enumeration();
  EXPECT_FALSE(e.variants[0].attrs.display || e.variants[0].attrs.transparent ||
               e.variants[0].attrs.fmt);
  EXPECT_TRUE(e.variants[1].attrs.display);
}

// Every source holds two mistakes; the one earlier in visiting order wins.
TEST(AstTest, FirstErrorInVisitingOrderWins) {
  // The two mistakes in a source are chosen to differ in text or place, so the result shows which
  // was met first. A bare `#[error]` gives `kArgs`, `#[backtrace = 1]` gives `kToken` at the `=`,
  // and `#[error(42)]` gives `kFirst` at the 42.
  const char* kArgs = "expected attribute arguments in parentheses: #[error(...)]";
  const char* kToken = "unexpected token in attribute";
  const char* kFirst = "expected one of: string literal, `transparent`, `fmt`";
  struct Case {
    const char* source;
    const char* text;
    const char* at;
  } cases[] = {
      // The type's attributes before its fields.
      {"#[error] struct S { #[source(x)] a: A }", kArgs, "error"},
      // Fields in order.
      {"struct S { #[backtrace = 1] a: A, #[source(x)] b: B }", kToken, "="},
      {"struct S(#[error(42)] A, #[error] B);", kFirst, "42"},
      // Within one field, attributes in order.
      {"struct S { #[error(42)] #[source(x)] a: A }", kFirst, "42"},
      // The enum's attributes before any variant.
      {"#[error(42)] enum E { #[error] A }", kFirst, "42"},
      // A variant's own attributes before its fields.
      {"enum E { #[error] A(#[source = 1] X) }", kArgs, "error"},
      // Every part of one variant before the next variant.
      {"enum E { A(#[source = 1] X), #[error] B }", kToken, "="},
      {"enum E { A { #[error(7)] a: X }, B(#[error] Y) }", kFirst, "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Model m(c.source);
    // `ASSERT_BUILT` does not fit here: setup has to succeed while the result has to be an error.
    ASSERT_TRUE(m.built()) << m.setup_error();
    ASSERT_FALSE(m.result().ok());
    EXPECT_EQ(m.result().error().text, c.text);
    EXPECT_EQ(m.text(m.result().error().start), c.at);
  }
}

// The second and third sources also carry attribute mistakes, such as `#[error(1)]` on a field.
// Getting the union message instead proves the refusal comes before attribute parsing.
TEST(AstTest, UnionIsRefusedBeforeItsAttributesAreRead) {
  // `start` is the first token of the whole item, not the `union` keyword: `#` when attributes
  // lead, and `pub` alone for `pub(crate)`. `range` runs from there to the closing brace.
  struct Case {
    const char* source;
    const char* start;
    const char* range;
  } cases[] = {
      {"union U { a: bool }", "union", "union U { a: bool }"},
      {"#[error] #[source(x)] pub union U<T> where T: Copy { a: T }", "#",
       "#[error] #[source(x)] pub union U<T> where T: Copy { a: T }"},
      {"pub(crate) union U { #[error(1)] a: bool }", "pub",
       "pub(crate) union U { #[error(1)] a: bool }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Model m(c.source);
    ASSERT_TRUE(m.built()) << m.setup_error();
    ASSERT_FALSE(m.result().ok());
    const Diagnostic& d = m.result().error();
    EXPECT_EQ(d.text, "union as errors are not supported");
    EXPECT_EQ(m.text(d.start), c.start);
    // The last tree is the body group, both braces included.
    EXPECT_EQ(m.text(d.end).front(), '{');
    EXPECT_EQ(m.text(d.end).back(), '}');
    EXPECT_EQ(m.range(d), c.range);
  }
}

}  // namespace
}  // namespace mishapkit
