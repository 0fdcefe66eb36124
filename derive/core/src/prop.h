// Which field plays which role: source, `From` and backtrace.
#pragma once

#include "containers/vec.h"

#include "ast.h"
#include "rust/syntax.h"

namespace mishapkit {

// The result points into `fields`, so it lasts only as long as that vector's elements; null when
// no field qualifies.
const ast::Field* from_field(const Vec<ast::Field>& fields);
const ast::Field* source_field(const Vec<ast::Field>& fields);
const ast::Field* backtrace_field(const Vec<ast::Field>& fields);
// The backtrace field unless it is the `From` field itself.
const ast::Field* distinct_backtrace_field(const Vec<ast::Field>& fields);

// Given the vector itself, overload resolution prefers the non-template version, so this never
// calls itself.
template <class T>
const ast::Field* from_field(const T& s) {
  return from_field(s.fields);
}
template <class T>
const ast::Field* source_field(const T& s) {
  return source_field(s.fields);
}
template <class T>
const ast::Field* backtrace_field(const T& s) {
  return backtrace_field(s.fields);
}
template <class T>
const ast::Field* distinct_backtrace_field(const T& s) {
  return distinct_backtrace_field(s.fields);
}

Span source_span(const ast::Field& f);
// Judges by the last path segment: `a::Backtrace` and `Backtrace<>` pass, `Backtrace<T>` does not.
bool type_is_backtrace(const Type& ty);
inline bool is_backtrace(const ast::Field& f) { return type_is_backtrace(*f.ty); }

// One transparent variant is enough, even if none of its fields is a source.
bool has_source(const ast::Enum& e);
bool has_backtrace(const ast::Enum& e);
bool has_display(const ast::Enum& e);

}  // namespace mishapkit
