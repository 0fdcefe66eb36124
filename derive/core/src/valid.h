// The combinations of attributes the generators cannot honour, refused with
// one diagnostic: the first rule that fails in source order.
#pragma once

#include "ast.h"
#include "platform/diagnostics.h"

namespace mishapkit {

Status validate(const ast::Input& input);
// For a compiler without `std::backtrace`: the first backtrace field, of the
// struct or of the first variant that has one, refused at its `#[backtrace]`
// attribute, else at its type.
Status refuse_backtrace_fields(const ast::Input& input);
bool contains_non_static_lifetime(const Type& ty);

}  // namespace mishapkit
