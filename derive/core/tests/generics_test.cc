// Type parameters in scope, and the bounds inferred for generic types.
#include "generics.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "attr.h"
#include "expand.h"
#include "model_fixture.h"
#include "rust/lexer.h"
#include "rust/parser.h"

namespace mishapkit {
namespace {

using fixture::ParsedType;

// Generics parsed from a struct header such as `struct S<T> where T: Clone {}`,
// plus loose tokens lexed from the same host so their spans are comparable.
class GenericsFixture {
 public:
  explicit GenericsFixture(std::string item, std::string extra = "")
      : host_(item + "\n" + extra), item_size_(static_cast<uint32_t>(item.size())) {
    std::string_view src(host_.source());
    auto item_tokens = lex(src.substr(0, item_size_), &host_, 0);
    EXPECT_TRUE(item_tokens.ok()) << item_tokens.error().text;
    item_tokens_ = std::move(item_tokens).value();
    auto input = parse_derive_input(item_tokens_);
    EXPECT_TRUE(input.ok()) << input.error().text;
    input_.emplace(std::move(input).value());
    auto extra_tokens = lex(src.substr(item_size_ + 1), &host_, item_size_ + 1);
    EXPECT_TRUE(extra_tokens.ok()) << extra_tokens.error().text;
    extra_ = std::move(extra_tokens).value();
  }

  const Generics& generics() const { return input_->generics; }
  // The `i`-th loose token, as a one-token stream.
  TokenStream extra(uint32_t i) const {
    TokenStream ts;
    ts.append(extra_, i, i + 1);
    return ts;
  }
  SourceHost& host() { return host_; }

 private:
  SourceHost host_;
  uint32_t item_size_;
  TokenStream item_tokens_;
  Optional<DeriveInput> input_;
  TokenStream extra_;
};

TokenStream lexed(std::string_view text) {
  auto ts = lex(text);
  EXPECT_TRUE(ts.ok()) << text;
  return ts.ok() ? std::move(ts).value() : TokenStream{};
}

// The bound the generators insert for a formatting trait.
TokenStream trait_path(attr::Trait t) {
  TokenStream ts;
  emit_trait_path(t, ts);
  return ts;
}

TEST(ParamsInScopeTest, MentionsOnlyThroughPaths) {
  struct Case {
    const char* ty;
    bool mentions;
  } cases[] = {
      {"T", true},
      {"T::Assoc", true},
      {"Vec<T>", true},
      {"Option<Box<U>>", true},
      {"HashMap<String, T>", true},
      {"<T as Trait>::Out", true},
      {"a::b<u8, c::d<T>>", true},
      // The trait of a qualified path is a later segment: its arguments count.
      {"<u8 as Trait<T>>::Out", true},
      {"<u8 as Trait>::T", false},
      // Not entered: references, arrays, tuples, trait objects, fn pointers.
      {"&T", false},
      {"[T; 4]", false},
      {"[T]", false},
      {"(T, bool)", false},
      {"(T)", false},
      {"*const T", false},
      {"Vec<&T>", false},
      {"Box<dyn Fn(T)>", false},
      {"fn(T) -> T", false},
      {"impl Into<T>", false},
      // Only a bare first segment names a parameter; bindings are skipped.
      {"T<u8>", false},
      {"a::T", false},
      {"Iterator<Item = T>", false},
      {"Fn(T) -> T", false},
      {"String", false},
      // Lifetime and const parameters are not type parameters.
      {"N", false},
      {"Wrapper<'a, N>", false},
      {"a", false},
      // Through the invisible groups of substituted types.
      {"«T»", true},
      {"««Vec<T>»»", true},
      {"Vec<«U»>", true},
      {"«&T»", false},
  };
  GenericsFixture g("struct S<'a, T, U: Clone = u8, const N: usize>;");
  ParamsInScope scope(g.generics());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ty);
    ParsedType ty(c.ty);
    ASSERT_TRUE(ty.ok()) << ty.error();
    EXPECT_EQ(scope.intersects(ty.type()), c.mentions);
  }
}

TEST(ParamsInScopeTest, NoTypeParameters) {
  GenericsFixture g("struct S<'a, const N: usize>;");
  ParamsInScope scope(g.generics());
  for (const char* text : {"T", "Vec<N>", "Cow<'a, str>"}) {
    ParsedType ty(text);
    ASSERT_TRUE(ty.ok()) << ty.error();
    EXPECT_FALSE(scope.intersects(ty.type())) << text;
  }
}

std::string where_text(const InferredBounds& b, const Generics& g) {
  return to_string(b.augment_where_clause(g));
}

TEST(InferredBoundsTest, OnePredicatePerTypeInFirstInsertionOrder) {
  GenericsFixture g("struct S<T, E> where T: Clone {}");
  InferredBounds b;
  b.insert(lexed("T"), trait_path(attr::Trait::Display));
  b.insert(lexed("E"), lexed("::mishapkit::__private21::Error + 'static"));
  b.insert(lexed("T"), trait_path(attr::Trait::Debug));
  b.insert(lexed("T"), trait_path(attr::Trait::Display));
  EXPECT_EQ(where_text(b, g.generics()),
            "where T : Clone , T : :: core :: fmt :: Display + :: core :: fmt :: Debug , "
            "E : :: mishapkit :: __private21 :: Error + 'static");
}

TEST(InferredBoundsTest, TypesAreNotSorted) {
  GenericsFixture g("struct S<T, U>;");
  InferredBounds b;
  b.insert(lexed("U"), trait_path(attr::Trait::Debug));
  b.insert(lexed("T"), trait_path(attr::Trait::Debug));
  b.insert(lexed("Vec < U >"), trait_path(attr::Trait::Debug));
  // Spacing in the source plays no part: the same type by its text.
  b.insert(lexed("Vec<U>"), trait_path(attr::Trait::Display));
  EXPECT_EQ(where_text(b, g.generics()),
            "where U : :: core :: fmt :: Debug , T : :: core :: fmt :: Debug , "
            "Vec < U > : :: core :: fmt :: Debug + :: core :: fmt :: Display");
}

TEST(InferredBoundsTest, SameBoundForTwoTypesIsKeptForBoth) {
  GenericsFixture g("struct S<T, U>;");
  InferredBounds b;
  b.insert(lexed("T"), trait_path(attr::Trait::Display));
  b.insert(lexed("U"), trait_path(attr::Trait::Display));
  b.insert(lexed("U"), trait_path(attr::Trait::Display));
  EXPECT_EQ(where_text(b, g.generics()),
            "where T : :: core :: fmt :: Display , U : :: core :: fmt :: Display");
}

TEST(InferredBoundsTest, FirstInsertionKeepsItsSpans) {
  // Loose tokens: 0 `T`, 1 `T`, 2 `Bound`, 3 `Bound`.
  GenericsFixture g("struct S<T>;", "T T Bound Bound");
  InferredBounds b;
  b.insert(g.extra(0), g.extra(2));
  b.insert(g.extra(1), g.extra(3));
  b.insert(g.extra(1), trait_path(attr::Trait::Debug));
  TokenStream w = b.augment_where_clause(g.generics());
  ASSERT_EQ(to_string(w), "where T : Bound + :: core :: fmt :: Debug");
  SourceHost& host = g.host();
  uint32_t extra_begin = host.info(g.extra(0)[0].span).begin;
  EXPECT_EQ(host.info(w[1].span).begin, extra_begin);      // the first `T`
  EXPECT_EQ(host.info(w[3].span).begin, extra_begin + 4);  // the first `Bound`
  // Everything the collector adds is at the call site.
  for (uint32_t i : {0u, 2u, 4u}) {
    EXPECT_TRUE(host.is_call_site(w[i].span)) << to_string(w, i, i + 1);
  }
}

TEST(InferredBoundsTest, WhereClauseShapes) {
  struct Case {
    const char* item;
    bool insert;
    const char* expected;
  } cases[] = {
      // Nothing collected: the input's clause as written, or nothing at all.
      {"struct S<T>;", false, ""},
      {"struct S<T> where T: Send {}", false, "where T : Send"},
      {"struct S<T> where T: Send, {}", false, "where T : Send ,"},
      {"struct S<T> where {}", false, ""},
      // Collected predicates join the input's with exactly one comma.
      {"struct S<T>;", true, "where T : :: core :: fmt :: Debug"},
      {"struct S<T> where T: Send {}", true, "where T : Send , T : :: core :: fmt :: Debug"},
      {"struct S<T> where T: Send, {}", true, "where T : Send , T : :: core :: fmt :: Debug"},
      {"struct S<T> where {}", true, "where T : :: core :: fmt :: Debug"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    GenericsFixture g(c.item);
    InferredBounds b;
    if (c.insert) b.insert(lexed("T"), trait_path(attr::Trait::Debug));
    EXPECT_EQ(where_text(b, g.generics()), c.expected);
  }
}

TEST(InferredBoundsTest, KeepsTheInputsWhereTokenAndSpans) {
  GenericsFixture g("struct S<T> where T: Send {}");
  InferredBounds b;
  b.insert(lexed("T"), trait_path(attr::Trait::Debug));
  TokenStream w = b.augment_where_clause(g.generics());
  ASSERT_EQ(to_string(w), "where T : Send , T : :: core :: fmt :: Debug");
  EXPECT_EQ(g.host().text(w[0].span), "where");
  EXPECT_EQ(g.host().text(w[3].span), "Send");
  EXPECT_TRUE(g.host().is_call_site(w[4].span));  // the added comma
}

}  // namespace
}  // namespace mishapkit
