// `SortedSet`: sorted, without duplicates, whatever the insertion order; the first of equals kept.
#include "containers/sorted_set.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "rust/tokens.h"
#include "unraw.h"

namespace mishapkit {
namespace {

std::string contents(const SortedSet<std::pair<size_t, int>>& set) {
  std::string out;
  for (const auto& [a, b] : set) out += std::to_string(a) + ":" + std::to_string(b) + " ";
  return out;
}

TEST(SortedSetTest, OrdersAndDeduplicatesWhateverTheInsertionOrder) {
  SortedSet<std::pair<size_t, int>> set = {{2, 1}, {0, 5}, {2, 0}, {0, 5}, {1, 9}};
  EXPECT_EQ(contents(set), "0:5 1:9 2:0 2:1 ");
  EXPECT_TRUE(set.insert({3, 0}));  // at the end
  EXPECT_TRUE(set.emplace(0, 0));   // at the front
  EXPECT_FALSE(set.emplace(2, 0));  // already there
  EXPECT_EQ(contents(set), "0:0 0:5 1:9 2:0 2:1 3:0 ");
  EXPECT_EQ(set.size(), 6u);
  EXPECT_EQ(set.count({1, 9}), 1u);
  EXPECT_EQ(set.count({1, 8}), 0u);
  EXPECT_TRUE(SortedSet<int>().empty());
}

// Equal elements may differ in what the order ignores (an identifier's span
// and `r#`): the first one inserted is the one kept, as a set keeps it.
TEST(SortedSetTest, KeepsTheFirstOfEqualElements) {
  SortedSet<IdentUnraw> names;
  EXPECT_TRUE(names.insert(IdentUnraw(make_ident("type", Span{1}, /*raw=*/true))));
  EXPECT_TRUE(names.insert(IdentUnraw(make_ident("a", Span{2}))));
  EXPECT_FALSE(names.insert(IdentUnraw(make_ident("type", Span{3}))));
  ASSERT_EQ(names.size(), 2u);
  const IdentUnraw& kept = *(names.begin() + 1);
  EXPECT_EQ(kept.token().spelling(), "r#type");
  EXPECT_EQ(kept.token().span, Span{1});
}

}  // namespace
}  // namespace mishapkit
