// `Vec`'s growth, written once for every element type.
#include "containers/vec.h"

#include <cstring>

namespace mishapkit {
namespace vec_detail {

void* grow(void* data, size_t size, size_t* capacity, size_t need, size_t elem, Relocate relocate) {
  // Small elements (tokens, indices) start with room for four, path segments
  // and other small records with two: a path of two segments then grows no
  // more. Larger records (an attribute, a field) start with one: most of
  // their arrays hold one, and an enum of many variants holds many such
  // arrays.
  size_t first = elem <= 32 ? 4 : elem <= 64 ? 2 : 1;
  size_t target = *capacity == 0 ? first : 2 * *capacity;
  if (target < need) target = need;
  if (target > static_cast<size_t>(-1) / elem) throw std::bad_alloc();
  size_t bytes = target * elem;
  void* fresh = ::operator new(bytes);
  if (size != 0) {
    if (relocate == nullptr) {
      std::memcpy(fresh, data, size * elem);
    } else {
      relocate(fresh, data, size);
    }
  }
  ::operator delete(data);
  *capacity = target;
  return fresh;
}

void zero(void* p, size_t bytes) {
  if (bytes != 0) std::memset(p, 0, bytes);
}

void copy(void* to, const void* from, size_t bytes) {
  if (bytes != 0) std::memcpy(to, from, bytes);
}

}  // namespace vec_detail
}  // namespace mishapkit
