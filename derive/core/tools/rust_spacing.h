// Where Rust code, as people write it, puts no space between two tokens:
// `impl<E> ::a::B for C<'a>`, `f(&self, x: u8)`, `#[attr]`, `write!(f, "x")?;`.
// Only ever removes a space where the text still lexes to the same tokens.
#pragma once

#include <cstdint>

#include "containers/vec.h"
#include "rust/tokens.h"

namespace mishapkit {

class RustSpacing {
 public:
  // Whether token `i` follows the token before it without a space. Call it
  // for every token of `ts` in order: it tracks which `<` open generics.
  bool tight_before(const TokenStream& ts, uint32_t i);

 private:
  enum Angle : uint8_t { kGroup, kGenerics, kBinder };
  Vec<Angle> angles_;        // open generics, with a kGroup mark per open group
  int64_t prev_ = -1;        // the last token with text (invisible groups have none)
  bool prev_unary_ = false;  // it was a prefix operator: `&x`, `*self`, `-1`, `!done`
  bool prev_bang_ = false;   // it was a macro's `!`
  bool prev_angle_open_ = false;
  bool prev_angle_close_ = false;
  bool prev_binder_close_ = false;  // it closed `impl<..>` or `for<..>`
};

}  // namespace mishapkit
