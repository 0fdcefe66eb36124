// Field roles: which field is the source, the `From` field and the backtrace.
#include "prop.h"

#include <cstring>

namespace mishapkit {

const ast::Field* from_field(const Vec<ast::Field>& fields) {
  for (const ast::Field& f : fields) {
    if (f.attrs.from) return &f;
  }
  return nullptr;
}

const ast::Field* source_field(const Vec<ast::Field>& fields) {
  // Either marker wins over the name, whichever field it is on.
  for (const ast::Field& f : fields) {
    if (f.attrs.from || f.attrs.source) return &f;
  }
  // Text as written: `r#source` opts out of being the source by name.
  for (const ast::Field& f : fields) {
    if (f.member.written_as("source")) return &f;
  }
  return nullptr;
}

const ast::Field* backtrace_field(const Vec<ast::Field>& fields) {
  for (const ast::Field& f : fields) {
    if (f.attrs.backtrace) return &f;
  }
  for (const ast::Field& f : fields) {
    if (is_backtrace(f)) return &f;
  }
  return nullptr;
}

const ast::Field* distinct_backtrace_field(const Vec<ast::Field>& fields) {
  const ast::Field* backtrace = backtrace_field(fields);
  if (!backtrace) return nullptr;
  // Only the From field is excluded: the From conversion captures the
  // backtrace itself, while a `#[source]` backtrace is still provided.
  const ast::Field* from = from_field(fields);
  if (from && from->member == backtrace->member) return nullptr;
  return backtrace;
}

Span source_span(const ast::Field& f) {
  if (f.attrs.source) return f.attrs.source->span;
  if (f.attrs.from) return f.attrs.from->span;
  return f.member.span();
}

bool type_is_backtrace(const Type& written) {
  const Type& ty = ungrouped(written);
  if (ty.kind != TypeKind::Path) return false;
  const PathSegment& last = ty.path.segments.back();
  const Token& ident = (*ty.tokens.stream)[last.ident];
  // By its bytes: every field's type is asked this, several times over.
  if (ident.raw || ident.text_size() != 9 || std::memcmp(ident.text_data(), "Backtrace", 9) != 0) {
    return false;
  }
  switch (last.arguments.kind) {
    case PathArguments::Kind::None:
      return true;
    case PathArguments::Kind::AngleBracketed:
      return last.arguments.args.empty();
    case PathArguments::Kind::Parenthesized:
      break;
  }
  return false;
}

bool has_source(const ast::Enum& e) {
  for (const ast::Variant& v : e.variants) {
    if (source_field(v) || v.attrs.transparent) return true;
  }
  return false;
}

bool has_backtrace(const ast::Enum& e) {
  for (const ast::Variant& v : e.variants) {
    if (backtrace_field(v)) return true;
  }
  return false;
}

bool has_display(const ast::Enum& e) {
  if (e.attrs.display || e.attrs.transparent || e.attrs.fmt) return true;
  bool all_transparent = true;
  for (const ast::Variant& v : e.variants) {
    if (v.attrs.display || v.attrs.fmt) return true;
    if (!v.attrs.transparent) all_transparent = false;
  }
  // Vacuously true without variants: the empty match still needs a Display.
  return all_transparent;
}

}  // namespace mishapkit
