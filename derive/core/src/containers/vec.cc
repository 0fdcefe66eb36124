// `Vec`'s growth, written once for every element type.
#include "containers/vec.h"

#include <cstring>

namespace mishapkit {
namespace vec_detail {

void* grow(void* data, size_t size, size_t* capacity, size_t need, size_t elem, Relocate relocate) {
  // Records start with room for one: most of their arrays hold one (an
  // attribute, a path segment), and an enum of many variants holds many such
  // arrays. Small elements (tokens, indices) start with four.
  size_t first = elem <= 32 ? 4 : 1;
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
