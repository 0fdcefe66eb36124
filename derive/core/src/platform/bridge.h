// The byte encoding of tokens between the compiler bridge (Rust) and the
// core; the C boundary itself is in lib.h.
//
// Tokens cross it as a byte buffer of records, defined by `wire` below and
// mirrored value for value by `mod wire` in derive/src/lib.rs. Spans are
// indices into the bridge's span table; 0 is the call site. The span
// operations the core needs are callbacks answered from that table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/optional.h"
#include "platform/tokens.h"
#include "platform/vec.h"

// The records, integers little endian (u32: 4 bytes):
//   Ident   : kind, flags (kIdentRaw), span u32, len u32, bytes
//   Punct   : kind, char, spacing, span u32
//   Literal : kind, span u32, len u32, bytes (the literal's source text)
//   Open    : kind, delimiter, whole span u32, open span u32, close span u32
//   Close   : kind
// and, in the core's output only, four that spare the bridge building tokens
// one at a time through the compiler:
//   Text    : kind, len u32, bytes: whole token trees that all carry the
//             call site's span, as source text that the compiler's lexer
//             turns back into exactly these tokens, spacing included
//   Copy    : kind, leaf u32: the input's leaf of that ordinal (leaves
//             counted in input order, groups not counted), unchanged: same
//             kind, text, spacing and span
//   Kept    : as Text, and an Again record later repeats its tokens
//   Again   : kind, text u32: the tokens of the Kept record of that ordinal
//             (Text and Kept records counted together, in buffer order)
// The values are the format, not the core's own enums, which may change.
namespace mishapkit::wire {
enum class Kind : uint8_t {
  Ident = 0x00,
  Punct = 0x01,
  Literal = 0x02,
  Open = 0x03,
  Close = 0x04,
  Text = 0x05,
  Copy = 0x06,
  Kept = 0x07,
  Again = 0x08,
};
enum class Delimiter : uint8_t { Parenthesis = 0x00, Brace = 0x01, Bracket = 0x02, None = 0x03 };
enum class Spacing : uint8_t { Alone = 0x00, Joint = 0x01 };
constexpr uint8_t kIdentRaw = 0x01;  // bit of an Ident's flags
// Record sizes; for Ident, Literal, Text and Kept, the size before the bytes.
constexpr size_t kIdentHead = 10, kPunctSize = 7, kLiteralHead = 9, kOpenSize = 14, kCloseSize = 1,
                 kTextHead = 5, kCopySize = 5, kAgainSize = 5;
// What the join callback answers when the compiler cannot join.
constexpr uint32_t kNoSpan = 0xffffffff;
// The `options` bits of mishapkit_derive_error (MISHAPKIT_PLAIN_OUTPUT,
// MISHAPKIT_NO_STD_BACKTRACE).
constexpr uint32_t kPlainOutput = 0x01;
constexpr uint32_t kNoStdBacktrace = 0x02;

static_assert(kNoSpan == UINT32_MAX && kPlainOutput == 0x01 && kNoStdBacktrace == 0x02);
static_assert(sizeof(Kind) == 1 && sizeof(Delimiter) == 1 && sizeof(Spacing) == 1);
static_assert(kIdentHead == 1 + 1 + 4 + 4 && kPunctSize == 1 + 1 + 1 + 4 &&
              kLiteralHead == 1 + 4 + 4 && kOpenSize == 1 + 1 + 3 * 4 && kCloseSize == 1 &&
              kTextHead == 1 + 4 && kCopySize == 1 + 4 && kAgainSize == 1 + 4);
}  // namespace mishapkit::wire

namespace mishapkit {

// Buffer encoding, exposed for tests and fuzzing.
Vec<uint8_t> encode_tokens(const TokenStream& ts);
// The encoding of `out`, the expansion of `in`, with Text, Copy, Kept and
// Again records.
Vec<uint8_t> encode_output(const TokenStream& out, const TokenStream& in);
// Its inverse, for tests and fuzzing: Text and Kept lexed again with the
// call-site span, Again as the Kept record it names, Copy taken from `in`;
// nothing when the buffer is malformed. The texts are copied into `texts`.
Optional<TokenStream> decode_output(const uint8_t* data, size_t len, const TokenStream& in,
                                    std::string* error, TextArena& texts);
// Nothing when the buffer is malformed (truncated, unbalanced groups, bad
// kinds) or nests groups deeper than the core reads; `error` says why. The
// texts are copied into `texts`.
Optional<TokenStream> decode_tokens(const uint8_t* data, size_t len, std::string* error,
                                    TextArena& texts);

// Deep enough for any real type definition; bounds the core's recursion.
inline constexpr size_t kMaxNesting = 4096;
// The derive input as the bridge sent it: decoded at any depth (decoding is
// iterative), with the deepest nesting in `deepest`, so that input too deep
// for the core can still be reported spanning all of it. The tokens' texts
// view `data`, which must outlive them (the bridge's input buffer outlives
// the call).
Optional<TokenStream> decode_input(const uint8_t* data, size_t len, std::string* error,
                                   size_t* deepest);

#ifdef MISHAPKIT_CHECK_BRIDGE
// For mishapkit_describe: `ts` in the words it documents, the spans of an
// input's groups (`input`) including their open and close spans.
std::string describe_tokens(const TokenStream& ts, bool input);
#endif

}  // namespace mishapkit
