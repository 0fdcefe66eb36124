// The syntax records' out-of-line moves and destructors, and what attributes and generics say.
#include "rust/syntax.h"

namespace mishapkit {

// Moves go member by member: vectors and strings are handed over, while `kind`, flags and token
// ranges are plain copies. A moved-from record therefore keeps its `kind` though its vectors may
// be empty, so assign to it before reading it again.
GenericArgument::GenericArgument(GenericArgument&&) noexcept = default;
GenericArgument& GenericArgument::operator=(GenericArgument&&) noexcept = default;
GenericArgument::~GenericArgument() = default;

PathArguments::PathArguments(PathArguments&&) noexcept = default;
PathArguments& PathArguments::operator=(PathArguments&&) noexcept = default;
PathArguments::~PathArguments() = default;

PathSegment::PathSegment(PathSegment&&) noexcept = default;
PathSegment& PathSegment::operator=(PathSegment&&) noexcept = default;
PathSegment::~PathSegment() = default;

Path::Path(Path&&) noexcept = default;
Path& Path::operator=(Path&&) noexcept = default;
Path::~Path() = default;

Type::Type(Type&&) noexcept = default;
Type& Type::operator=(Type&&) noexcept = default;
// Destruction recurses through `qself`, `path` and `elems`: for `A<B<C>>` it goes from type to
// path, segment, arguments, argument and the next type, so stack depth follows the nesting of the
// input.
Type::~Type() = default;

ExprPath::ExprPath(ExprPath&&) noexcept = default;
ExprPath& ExprPath::operator=(ExprPath&&) noexcept = default;
ExprPath::~ExprPath() = default;

Attribute::Attribute(Attribute&&) noexcept = default;
Attribute& Attribute::operator=(Attribute&&) noexcept = default;
Attribute::~Attribute() = default;

GenericParam::GenericParam(GenericParam&&) noexcept = default;
GenericParam& GenericParam::operator=(GenericParam&&) noexcept = default;
GenericParam::~GenericParam() = default;

WhereClause::WhereClause(WhereClause&&) noexcept = default;
WhereClause& WhereClause::operator=(WhereClause&&) noexcept = default;
WhereClause::~WhereClause() = default;

Generics::Generics(Generics&&) noexcept = default;
Generics& Generics::operator=(Generics&&) noexcept = default;
Generics::~Generics() = default;

FieldDecl::FieldDecl(FieldDecl&&) noexcept = default;
FieldDecl& FieldDecl::operator=(FieldDecl&&) noexcept = default;
FieldDecl::~FieldDecl() = default;

Fields::Fields(Fields&&) noexcept = default;
Fields& Fields::operator=(Fields&&) noexcept = default;
Fields::~Fields() = default;

Variant::Variant(Variant&&) noexcept = default;
Variant& Variant::operator=(Variant&&) noexcept = default;
Variant::~Variant() = default;

// Nodes refer to tokens by stream pointer and index, not to each other by address, so a moved tree
// needs no fix-up as long as the stream stays where it is.
DeriveInput::DeriveInput(DeriveInput&&) noexcept = default;
DeriveInput& DeriveInput::operator=(DeriveInput&&) noexcept = default;
DeriveInput::~DeriveInput() = default;

bool Attribute::path_is(std::string_view name) const {
  // Turns away `::name` and `a::name`; the size test also covers a default-constructed path, whose
  // `segments` is empty and whose stream is null.
  if (path.leading_colon || path.segments.size() != 1) return false;
  const PathSegment& seg = path.segments.front();
  // `name<T>` is still a single segment, so its arguments have to be ruled out separately.
  if (seg.arguments.kind != PathArguments::Kind::None) return false;
  // The segment stores just an index, so the text comes from the stream. `is_ident` refuses raw
  // identifiers: `r#name` does not match `name`.
  return (*path.tokens.stream)[seg.ident].is_ident(name);
}

// Looks at declared parameters alone: `<'a, const N: usize>` gives false, as does an empty list.
bool Generics::has_type_param() const {
  for (const GenericParam& p : params) {
    if (p.kind == GenericParam::Kind::Type) return true;
  }
  return false;
}

// Lifetimes used in field types or bound by `for<'a>` in a where clause don't count.
bool Generics::has_lifetime_param() const {
  for (const GenericParam& p : params) {
    if (p.kind == GenericParam::Kind::Lifetime) return true;
  }
  return false;
}

}  // namespace mishapkit
