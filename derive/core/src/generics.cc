#include "generics.h"

#include "platform/printer.h"

namespace mishapkit {

namespace {

void crawl(const std::set<std::string>& names, const Type& ty, bool& found) {
  if (ty.kind != TypeKind::Path) return;
  const TokenStream& ts = *ty.tokens.stream;
  if (!ty.qself.empty()) {
    crawl(names, ty.qself.front(), found);
  } else {
    const PathSegment& first = ty.path.segments.front();
    if (first.arguments.kind == PathArguments::Kind::None &&
        names.count(ts[first.ident].text) != 0) {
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
    if (p.kind == GenericParam::Kind::Type) param_names_.insert((*p.tokens.stream)[p.ident].text);
  }
}

bool ParamsInScope::intersects(const Type& ty) const {
  bool found = false;
  crawl(param_names_, ty, found);
  return found;
}

void InferredBounds::insert(const TokenStream& ty, const TokenStream& bound) {
  auto [it, inserted] = bound_table_.try_emplace(to_string(ty));
  if (inserted) type_order_.push_back(ty);
  Entry& entry = it->second;
  // The first insertion's tokens (and so its spans) are the ones kept.
  if (!entry.seen.insert(to_string(bound)).second) return;
  if (!entry.bounds.empty()) entry.bounds.push(make_punct('+', Spacing::Alone, Span::call_site()));
  entry.bounds.append(bound);
}

void InferredBounds::insert(const TokenStream& ty, attr::Trait bound) {
  TokenStream path;
  attr::emit(bound, path);
  insert(ty, path);
}

TokenStream InferredBounds::augment_where_clause(const Generics& generics) const {
  TokenStream out;
  // Printed as written, trailing comma included; nothing for a bare `where`.
  print_where_clause(generics, out);
  if (type_order_.empty()) return out;
  if (out.empty()) {
    // A bare `where` keeps its own token; a missing one is made here.
    const std::optional<WhereClause>& wc = generics.where_clause;
    out.push(wc ? (*wc->tokens.stream)[wc->where_token] : make_ident("where", Span::call_site()));
  }
  for (const TokenStream& ty : type_order_) {
    const Token& last = out.tokens.back();
    if (!last.is_ident("where") && !last.is_punct(',')) {
      out.push(make_punct(',', Spacing::Alone, Span::call_site()));
    }
    out.append(ty);
    out.push(make_punct(':', Spacing::Alone, Span::call_site()));
    out.append(bound_table_.at(to_string(ty)).bounds);
  }
  return out;
}

}  // namespace mishapkit
