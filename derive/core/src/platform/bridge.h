// The byte encoding of tokens between the compiler bridge (Rust) and the
// core (the C boundary itself is in lib.h).
//
// Tokens cross as a byte buffer, one record per token, integers little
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
#pragma once

#include <cstddef>
#include <cstdint>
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

// Deep enough for any real type definition; bounds the core's recursion.
inline constexpr size_t kMaxNesting = 4096;
// The derive input as the bridge sent it: decoded at any depth (decoding is
// iterative), with the deepest nesting in `deepest`, so that input too deep
// for the core can still be reported spanning all of it.
std::optional<TokenStream> decode_input(const uint8_t* data, size_t len, std::string* error,
                                        size_t* deepest);

}  // namespace mishapkit
