// The core's growable array.
//
// A record type held in a `std::vector` instantiates a few dozen function
// templates (growth with its strong guarantee, allocator traits, iterator
// wrappers) that the C++ compile of the core pays for once per element type,
// and there are some twenty element types. Here growth is written once, as a
// function that moves elements through a per-type relocation routine, and
// what stays a template is a few lines per operation.
//
// The subset of `std::vector` the core uses, with its meaning. Iterators are
// pointers. An allocation failure (an exception, which the C boundary turns
// into an internal error) leaves the array valid; copies, `assign` and a
// mid-array `insert` build their elements apart first and leave it as it was.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "containers/always_inline.h"

namespace mishapkit {

namespace vec_detail {

// Moves `n` elements from `from` to `to` and destroys the originals.
using Relocate = void (*)(void* to, void* from, size_t n);

// Storage for at least `need` elements of `elem` bytes, holding the `size`
// elements of `data` (moved by `relocate`, or copied as bytes where it is
// null; `data` is freed). Grows geometrically and updates `*capacity`.
void* grow(void* data, size_t size, size_t* capacity, size_t need, size_t elem, Relocate relocate);
// Zeroes `bytes` bytes at `p`: how value-initialised trivial elements begin.
void zero(void* p, size_t bytes);
// Copies `bytes` bytes: how trivially copyable elements are appended.
void copy(void* to, const void* from, size_t bytes);

}  // namespace vec_detail

template <class T>
class Vec {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  Vec() = default;
  Vec(std::initializer_list<T> items) : Vec() { append(items.begin(), items.end()); }
  explicit Vec(size_t n) : Vec() { resize(n); }
  Vec(size_t n, const T& value) : Vec() { assign(n, value); }
  template <class It, std::enable_if_t<!std::is_integral<It>::value, int> = 0>
  Vec(It first, It last) : Vec() {
    append(first, last);
  }
  // Delegating first: the destructor runs if a copy fails halfway.
  Vec(const Vec& other) : Vec() { append(other.begin(), other.end()); }
  Vec(Vec&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  Vec& operator=(const Vec& other) {
    if (this != &other) {
      Vec copy(other);
      swap(copy);
    }
    return *this;
  }
  Vec& operator=(Vec&& other) noexcept {
    Vec moved(std::move(other));
    swap(moved);
    return *this;
  }
  // Most arrays of a record stay empty: those cost no call.
  ~Vec() {
    if (data_ != nullptr) {
      if constexpr (!std::is_trivially_destructible<T>::value) destroy(data_, size_);
      ::operator delete(data_);
    }
  }

  void swap(Vec& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  MISHAPKIT_ALWAYS_INLINE size_t size() const { return size_; }
  MISHAPKIT_ALWAYS_INLINE bool empty() const { return size_ == 0; }
  MISHAPKIT_ALWAYS_INLINE size_t capacity() const { return capacity_; }
  MISHAPKIT_ALWAYS_INLINE T* data() { return data_; }
  MISHAPKIT_ALWAYS_INLINE const T* data() const { return data_; }
  MISHAPKIT_ALWAYS_INLINE T* begin() { return data_; }
  MISHAPKIT_ALWAYS_INLINE T* end() { return data_ + size_; }
  MISHAPKIT_ALWAYS_INLINE const T* begin() const { return data_; }
  MISHAPKIT_ALWAYS_INLINE const T* end() const { return data_ + size_; }
  MISHAPKIT_ALWAYS_INLINE T& operator[](size_t i) { return data_[i]; }
  MISHAPKIT_ALWAYS_INLINE const T& operator[](size_t i) const { return data_[i]; }
  MISHAPKIT_ALWAYS_INLINE T& front() { return data_[0]; }
  MISHAPKIT_ALWAYS_INLINE const T& front() const { return data_[0]; }
  MISHAPKIT_ALWAYS_INLINE T& back() { return data_[size_ - 1]; }
  MISHAPKIT_ALWAYS_INLINE const T& back() const { return data_[size_ - 1]; }

  friend bool operator==(const Vec& a, const Vec& b) {
    if (a.size_ != b.size_) return false;
    for (size_t i = 0; i < a.size_; ++i) {
      if (!(a.data_[i] == b.data_[i])) return false;
    }
    return true;
  }
  friend bool operator!=(const Vec& a, const Vec& b) { return !(a == b); }

  void reserve(size_t n) {
    if (n > capacity_) {
      // Trivially copyable elements move as bytes.
      vec_detail::Relocate move = std::is_trivially_copyable<T>::value ? nullptr : &relocate;
      data_ = static_cast<T*>(vec_detail::grow(data_, size_, &capacity_, n, sizeof(T), move));
    }
  }
  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) {
      if constexpr (sizeof...(Args) == 0) {
        // Nothing to refer into this array: grow, then build in place.
        reserve(size_ + 1);
        ::new (static_cast<void*>(data_ + size_)) T();
      } else {
        // The arguments may refer into this array: build, then grow.
        T value(std::forward<Args>(args)...);
        reserve(size_ + 1);
        ::new (static_cast<void*>(data_ + size_)) T(std::move(value));
      }
    } else {
      ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
    }
    return data_[size_++];
  }
  void pop_back() { data_[--size_].~T(); }
  void resize(size_t n) {
    if (n < size_) {
      destroy(data_ + n, size_ - n);
      size_ = n;
      return;
    }
    reserve(n);
    if (std::is_trivial<T>::value) {
      vec_detail::zero(data_ + size_, (n - size_) * sizeof(T));
      size_ = n;
      return;
    }
    while (size_ < n) {
      ::new (static_cast<void*>(data_ + size_)) T();
      ++size_;
    }
  }
  void assign(size_t n, const T& value) {
    Vec copy;
    copy.reserve(n);
    for (; copy.size_ < n; ++copy.size_)
      ::new (static_cast<void*>(copy.data_ + copy.size_)) T(value);
    swap(copy);
  }
  // Copies [first, last), which must not lie in this array, to the end.
  template <class It>
  void append(It first, It last) {
    size_t n = static_cast<size_t>(last - first);
    reserve(size_ + n);
    if constexpr (std::is_trivially_copyable<T>::value &&
                  std::is_same<It, const T*>::value | std::is_same<It, T*>::value) {
      vec_detail::copy(data_ + size_, static_cast<const void*>(first), n * sizeof(T));
      size_ += n;
    } else {
      for (; first != last; ++first) {
        ::new (static_cast<void*>(data_ + size_)) T(*first);
        ++size_;
      }
    }
  }
  // Copies the `n` trivially copyable elements at `first`, which must not
  // lie in this array, to the end, where capacity() has room for them;
  // returns where they went. Unoptimised, this is no call but the copy's.
  MISHAPKIT_ALWAYS_INLINE T* append_within(const T* first, size_t n) {
    static_assert(std::is_trivially_copyable<T>::value, "append_within copies bytes");
    T* at = data_ + size_;
    if (n != 0) std::memcpy(static_cast<void*>(at), static_cast<const void*>(first), n * sizeof(T));
    size_ += n;
    return at;
  }
  template <class It>
  T* insert(const T* pos, It first, It last) {
    size_t at = static_cast<size_t>(pos - data_);
    if (at == size_) {
      append(first, last);
      return data_ + at;
    }
    // The new elements are copied apart and the room made before anything
    // moves, so what can fail comes first; then the tail follows them and
    // both move in whole.
    size_t count = static_cast<size_t>(last - first);
    Vec tail;
    tail.reserve(size_ - at + count);
    tail.append(first, last);
    reserve(size_ + count);
    for (size_t i = at; i < size_; ++i) tail.emplace_back(std::move(data_[i]));
    destroy(data_ + at, size_ - at);
    size_ = at;
    relocate(data_ + at, tail.data_, tail.size_);
    size_ += tail.size_;
    tail.size_ = 0;
    return data_ + at;
  }
  T* insert(const T* pos, std::initializer_list<T> items) {
    return insert(pos, items.begin(), items.end());
  }
  T* insert(const T* pos, T value) {
    size_t at = static_cast<size_t>(pos - data_);
    if (at == size_) {
      emplace_back(std::move(value));
      return data_ + at;
    }
    reserve(size_ + 1);  // `value` is a copy of its own: growing cannot move it
    ::new (static_cast<void*>(data_ + size_)) T(std::move(data_[size_ - 1]));
    for (size_t i = size_ - 1; i > at; --i) data_[i] = std::move(data_[i - 1]);
    data_[at] = std::move(value);
    ++size_;
    return data_ + at;
  }

 private:
  static void destroy(T* p, size_t n) {
    if (!std::is_trivially_destructible<T>::value) {
      for (size_t i = 0; i < n; ++i) p[i].~T();
    }
  }
  static void relocate(void* to, void* from, size_t n) {
    T* t = static_cast<T*>(to);
    T* f = static_cast<T*>(from);
    for (size_t i = 0; i < n; ++i) {
      ::new (static_cast<void*>(t + i)) T(std::move(f[i]));
      f[i].~T();
    }
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace mishapkit
