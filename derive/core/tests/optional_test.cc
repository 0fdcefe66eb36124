// `Optional`: copies and moves between states, emplace and reset, and trivial copyability kept.
#include "containers/optional.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "rust/tokens.h"

namespace mishapkit {
namespace {

// Long enough to live on the heap, so a lost move or a double destruction
// shows under the sanitizers.
const std::string kLong = "a heap-allocated string, longer than the small buffer";

// Every transition between empty and full, by copy and by move, to and from
// each state: the target ends as the source was.
TEST(OptionalTest, CopyAndMoveBetweenStates) {
  const Optional<std::string> states[] = {nullopt, kLong, std::string("other " + kLong)};
  for (const auto& from : states) {
    for (const auto& to : states) {
      Optional<std::string> copied = to;
      copied = from;
      EXPECT_EQ(copied, from);
      EXPECT_EQ(copied.has_value(), from.has_value());

      Optional<std::string> source = from;
      Optional<std::string> moved = to;
      moved = std::move(source);
      EXPECT_EQ(moved, from);

      Optional<std::string> built(std::move(moved));
      EXPECT_EQ(built, from);
    }
  }
  Optional<std::string> self = kLong;
  const Optional<std::string>& alias = self;
  self = alias;
  EXPECT_EQ(self, kLong);
}

TEST(OptionalTest, EmplaceResetAndComparisons) {
  Optional<std::string> s;
  EXPECT_FALSE(s);
  EXPECT_EQ(s, nullopt);
  EXPECT_NE(s, kLong);
  s.emplace(3, 'x');
  EXPECT_EQ(*s, "xxx");
  s.emplace(kLong);
  EXPECT_EQ(s->size(), kLong.size());
  EXPECT_NE(s, nullopt);
  EXPECT_NE(s, Optional<std::string>());
  s = nullopt;
  EXPECT_FALSE(s.has_value());
  s = kLong;
  s.reset();
  EXPECT_EQ(s, Optional<std::string>());
  std::string taken = *Optional<std::string>(kLong);
  EXPECT_EQ(taken, kLong);
}

// Records that hold an optional span or index stay copyable as bytes.
TEST(OptionalTest, TriviallyCopyableValuesStayTrivial) {
  static_assert(std::is_trivially_copyable<Optional<Span>>::value);
  static_assert(std::is_trivially_copyable<Optional<uint32_t>>::value);
  static_assert(!std::is_trivially_copyable<Optional<std::string>>::value);
  Optional<Span> a = Span{7};
  Optional<Span> b = a;
  a = nullopt;
  EXPECT_EQ(b, Span{7});
  EXPECT_EQ(a, nullopt);
}

}  // namespace
}  // namespace mishapkit
