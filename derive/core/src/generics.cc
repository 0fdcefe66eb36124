// Type parameters in scope, which field types mention them, and the bounds inferred.
#include "generics.h"

#include "rust/printer.h"

namespace mishapkit {

namespace {

bool contains(const Vec<std::string>& names, std::string_view name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}

void crawl(const Vec<std::string>& names, const Type& written, bool& found) {
  const Type& ty = ungrouped(written);
  if (ty.kind != TypeKind::Path) return;
  const TokenStream& ts = *ty.tokens.stream;
  if (!ty.qself.empty()) {
    crawl(names, ty.qself.front(), found);
  } else {
    const PathSegment& first = ty.path.segments.front();
    if (first.arguments.kind == PathArguments::Kind::None &&
        contains(names, ts[first.ident].text())) {
      found = true;
    }
  }
  // Keep walking after a hit: the answer is whether any part mentions one.
  for (const PathSegment& seg : ty.path.segments) {
    if (seg.arguments.kind != PathArguments::Kind::AngleBracketed) continue;
    for (const GenericArgument& arg : seg.arguments.args) {
      if (arg.kind == GenericArgument::Kind::Type) crawl(names, arg.type.front(), found);
    }
  }
}

}  // namespace

ParamsInScope::ParamsInScope(const Generics& generics) {
  for (const GenericParam& p : generics.params) {
    std::string_view name = (*p.tokens.stream)[p.ident].text();
    if (p.kind == GenericParam::Kind::Type && !contains(param_names_, name)) {
      param_names_.push_back(std::string(name));
    }
  }
}

bool ParamsInScope::intersects(const Type& ty) const {
  // Most types have no type parameters to find.
  if (param_names_.empty()) return false;
  bool found = false;
  crawl(param_names_, ty, found);
  return found;
}

void InferredBounds::insert(const TokenStream& ty, const TokenStream& bound) {
  std::string type = to_string(ty);
  size_t at = 0;
  while (at < bound_table_.size() && bound_table_[at].type != type) ++at;
  // Both vectors grow together, since augment_where_clause pairs them by index.
  if (at == bound_table_.size()) {
    type_order_.push_back(ty);
    bound_table_.push_back(Entry{std::move(type), {}, {}});
  }
  Entry& entry = bound_table_[at];
  // The first insertion's tokens (and so its spans) are the ones kept.
  std::string text = to_string(bound);
  if (contains(entry.seen, text)) return;
  entry.seen.push_back(std::move(text));
  // Inserting Debug, Display and Debug again for `T` leaves `Debug + Display`.
  if (!entry.bounds.empty()) entry.bounds.push(make_punct('+', Spacing::Alone, Span::call_site()));
  entry.bounds.append(bound);
}

TokenStream InferredBounds::augment_where_clause(const Generics& generics) const {
  TokenStream out;
  // Printed as written, trailing comma included; nothing for a bare `where`.
  print_where_clause(generics, out);
  if (type_order_.empty()) return out;
  if (out.empty()) {
    // A bare `where` keeps its own token; a missing one is made here.
    const Optional<WhereClause>& wc = generics.where_clause;
    out.push(wc ? (*wc->tokens.stream)[wc->where_token] : make_ident("where", Span::call_site()));
  }
  for (size_t i = 0; i < type_order_.size(); ++i) {
    const TokenStream& ty = type_order_[i];
    const Token& last = out.last_token();
    if (!last.is_ident("where") && !last.is_punct(',')) {
      out.push(make_punct(',', Spacing::Alone, Span::call_site()));
    }
    out.append(ty);
    out.push(make_punct(':', Spacing::Alone, Span::call_site()));
    out.append(bound_table_[i].bounds);
  }
  return out;
}

}  // namespace mishapkit
