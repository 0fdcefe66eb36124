// The output of a failed expansion: the compile error, then placeholder
// implementations so the rest of the user's crate still type-checks.
#pragma once

#include "rust/diagnostics.h"
#include "rust/syntax.h"
#include "rust/tokens.h"

namespace mishapkit {
namespace fallback {

TokenStream expand(const DeriveInput& input, Diagnostic error, SpanHost& host);

}  // namespace fallback
}  // namespace mishapkit
