// Token streams as text for people: the expansion tool, golden files, tests
// and fuzzers. The derive itself never needs them.
#pragma once

#include <string>

#include "rust/tokens.h"

namespace mishapkit {

// A readable multi-line rendering for the expansion tool and golden files:
// the joining of to_string, with line breaks after `;`, after an attribute
// and around brace contents (indented by four; a closing brace ends its
// line unless `,` `;` `)` `.` `?` or `else` follows), all outside
// parentheses and brackets. Deterministic; no attempt at formatter output.
// With `rust_spacing`, tokens are spaced as Rust is usually written
// (rust_spacing.h) instead of one space between any two.
std::string to_source(const TokenStream& ts, bool rust_spacing = false);

// One line per token, for tests and the expansion tool, indented two spaces
// per group depth: `Ident r#x @3`, `Punct : Joint @4`, `Literal "a" @5`,
// `Open Brace @6 open@7 close@8` (whole, open and close spans), `Close Brace @6`.
std::string dump(const TokenStream& ts);

}  // namespace mishapkit
