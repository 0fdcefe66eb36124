// The expansion driver and the generators.
#pragma once

#include <string_view>

#include "ast.h"
#include "rust/diagnostics.h"
#include "rust/syntax.h"
#include "rust/tokens.h"

namespace mishapkit {

// Whether the compiler has `std::backtrace` (Rust 1.65 and newer). Without
// it, there is no `provide()` to write, and a backtrace field is refused.
enum class StdBacktrace : bool { kAvailable, kMissing };

// Never fails: a diagnostic becomes the fallback output.
TokenStream derive(const DeriveInput& input, SpanHost& host,
                   StdBacktrace backtrace = StdBacktrace::kAvailable);
Result<TokenStream> try_expand(const DeriveInput& input, SpanHost& host,
                               StdBacktrace backtrace = StdBacktrace::kAvailable);

TokenStream impl_struct(ast::Struct input, SpanHost& host);
TokenStream impl_enum(ast::Enum input, SpanHost& host);

// `T` of `...::Option<T>`, else nothing.
const Type* type_parameter_of_option(const Type& ty);
inline bool type_is_option(const Type& ty) { return type_parameter_of_option(ty) != nullptr; }
TokenStream unoptional_type(const Type& ty);
// `{a, b}`, `(_0, _1)` or `{}`: binds every field to a local.
TokenStream fields_pat(const Vec<ast::Field>& fields);
void append_fields_pat(TokenStream& out, const Vec<ast::Field>& fields);
// `{from: source, backtrace: ..::capture(),}`: the fields of the value a
// `From` conversion builds from `source_var`.
TokenStream from_initializer(const ast::Field& from, const ast::Field* backtrace,
                             const Token& source_var);
// `use ::mishapkit::__private21::AsDisplay as _;` when `needed`.
const TokenStream& use_as_display(bool needed);
// Appends the code that writes the message `d` to the local `formatter`.
void emit_message(const attr::Display& d, TokenStream& out,
                  std::string_view formatter = "__formatter");
// Appends `::core::fmt::<Trait>`.
void emit_trait_path(attr::Trait t, TokenStream& out);

}  // namespace mishapkit
