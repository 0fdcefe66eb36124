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
// The core's output may also hold two records that spare the bridge building
// tokens one at a time through the compiler:
//   Text    : 5, len u32, bytes: whole token trees that all carry the call
//             site's span, as source text that the compiler's lexer turns
//             back into exactly these tokens, spacing included
//   Copy    : 6, leaf u32: the input's leaf of that ordinal (leaves counted
//             in input order, groups not counted), unchanged: same kind,
//             text, spacing and span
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

// `options` of mishapkit_derive_error: only the plain records, no Text or
// Copy (the bridge's self-check builds both and compares).
enum : uint32_t { MISHAPKIT_PLAIN_OUTPUT = 1 };

// Expands one derive input. Always succeeds in producing an output buffer
// unless memory runs out (returns nonzero, *out untouched). The buffer is
// released with mishapkit_free.
int mishapkit_derive_error(const uint8_t* input, size_t len, const MishapkitSpanOps* ops,
                           uint32_t options, uint8_t** out, size_t* out_len);
void mishapkit_free(uint8_t* buffer, size_t len);

}  // extern "C"

#include <optional>
#include <string>
#include <vector>

#include "platform/tokens.h"

namespace mishapkit {

// Buffer encoding, exposed for tests and fuzzing.
std::vector<uint8_t> encode_tokens(const TokenStream& ts);
// The encoding of `out`, the expansion of `in`, with Text and Copy records.
std::vector<uint8_t> encode_output(const TokenStream& out, const TokenStream& in);
// Its inverse, for tests and fuzzing: Text lexed again with the call-site
// span, Copy taken from `in`; nothing when the buffer is malformed.
std::optional<TokenStream> decode_output(const uint8_t* data, size_t len, const TokenStream& in,
                                         std::string* error);
// Nothing when the buffer is malformed (truncated, unbalanced groups, bad
// kinds) or nests groups deeper than the core reads; `error` says why.
std::optional<TokenStream> decode_tokens(const uint8_t* data, size_t len, std::string* error);

}  // namespace mishapkit
