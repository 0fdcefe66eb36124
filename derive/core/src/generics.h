// Which field types mention a type parameter, and the where-clause bounds
// inferred for generic types.
#pragma once

#include <string>
#include "containers/vec.h"

#include "rust/syntax.h"
#include "rust/tokens.h"

namespace mishapkit {

class ParamsInScope {
 public:
  explicit ParamsInScope(const Generics& generics);
  // True when `ty` mentions one of the type parameters (paths only: a
  // reference, tuple, array or trait object is not entered).
  bool intersects(const Type& ty) const;

 private:
  Vec<std::string> param_names_;
};

// (type, bound) pairs collected while an implementation is generated, kept
// in order of first insertion and deduplicated by their textual form.
class InferredBounds {
 public:
  void insert(const TokenStream& ty, const TokenStream& bound);

  // The input's where clause with one predicate appended per recorded type;
  // nothing when there are no predicates at all.
  TokenStream augment_where_clause(const Generics& generics) const;

 private:
  // Looked up by scanning: an implementation has a few bounded types with a
  // few bounds each.
  struct Entry {
    std::string type;       // the type's text
    Vec<std::string> seen;  // the bounds' texts
    TokenStream bounds;     // separated by `+`
  };
  Vec<TokenStream> type_order_;
  Vec<Entry> bound_table_;  // parallel to type_order_
};

}  // namespace mishapkit
