// The byte encoding of tokens between the compiler bridge (Rust) and the
// core; the C boundary itself is in lib.h.
//
// Tokens cross it as a byte buffer of records, laid out below; their kinds,
// values and sizes come from wire.def, from which derive/build.rs also
// writes the bridge's `mod wire`. Spans are indices into the bridge's span
// table; 0 is the call site. The span operations the core needs are
// callbacks answered from that table.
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
// The kinds, values and sizes are defined once, in wire.def, for both sides.
#include "platform/wire.def"

namespace mishapkit::wire {
#define MISHAPKIT_WIRE_ENUMERATOR(name, value) name = value,
enum class Kind : uint8_t { MISHAPKIT_WIRE_KINDS(MISHAPKIT_WIRE_ENUMERATOR) };
enum class Delimiter : uint8_t { MISHAPKIT_WIRE_DELIMITERS(MISHAPKIT_WIRE_ENUMERATOR) };
enum class Spacing : uint8_t { MISHAPKIT_WIRE_SPACINGS(MISHAPKIT_WIRE_ENUMERATOR) };
#undef MISHAPKIT_WIRE_ENUMERATOR
#define MISHAPKIT_WIRE_CONSTANT(type, name, value) constexpr type name = value;
#define MISHAPKIT_WIRE_FLAG(name, value) MISHAPKIT_WIRE_CONSTANT(uint8_t, name, value)
#define MISHAPKIT_WIRE_SIZE(name, value) MISHAPKIT_WIRE_CONSTANT(size_t, name, value)
#define MISHAPKIT_WIRE_WORD(name, value) MISHAPKIT_WIRE_CONSTANT(uint32_t, name, value)
MISHAPKIT_WIRE_FLAGS(MISHAPKIT_WIRE_FLAG)
MISHAPKIT_WIRE_SIZES(MISHAPKIT_WIRE_SIZE)
MISHAPKIT_WIRE_WORDS(MISHAPKIT_WIRE_WORD)
#undef MISHAPKIT_WIRE_CONSTANT
#undef MISHAPKIT_WIRE_FLAG
#undef MISHAPKIT_WIRE_SIZE
#undef MISHAPKIT_WIRE_WORD

// The layouts above in bytes; the bridge asserts the same of its copy.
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
