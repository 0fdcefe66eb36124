// The C boundary between the compiler bridge (Rust) and the core.
//
// Tokens cross it as a byte buffer, one record per token, integers little
// endian:
//   Ident   : 0, flags (bit 0: raw), span u32, len u32, bytes
//   Punct   : 1, char, spacing (0 alone, 1 joint), span u32
//   Literal : 2, span u32, len u32, bytes (the literal's source text)
//   Open    : 3, delimiter (0 paren, 1 brace, 2 bracket, 3 none),
//             whole span u32, open span u32, close span u32
//   Close   : 4
// Spans are indices into the bridge's span table; 0 is the call site. The
// span operations the core needs are callbacks answered from that table.
//
// Nothing may unwind across this boundary: every failure inside the core,
// including an exception or a malformed buffer, becomes a compile error that
// names the internal error.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct MishapkitSpanOps {
  void* ctx;
  // A span at `location` that resolves names as `resolution` does.
  uint32_t (*resolved_at)(void* ctx, uint32_t location, uint32_t resolution);
  // A span covering both, or UINT32_MAX where the compiler cannot join.
  uint32_t (*join)(void* ctx, uint32_t first, uint32_t last);
};

// Expands one derive input. Always succeeds in producing an output buffer
// unless memory runs out (returns nonzero, *out untouched). The buffer is
// released with mishapkit_free.
int mishapkit_derive_error(const uint8_t* input, size_t len, const MishapkitSpanOps* ops,
                           uint8_t** out, size_t* out_len);
void mishapkit_free(uint8_t* buffer, size_t len);

}  // extern "C"

#include <optional>
#include <string>
#include <vector>

#include "platform/tokens.h"

namespace mishapkit {

// Buffer encoding, exposed for tests and fuzzing.
std::vector<uint8_t> encode_tokens(const TokenStream& ts);
// Nothing when the buffer is malformed (truncated, unbalanced groups, bad
// kinds) or nests groups deeper than the core reads; `error` says why.
std::optional<TokenStream> decode_tokens(const uint8_t* data, size_t len, std::string* error);

}  // namespace mishapkit
