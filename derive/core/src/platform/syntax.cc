/*
 * Answers small yes-or-no questions about parsed attributes and generics by inspecting their
 * parts, without changing them.
 */
#include "platform/syntax.h"

#include <algorithm>

namespace mishapkit {

// `from` can match, while `::from`, `a::from` and `from<T>` cannot; the size test also keeps
// front() off an empty path.
bool Attribute::path_is(std::string_view name) const {
  if (path.leading_colon || path.segments.size() != 1) return false;
  const PathSegment& seg = path.segments.front();
  if (seg.arguments.kind != PathArguments::Kind::None) return false;
  return (*path.tokens.stream)[seg.ident].is_ident(name);
}

bool Generics::has_type_param() const {
  return std::any_of(params.begin(), params.end(),
                     [](const GenericParam& p) { return p.kind == GenericParam::Kind::Type; });
}

bool Generics::has_lifetime_param() const {
  return std::any_of(params.begin(), params.end(),
                     [](const GenericParam& p) { return p.kind == GenericParam::Kind::Lifetime; });
}

}  // namespace mishapkit
