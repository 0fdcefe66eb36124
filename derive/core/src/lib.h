// The derive entry: the C boundary the compiler bridge calls, and the
// expansion behind it.
//
// Nothing may unwind across the boundary: every failure inside the core,
// including an exception or a malformed buffer, becomes a compile error that
// names the internal error. The buffers' encoding is in wire/bridge.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "private_module.h"  // re-exported: kPrivateModule, private_token
#include "rust/tokens.h"

extern "C" {

struct MishapkitSpanOps {
  void* ctx;
  // A span at `location` that resolves names as `resolution` does.
  uint32_t (*resolved_at)(void* ctx, uint32_t location, uint32_t resolution);
  // A span covering both, or mishapkit::wire::kNoSpan where the compiler
  // cannot join.
  uint32_t (*join)(void* ctx, uint32_t first, uint32_t last);
};

// `options` of mishapkit_derive_error: only the plain records, no Text or
// Copy (the bridge's self-check builds both and compares); the compiler has
// no `std::backtrace` (before Rust 1.65), so a backtrace field is refused.
enum : uint32_t { MISHAPKIT_PLAIN_OUTPUT = 1, MISHAPKIT_NO_STD_BACKTRACE = 2 };

// Expands one derive input. Always succeeds in producing an output buffer
// unless memory runs out (returns nonzero, *out untouched). The buffer is
// released with mishapkit_free.
int mishapkit_derive_error(const uint8_t* input, size_t len, const MishapkitSpanOps* ops,
                           uint32_t options, uint8_t** out, size_t* out_len);
void mishapkit_free(uint8_t* buffer, size_t len);

#ifdef MISHAPKIT_CHECK_BRIDGE
// Only in the bridge's self-check (`--cfg mishapkit_check_bridge`): the
// tokens the core reads from `input` (`which` 0) or the expansion it
// encodes for it (any other `which`, read as the `options` the expansion was
// made with), in words that do not depend on the encoding,
// for the bridge to compare with its own tokens. The first line lists the
// spans (a group's whole, open and close span for the input, its whole
// span for the expansion), then one line per token: `ident NAME` (`r#` for
// a raw one), `punct CHAR alone|joint`, `literal TEXT`,
// `open paren|brace|bracket|none`, `close`. Released with mishapkit_free.
int mishapkit_describe(const uint8_t* input, size_t len, const MishapkitSpanOps* ops,
                       uint32_t which, uint8_t** out, size_t* out_len);
#endif

}  // extern "C"

namespace mishapkit {

// Parses the derive input and expands it; a parse failure yields only the
// parser's compile error.
TokenStream derive_error(const TokenStream& input, SpanHost& host);
// The same expansion as the bridge encodes it: the templates' text runs
// are still `Run` tokens (see TextRun).
TokenStream derive_error_with_runs(const TokenStream& input, SpanHost& host);

}  // namespace mishapkit
