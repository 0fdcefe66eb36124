// The attribute combinations refused, one diagnostic each.
#include "valid.h"

#include <gtest/gtest.h>

#include <string>

#include "model_fixture.h"

namespace mishapkit {
namespace {

using fixture::Model;
using fixture::ParsedType;

// Runs the attribute rules over small type definitions given as source text and checks which are
// refused, with which message and at which place. Each source is first built into a model, and
// only then does `validate` return either success or a single diagnostic. The macro stops the test
// if the model could not be built, so a broken row is not taken for a refusal; its first check
// comes before the second reads the result. A last test asks the lifetime question of single types
// directly, without a model around them.
#define ASSERT_BUILT(m)                          \
  ASSERT_TRUE((m).built()) << (m).setup_error(); \
  ASSERT_TRUE((m).result().ok()) << (m).result().error().text

// These texts are compared whole with the diagnostic, so any change of wording in the rules must
// be repeated here.
const char kFromHere[] = "not expected here; the #[from] attribute belongs on a specific field";
const char kSourceHere[] = "not expected here; the #[source] attribute belongs on a specific field";
const char kBacktraceHere[] =
    "not expected here; the #[backtrace] attribute belongs on a specific field";
const char kTransparentDisplay[] = "cannot have both #[error(transparent)] and a display attribute";
const char kTransparentFmt[] = "cannot have both #[error(transparent)] and #[error(fmt = ...)]";
const char kFmtDisplay[] = "cannot have both #[error(fmt = ...)] and a format arguments attribute";
const char kOneField[] = "#[error(transparent)] requires exactly one field";
const char kStructSource[] = "transparent error struct can't contain #[source]";
const char kVariantSource[] = "transparent variant can't contain #[source]";
const char kStructFmt[] =
    "#[error(fmt = ...)] is only supported in enums; for a struct, handwrite your own Display impl";
const char kDupFrom[] = "duplicate #[from] attribute";
const char kDupSource[] = "duplicate #[source] attribute";
const char kDupBacktrace[] = "duplicate #[backtrace] attribute";
const char kFieldTransparent[] =
    "#[error(transparent)] needs to go outside the enum or struct, not on an individual field";
const char kFromNotSource[] = "#[from] is only supported on the source field, not any other field";
const char kFromFields[] = "deriving From requires no fields other than source and backtrace";
// The pieces are joined by the compiler with nothing between them, so the space at the end of this
// one is part of the message.
const char kLifetime[] =
    "non-static lifetimes are not allowed in the source of an error, because std::error::Error "
    "requires the source is dyn Error + 'static";
const char kFieldDisplay[] =
    "not expected here; the #[error(...)] attribute belongs on top of a struct or an enum variant";
const char kMissing[] = "missing #[error(\"...\")] display attribute";

// Where two candidates look alike, the one meant is told apart by the
// spacing inside its brackets, which `range` keeps.
TEST(ValidTest, RefusedModels) {
  // Many rows break two rules at once to pin down which is reported. `#[source] #[from] struct S;`
  // reports `#[from]` although it comes second, and a transparent struct with fields `#[source] A,
  // B` reports the field count, not the source marker. Swapping two checks in the rules would show
  // up in such rows.
  struct Case {
    const char* source;
    const char* text;
    const char* start;  // host text of the start span
    const char* end;    // host text of the end span
    const char* range;  // source from start to end
  } cases[] = {
      // Markers on the type or variant, in rule order.
      {"#[error(\"m\")] #[from] struct S;", kFromHere, "#", "[from]", "#[from]"},
      {"#[source] #[from] struct S;", kFromHere, "#", "[from]", "#[from]"},
      {"#[backtrace] #[source] enum E {}", kSourceHere, "#", "[source]", "#[source]"},
      {"enum E { #[backtrace] #[error(\"m\")] A }", kBacktraceHere, "#", "[backtrace]",
       "#[backtrace]"},
      // Conflicting message forms.
      {"#[error(transparent)] #[error(\"m\")] struct S(X);", kTransparentDisplay, "#",
       "[error(\"m\")]", "#[error(\"m\")]"},
      {"#[error(fmt = f)] #[error(\"m\")] #[error(transparent)] enum E { A(X) }",
       kTransparentDisplay, "#", "[error(\"m\")]", "#[error(\"m\")]"},
      {"#[error(transparent)] #[error(fmt = f)] enum E { A(X) }", kTransparentFmt, "#",
       "[error(fmt = f)]", "#[error(fmt = f)]"},
      {"enum E { #[error(\"m\")] #[error(fmt = f)] A }", kFmtDisplay, "#", "[error(\"m\")]",
       "#[error(\"m\")]"},
      {"#[error(fmt = f)] #[error(\"m\")] struct S;", kFmtDisplay, "#", "[error(\"m\")]",
       "#[error(\"m\")]"},
      // Transparent structs and variants.
      {"#[error(transparent)] struct S(A, B);", kOneField, "#", "[error(transparent)]",
       "#[error(transparent)]"},
      {"#[error(transparent)] struct S;", kOneField, "#", "[error(transparent)]",
       "#[error(transparent)]"},
      {"#[error(transparent)] struct S(#[source] A, B);", kOneField, "#", "[error(transparent)]",
       "#[error(transparent)]"},
      {"#[error(transparent)] struct S { #[source] a: A }", kStructSource, "#", "[source]",
       "#[source]"},
      {"enum E { #[error(transparent)] A(X, Y) }", kOneField, "#", "(X, Y)",
       "#[error(transparent)] A(X, Y)"},
      {"#[error(transparent)] enum E { B(X), A }", kOneField, "A", "A", "A"},
      {"enum E { #[error(transparent)] A { #[source] x: X } }", kVariantSource, "#", "[source]",
       "#[source]"},
      {"#[error(fmt = f)] struct S;", kStructFmt, "#", "[error(fmt = f)]", "#[error(fmt = f)]"},
      // Field lists.
      {"struct S { #[from] a: A, #[ from ] b: B }", kDupFrom, "#", "[ from ]", "#[ from ]"},
      {"struct S(#[source] A, #[ source ] B);", kDupSource, "#", "[ source ]", "#[ source ]"},
      {"enum E { #[error(\"m\")] A { #[backtrace] a: A, #[ backtrace ] b: B } }", kDupBacktrace,
       "#", "[ backtrace ]", "#[ backtrace ]"},
      {"struct S { #[error(transparent)] a: A }", kFieldTransparent, "#", "[error(transparent)]",
       "#[error(transparent)]"},
      {"struct S { #[ from ] a: A, #[source] b: B }", kFromNotSource, "#", "[ from ]", "#[ from ]"},
      {"struct S { #[source] b: B, #[ from ] a: A }", kFromNotSource, "#", "[ from ]", "#[ from ]"},
      {"struct S { #[from] a: A, b: u32 }", kFromFields, "#", "[from]", "#[from]"},
      {"struct S { #[from] #[backtrace] a: A, b: Backtrace }", kFromFields, "#", "[from]",
       "#[from]"},
      {"struct S { #[from] a: A, b: Backtrace, c: Backtrace }", kFromFields, "#", "[from]",
       "#[from]"},
      {"struct S { #[from] a: A, #[backtrace] b: B, c: Backtrace }", kFromFields, "#", "[from]",
       "#[from]"},
      {"struct S { #[source] a: &'a str }", kLifetime, "&", "str", "&'a str"},
      {"struct S { #[source] a: Vec<&'a str> }", kLifetime, "Vec", ">", "Vec<&'a str>"},
      {"struct S(#[from] Cow<'_, str>);", kLifetime, "Cow", ">", "Cow<'_, str>"},
      {"struct S { #[from] #[source] a: io::Error<'a> }", kLifetime, "io", ">", "io::Error<'a>"},
      // Single fields, after the field-list rules.
      {"struct S { #[error(\"m\")] a: A }", kFieldDisplay, "#", "[error(\"m\")]",
       "#[error(\"m\")]"},
      {"enum E { #[error(\"m\")] A(u8, #[error(fmt = f)] u8) }", kFieldDisplay, "#",
       "[error(fmt = f)]", "#[error(fmt = f)]"},
      {"struct S { #[error(\"m\")] a: A, #[from] b: B, c: C }", kFromFields, "#", "[from]",
       "#[from]"},
      // Missing messages, once any variant or the enum has one.
      {"enum E { #[error(\"m\")] A, #[doc = \"d\"] B(u8) = 1 }", kMissing, "#", "1",
       "#[doc = \"d\"] B(u8) = 1"},
      {"enum E { #[error(transparent)] A(X), #[error(\"b\")] B, C { x: u8 } }", kMissing, "C",
       "{ x: u8 }", "C { x: u8 }"},
      {"enum E { A, #[error(fmt = f)] B }", kMissing, "A", "A", "A"},
      // A variant's own rules come before its missing message, and an
      // earlier variant before a later one.
      {"enum E { #[error(\"m\")] A, B(#[from] X, Y) }", kFromFields, "#", "[from]", "#[from]"},
      {"enum E { #[error(\"m\")] A, #[ from ] #[error(\"b\")] B, C, #[source] D }", kFromHere, "#",
       "[ from ]", "#[ from ]"},
  };
  // About `#[from]`: beside the source, one backtrace field is allowed. With `b` and `c` both of
  // type `Backtrace` one is left over and the model is refused, and so is `b: Backtrace` once the
  // `#[from]` field itself carries `#[backtrace]`.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Model m(c.source);
    // A failed assertion here returns from the whole test, not just this row, so later rows do not
    // run. The trace above names the source that stopped it.
    ASSERT_BUILT(m);
    Status st = validate(m.result().value());
    // The error may only be read once the status is known to be a failure, so this has to be an
    // assertion and not an expectation.
    ASSERT_FALSE(st.ok());
    const Diagnostic& d = st.error();
    EXPECT_EQ(d.text, c.text);
    // Start and end are separate spans. For an attribute they are the `#` and the bracket group;
    // for a variant they run from its first token to its last, so `#[doc = "d"] B(u8) = 1` ends at
    // `1`.
    EXPECT_EQ(m.text(d.start), c.start);
    EXPECT_EQ(m.text(d.end), c.end);
    EXPECT_EQ(m.range(d), c.range);
  }
}

TEST(ValidTest, AcceptedModels) {
  // Several rows are near misses of refused ones. A transparent variant alone does not make a
  // message necessary for its neighbour, but an added `#[error("b")]` on another variant does. A
  // message on the enum serves the variants that have none, and a variant may still be transparent
  // under an enum with `fmt`.
  const char* cases[] = {
      "struct S;",
      "#[error(\"m\")] struct S { a: A, source: B }",
      "#[error(transparent)] struct S(#[from] X);",
      "#[error(transparent)] struct S { inner: Box<dyn Error> }",
      "struct S { #[source] #[from] a: A }",
      "struct S { #[from] a: A, b: Backtrace }",
      "struct S { #[from] #[backtrace] a: A }",
      "struct S { #[from] a: A, #[backtrace] b: Option<Backtrace> }",
      "struct S { #[from] a: Backtrace, b: Backtrace }",
      "struct S { #[source] a: Box<dyn std::error::Error + 'a> }",
      "struct S { #[source] a: &'static str }",
      "struct S { #[from] a: Cow<'static, str> }",
      // Only marked fields are held to 'static.
      "struct S { source: &'a str }",
      "struct S<'a> { #[source] a: A, other: &'a str }",
      "enum E {}",
      "enum E { A, B(u8) }",
      // No message anywhere and not all transparent: none is asked for.
      "enum E { #[error(transparent)] A(X), B { x: u8 } }",
      "enum E { #[error(fmt = f)] A, #[error(\"b\")] B }",
      "enum E { #[error(transparent)] A(X), #[error(transparent)] B(#[from] Y) }",
      "#[error(\"m\")] enum E { A, B(#[source] X) }",
      "#[error(transparent)] enum E { A(X), B(#[from] Y) }",
      "#[error(fmt = f)] enum E { A, #[error(transparent)] B(X) }",
  };
  for (const char* source : cases) {
    SCOPED_TRACE(source);
    Model m(source);
    ASSERT_BUILT(m);
    Status st = validate(m.result().value());
    // The message is evaluated only if the expectation fails, so the error is not read from a
    // successful status.
    EXPECT_TRUE(st.ok()) << st.error().text;
  }
}

TEST(ValidTest, ContainsNonStaticLifetime) {
  // A reference is decided by its own lifetime: `&'static Cow<'a, str>` gives false because the
  // search stops there, and a bare `&str` names no lifetime at all. The anonymous `'_` counts as
  // non-static. For a path, the arguments of the last segment are searched, and types among them
  // in turn, so `Foo<A, Bar<'b>>` gives true while `a::B<'x>::C` gives false.
  struct Case {
    const char* type;
    bool non_static;
  } cases[] = {
      {"&'a str", true},
      {"&'_ str", true},
      {"&'a mut T", true},
      {"&str", false},
      {"&'static str", false},
      // The referenced type is not looked into.
      {"&'static Cow<'a, str>", false},
      {"Vec<&'a str>", true},
      {"Cow<'_, str>", true},
      {"Cow<'static, str>", false},
      {"Foo<A, Bar<'b>>", true},
      {"a::Foo<'static, Vec<&'x u8>>", true},
      {"String", false},
      {"Foo<3, N = &'a str, C: 'b>", false},
      // Out of sight: bounds, earlier segments, qualified self, sugar.
      {"Box<dyn Error + 'a>", false},
      {"a::B<'x>::C", false},
      {"<X<'a> as T>::Y", false},
      {"Fn(&'a str)", false},
      {"(&'a str,)", false},
      {"[&'a str; 1]", false},
      {"[&'a str]", false},
      {"*const &'a str", false},
      {"fn(&'a str)", false},
      {"dyn Error + 'a", false},
      {"impl Error + 'a", false},
      {"«&'a str»", true},
      {"Foo<««Bar<'b>»»>", true},
      {"«&'static str»", false},
  };
  // The `«` and `»` in the last rows stand for invisible groups, which are looked through at any
  // depth shown: `Foo<««Bar<'b>»»>` answers like `Foo<Bar<'b>>`. Tuples, arrays, slices, pointers
  // and function types are not entered, so a lifetime inside them goes unnoticed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ParsedType t(c.type);
    // A type that does not parse must end the test here, since the next line reads the parsed
    // type.
    ASSERT_TRUE(t.ok()) << t.error();
    // The field rule refuses types for which this is true, as `Vec<&'a str>` shows in both tables,
    // so a row changed here probably needs its counterpart above changed as well.
    EXPECT_EQ(contains_non_static_lifetime(t.type()), c.non_static);
  }
}

}  // namespace
}  // namespace mishapkit
