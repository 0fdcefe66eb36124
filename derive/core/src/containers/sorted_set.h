// A small ordered set kept as a sorted vector.
//
// The derive's sets hold a handful of entries each (fields, names, bounds);
// a tree would allocate a node per entry and instantiate far more code for
// every element type, which the C++ compile of the core pays for.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <utility>
#include "containers/vec.h"

namespace mishapkit {

template <class T>
class SortedSet {
 public:
  using const_iterator = typename Vec<T>::const_iterator;

  SortedSet() = default;
  SortedSet(std::initializer_list<T> items) {  // NOLINT: implicit, as a set's
    for (const T& item : items) insert(item);
  }

  // False when an equal element is there already (which is kept).
  bool insert(T value) {
    size_t i = lower_bound(value);
    if (i < items_.size() && !(value < items_[i])) return false;
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i), std::move(value));
    return true;
  }
  template <class... Args>
  bool emplace(Args&&... args) {
    return insert(T(std::forward<Args>(args)...));
  }
  size_t count(const T& value) const {
    size_t i = lower_bound(value);
    return i < items_.size() && !(value < items_[i]) ? 1 : 0;
  }

  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

 private:
  // Index of the first element not less than `value`.
  size_t lower_bound(const T& value) const {
    size_t lo = 0, hi = items_.size();
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      if (items_[mid] < value) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  Vec<T> items_;
};

}  // namespace mishapkit
