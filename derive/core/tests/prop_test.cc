// Field roles: source, `From` and backtrace, by attribute and by name.
#include "prop.h"

#include <gtest/gtest.h>

#include <string>

#include "model_fixture.h"

namespace mishapkit {
namespace {

using fixture::member_name;
using fixture::Model;
using fixture::ParsedType;

// Checks the setup first and the model's own result second, each with its own error text. It is a
// macro so that a failed ASSERT leaves the test itself and not just a helper function. It expands
// to two statements, so it needs braces when used as the body of an `if` or a loop.
#define ASSERT_BUILT(m)                          \
  ASSERT_TRUE((m).built()) << (m).setup_error(); \
  ASSERT_TRUE((m).result().ok()) << (m).result().error().text

// The field each role query picks, by member; "-" for none.
TEST(PropTest, FieldRoles) {
  // The four expected columns follow the order of the queries below. For `struct S { source: A,
  // #[from] b: B }` both `from` and `source_field` are `b`, since `#[from]` also marks a source
  // and a marker outranks the name `source`.
  struct Case {
    const char* source;
    const char* from;
    const char* source_field;
    const char* backtrace;
    const char* distinct_backtrace;
  } cases[] = {
      {"struct S { a: A, b: B }", "-", "-", "-", "-"},
      {"struct S;", "-", "-", "-", "-"},
      // A marker beats the name, whichever marker it is.
      {"struct S { source: A, #[from] b: B }", "b", "b", "-", "-"},
      {"struct S { source: A, #[source] b: B }", "-", "b", "-", "-"},
      {"struct S { a: A, source: B }", "-", "source", "-", "-"},
      {"struct S { #[source] #[from] a: A }", "a", "a", "-", "-"},
      // The earlier marked field wins, whichever marker it has.
      {"struct S { #[source] a: A, #[from] b: B }", "b", "a", "-", "-"},
      {"struct S { #[from] a: A, #[source] b: B }", "a", "a", "-", "-"},
      {"struct S { #[from] a: A, #[from] b: B }", "a", "a", "-", "-"},
      // Only the name as written counts, and tuple fields have none.
      {"struct S { r#source: A }", "-", "-", "-", "-"},
      {"struct S(A, B);", "-", "-", "-", "-"},
      {"struct S(A, #[source] B);", "-", "1", "-", "-"},
      // A marker beats the type; the first of each kind wins.
      {"struct S { bt: Backtrace, #[backtrace] b: Option<Backtrace> }", "-", "-", "b", "b"},
      {"struct S { a: Backtrace, b: std::backtrace::Backtrace }", "-", "-", "a", "a"},
      {"struct S { a: Option<Backtrace> }", "-", "-", "-", "-"},
      {"struct S(u8, Backtrace);", "-", "-", "1", "1"},
      // Distinct from the From field only, not from the source field.
      {"struct S { #[from] a: Backtrace }", "a", "a", "a", "-"},
      {"struct S { #[source] a: Backtrace }", "-", "a", "a", "a"},
      {"struct S { #[from] #[backtrace] a: A }", "a", "a", "a", "-"},
      {"struct S { #[from] a: A, bt: Backtrace }", "a", "a", "bt", "bt"},
      {"struct S { #[from] a: A, #[backtrace] source: B }", "a", "a", "source", "source"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Model m(c.source);
    ASSERT_BUILT(m);
    const ast::Struct& s = m.structure();
    // `member_name` makes the results comparable as text: a field's name, or its index for a tuple
    // field, so the second field of `struct S(A, #[source] B);` reads "1".
    EXPECT_EQ(member_name(from_field(s)), c.from);
    EXPECT_EQ(member_name(source_field(s)), c.source_field);
    EXPECT_EQ(member_name(backtrace_field(s)), c.backtrace);
    // Differs from the line above only when the backtrace field is also the `#[from]` field:
    // `#[from] a: Backtrace` gives `a` there and "-" here.
    EXPECT_EQ(member_name(distinct_backtrace_field(s)), c.distinct_backtrace);
  }
}

// Compares addresses, so a query that returned a pointer to a copy of the field would fail even if
// the copy had the same contents.
TEST(PropTest, RoleQueriesReturnTheFieldItself) {
  Model m("enum E { A(u8), B { x: u8, #[from] source: X, bt: Backtrace } }");
  ASSERT_BUILT(m);
  const ast::Variant& b = m.enumeration().variants[1];
  // Field 1 is both the source and the `From` field through its one `#[from]` marker.
  EXPECT_EQ(source_field(b), &b.fields[1]);
  EXPECT_EQ(from_field(b), &b.fields[1]);
  // Field 2 has no marker and is found by its type. As it is not the `From` field, the distinct
  // query returns it too.
  EXPECT_EQ(backtrace_field(b), &b.fields[2]);
  EXPECT_EQ(distinct_backtrace_field(b), &b.fields[2]);
  // A variant in which no field qualifies gives a null pointer, so callers have to check before
  // using the result.
  EXPECT_EQ(source_field(m.enumeration().variants[0]), nullptr);
}

TEST(PropTest, SourceSpan) {
  // One field for each case: marked as source, marked as from, unmarked, and marked with both. In
  // `d` the `#[from]` is written first, yet the span expected is that of `#[source]`.
  const char* source = "struct S { #[source] a: A, #[from] b: B, c: C, #[from] #[source] d: D }";
  struct Case {
    bool can_join;
    const char* texts[4];
  } cases[] = {
      // Without joining, the marker's span falls back to the attribute name.
      {false, {"source", "from", "c", "source"}},
      {true, {"#[source]", "#[from]", "c", "#[source]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.can_join);
    // The second argument decides whether spans can be joined. With joining a marker's span covers
    // the whole `#[source]`, without it just the word `source`; the unmarked `c` gives its own
    // name either way.
    Model m(source, c.can_join);
    ASSERT_BUILT(m);
    const auto& fields = m.structure().fields;
    ASSERT_EQ(fields.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(m.text(source_span(fields[i])), c.texts[i]) << i;
  }

  Model tuple("struct S(A, #[from] B);");
  ASSERT_BUILT(tuple);
  // An unmarked tuple field has neither an attribute nor a name to point at, so the span falls
  // back to the call site.
  EXPECT_EQ(source_span(tuple.structure().fields[0]), Span::call_site());
  EXPECT_EQ(tuple.text(source_span(tuple.structure().fields[1])), "from");
}

// Only the last path segment counts: it must be spelled exactly `Backtrace` and have no arguments,
// though an empty `<>` is accepted. What comes before it, such as `other::path::` or `<T as
// Trait>::`, makes no difference. The marks `«»` are looked through, even when nested, and the
// type inside them decides.
TEST(PropTest, TypeIsBacktrace) {
  struct Case {
    const char* type;
    bool backtrace;
  } cases[] = {
      {"Backtrace", true},
      {"std::backtrace::Backtrace", true},
      {"other::path::Backtrace", true},
      {"::Backtrace", true},
      {"Backtrace<>", true},
      {"<T as Trait>::Backtrace", true},
      {"Backtrace<T>", false},
      {"Backtrace<'a>", false},
      {"Backtrace()", false},
      {"Option<Backtrace>", false},
      {"Box<Backtrace>", false},
      {"Backtrace::Frame", false},
      {"&Backtrace", false},
      {"(Backtrace)", false},
      {"(Backtrace,)", false},
      {"[Backtrace; 1]", false},
      {"dyn Backtrace", false},
      {"r#Backtrace", false},
      {"backtrace", false},
      {"BackTrace", false},
      {"«Backtrace»", true},
      {"««std::backtrace::Backtrace»»", true},
      {"«Option<Backtrace>»", false},
      {"«&Backtrace»", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ParsedType t(c.type);
    // Stops here on a type that did not parse, before `type()` is used.
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(type_is_backtrace(t.type()), c.backtrace);
  }
}

TEST(PropTest, EnumQueries) {
  struct Case {
    const char* source;
    bool source_;
    bool backtrace;
    bool display;
  } cases[] = {
      {"enum E {}", false, false, true},
      {"enum E { A, B(u8) }", false, false, false},
      {"enum E { A(#[source] X), B }", true, false, false},
      {"enum E { A, B { source: X } }", true, false, false},
      {"enum E { A(r#source), B { r#source: X } }", false, false, false},
      {"enum E { A(Backtrace) }", false, true, false},
      {"enum E { A(Option<Backtrace>) }", false, false, false},
      {"enum E { A(#[backtrace] Option<Backtrace>) }", false, true, false},
      // Transparent variants count as having a source.
      {"enum E { #[error(transparent)] A(X), #[error(transparent)] B(Y) }", true, false, true},
      {"enum E { #[error(transparent)] A(X), B }", true, false, false},
      {"enum E { A, #[error(\"b\")] B }", false, false, true},
      {"enum E { A, #[error(fmt = f)] B }", false, false, true},
      // The enum's own forms, also seen through the inherited copies.
      {"#[error(\"e\")] enum E { A }", false, false, true},
      {"#[error(fmt = f)] enum E { A }", false, false, true},
      {"#[error(transparent)] enum E { A(X) }", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Model m(c.source);
    ASSERT_BUILT(m);
    // One variant with a source is enough, as in `A, B { source: X }`. The raw name `r#source`
    // does not count, nor does a type that happens to be called `source`.
    EXPECT_EQ(has_source(m.enumeration()), c.source_);
    // Again one variant is enough. `Option<Backtrace>` counts only when the field is marked with
    // `#[backtrace]`.
    EXPECT_EQ(has_backtrace(m.enumeration()), c.backtrace);
    // A single variant with a message or an `fmt` is enough, even if its neighbour has none.
    // Transparent variants count only when all variants are transparent: `A(X)` and `B(Y)` both
    // transparent give true, but a plain `B` beside a transparent `A` gives false. An enum without
    // variants gives true.
    EXPECT_EQ(has_display(m.enumeration()), c.display);
  }
}

}  // namespace
}  // namespace mishapkit
