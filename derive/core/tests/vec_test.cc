// `Vec`: growth in order, insertion anywhere, emplacing its own element, copies and moves.
#include "containers/vec.h"

#include <gtest/gtest.h>

#include <string>

namespace mishapkit {
namespace {

// Long enough to live on the heap, so a lost move or a double destruction
// shows under the sanitizers.
std::string word(int i) { return "a heap-allocated string number " + std::to_string(i); }

Vec<std::string> words(int n) {
  Vec<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back(word(i));
  return v;
}

// The bar after each element keeps boundaries visible: "ab", "c" gives "ab|c|" while "a", "bc"
// gives "a|bc|", and an empty element still adds a bar.
std::string joined(const Vec<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += s + "|";
  return out;
}

TEST(VecTest, GrowthKeepsElementsInOrder) {
  Vec<std::string> v = words(100);
  ASSERT_EQ(v.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(v[i], word(i));
  Vec<int> ints;
  for (int i = 0; i < 1000; ++i) ints.push_back(i);
  EXPECT_EQ(ints.back(), 999);
  EXPECT_GE(ints.capacity(), 1000u);
}

TEST(VecTest, InsertAtEveryPosition) {
  struct Case {
    int size;
    int at;
    int count;
  };
  // Covers an empty vector, the front, middle and end, and an empty range. {3, 1, 1} starts as
  // words 0, 1, 2 and must end as 0, 50, 1, 2.
  const Case cases[] = {{0, 0, 1}, {3, 0, 2}, {3, 1, 1}, {3, 3, 2}, {4, 2, 5}, {4, 2, 0}};
  for (const Case& c : cases) {
    Vec<std::string> v = words(c.size);
    Vec<std::string> extra;
    // Numbering from 50 keeps inserted words distinct from the originals, which stop at 3.
    for (int i = 0; i < c.count; ++i) extra.push_back(word(50 + i));
    Vec<std::string> expected;
    for (int i = 0; i < c.at; ++i) expected.push_back(word(i));
    for (const std::string& s : extra) expected.push_back(s);
    for (int i = c.at; i < c.size; ++i) expected.push_back(word(i));

    Vec<std::string> range = v;
    // The result is checked against a fresh begin(), since growth may move the storage and leave
    // earlier pointers stale.
    std::string* at = range.insert(range.begin() + c.at, extra.begin(), extra.end());
    EXPECT_EQ(at, range.begin() + c.at);
    EXPECT_EQ(joined(range), joined(expected)) << c.size << " " << c.at << " " << c.count;

    if (c.count == 1) {
      Vec<std::string> one = v;
      one.insert(one.begin() + c.at, extra[0]);
      EXPECT_EQ(joined(one), joined(expected)) << c.size << " " << c.at;
    }
  }
}

TEST(VecTest, EmplaceFromOwnElementWhileGrowing) {
  Vec<std::string> v = words(4);
  // With no spare capacity, the next push_back has to grow while its argument still refers to an
  // element in the old storage.
  ASSERT_EQ(v.size(), v.capacity());
  v.push_back(v[0]);
  v.emplace_back(v[1]);
  EXPECT_EQ(v[4], word(0));
  EXPECT_EQ(v[5], word(1));
}

TEST(VecTest, CopiesMovesAndSizing) {
  Vec<std::string> a = words(5);
  Vec<std::string> b = a;
  EXPECT_TRUE(a == b);
  b.pop_back();
  EXPECT_TRUE(a != b);
  Vec<std::string> c = std::move(b);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(c.size(), 4u);
  c = a;
  EXPECT_TRUE(c == a);
  const Vec<std::string>& same = c;
  c = same;  // self-assignment keeps the elements
  EXPECT_TRUE(c == a);
  // Shrinking to 2 and then growing to 4 must leave an empty string at index 3, not the old word.
  c.resize(2);
  EXPECT_EQ(joined(c), joined(words(2)));
  c.resize(4);
  EXPECT_EQ(c[3], "");
  c.assign(3, "x");
  EXPECT_EQ(joined(c), "x|x|x|");

  // Unsigned values cannot cancel out, so a zero sum means all three elements are zero.
  Vec<unsigned char> zeros(3);
  EXPECT_EQ(zeros[0] + zeros[1] + zeros[2], 0);
  // Count first, then value: 7 + 7 is 14, while swapped arguments would give 2 + 2.
  Vec<int> filled(2, 7);
  EXPECT_EQ(filled[0] + filled[1], 14);
}

}  // namespace
}  // namespace mishapkit
