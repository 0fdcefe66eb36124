// The core's optional value.
//
// Each `std::optional<T>` instantiates a tower of constrained constructors,
// assignment bases and traits, about three times the compile time of this
// record for every element type, and the core holds some twenty of them.
// The subset the core uses: empty, a value, `nullopt`, access unchecked
// (as `*` on the standard one). Trivially copyable values keep their
// holder trivially copyable.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "containers/always_inline.h"

namespace mishapkit {

struct Nullopt {
  explicit constexpr Nullopt(int) {}
};
inline constexpr Nullopt nullopt{0};

namespace optional_detail {

// The value and whether it is there; copies and destruction written out
// only where the value's own are not trivial.
template <class T, bool = std::is_trivially_copyable<T>::value>
struct Storage {
  Storage() : none_() {}
  Storage(const Storage& other) : none_() {
    if (other.has_) put(other.value_);
  }
  Storage(Storage&& other) noexcept : none_() {
    if (other.has_) put(std::move(other.value_));
  }
  Storage& operator=(const Storage& other) {
    if (this != &other) {
      Storage copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Storage& operator=(Storage&& other) noexcept {
    if (this != &other) {
      clear();
      if (other.has_) put(std::move(other.value_));
    }
    return *this;
  }
  ~Storage() {
    if (has_) value_.~T();
  }

  template <class... Args>
  void put(Args&&... args) {
    ::new (static_cast<void*>(&value_)) T(std::forward<Args>(args)...);
    has_ = true;
  }
  void clear() {
    if (has_) value_.~T();
    has_ = false;
  }

  union {
    char none_;
    T value_;
  };
  bool has_ = false;
};

template <class T>
struct Storage<T, true> {
  Storage() : none_() {}

  template <class... Args>
  void put(Args&&... args) {
    ::new (static_cast<void*>(&value_)) T(std::forward<Args>(args)...);
    has_ = true;
  }
  void clear() { has_ = false; }

  union {
    char none_;
    T value_;
  };
  bool has_ = false;
};

}  // namespace optional_detail

template <class T>
class Optional : optional_detail::Storage<T> {
 public:
  Optional() = default;
  Optional(Nullopt) {}                                  // NOLINT: implicit by design
  Optional(const T& value) { this->put(value); }        // NOLINT
  Optional(T&& value) { this->put(std::move(value)); }  // NOLINT

  Optional& operator=(Nullopt) {
    this->clear();
    return *this;
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    this->clear();
    this->put(std::forward<Args>(args)...);
    return this->value_;
  }
  void reset() { this->clear(); }

  // Always inlined, as Vec's accessors are (vec.h): the model and the
  // generators test and read their optional attributes for every field.
  MISHAPKIT_ALWAYS_INLINE bool has_value() const { return this->has_; }
  MISHAPKIT_ALWAYS_INLINE explicit operator bool() const { return this->has_; }
  MISHAPKIT_ALWAYS_INLINE T& operator*() & { return this->value_; }
  MISHAPKIT_ALWAYS_INLINE const T& operator*() const& { return this->value_; }
  T&& operator*() && { return std::move(this->value_); }
  MISHAPKIT_ALWAYS_INLINE T* operator->() { return &this->value_; }
  MISHAPKIT_ALWAYS_INLINE const T* operator->() const { return &this->value_; }

  friend bool operator==(const Optional& a, const Optional& b) {
    if (a.has_ != b.has_) return false;
    return !a.has_ || a.value_ == b.value_;
  }
  friend bool operator!=(const Optional& a, const Optional& b) { return !(a == b); }
  friend bool operator==(const Optional& a, Nullopt) { return !a.has_; }
  friend bool operator!=(const Optional& a, Nullopt) { return a.has_; }
  template <class U>
  friend bool operator==(const Optional& a, const U& b) {
    return a.has_ && a.value_ == b;
  }
  template <class U>
  friend bool operator!=(const Optional& a, const U& b) {
    return !(a == b);
  }
};

}  // namespace mishapkit
