// Finds where one Rust expression ends without parsing it.
//
// A table-driven state machine walks the tokens of a format argument's value
// just well enough to find its end: the comma that follows it, or the end of
// the tokens. It builds nothing; what the expression means is left to the
// compiler, which sees the generated formatting call.
#pragma once

#include "rust/diagnostics.h"

namespace mishapkit {

class Cursor;

// Moves `input` past one expression, leaving it at the end or before the
// `,` after the value. Fails with "unsupported expression" at the next
// token (or the parser's wording for an unexpected end) where no shape of
// expression fits, and with the parser's own diagnostic where a path, type
// or turbofish inside cannot be read; `input` is then left wherever the scan
// stopped.
Status scan_expr(Cursor& input);

}  // namespace mishapkit
