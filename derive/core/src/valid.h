// The combinations of attributes the generators cannot honour, refused with
// one diagnostic: the first rule that fails in source order.
#pragma once

#include "ast.h"
#include "rust/diagnostics.h"

namespace mishapkit {

Status validate(const ast::Input& input);
bool contains_non_static_lifetime(const Type& ty);

}  // namespace mishapkit
