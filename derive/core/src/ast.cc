// The error type model built from the syntax tree: structs, enums, variants and fields.
#include "ast.h"

#include <utility>

#include "fmt.h"
#include "generics.h"

namespace mishapkit {
namespace ast {

// Defined here, once, rather than in each function that moves or drops one.
Variant::Variant(Variant&&) noexcept = default;
Variant& Variant::operator=(Variant&&) noexcept = default;
Variant::~Variant() = default;

Struct::Struct(Struct&&) noexcept = default;
Struct& Struct::operator=(Struct&&) noexcept = default;
Struct::~Struct() = default;

Enum::Enum(Enum&&) noexcept = default;
Enum& Enum::operator=(Enum&&) noexcept = default;
Enum::~Enum() = default;

Input::Input(Input&&) noexcept = default;
Input& Input::operator=(Input&&) noexcept = default;
Input::~Input() = default;

Result<Input> Input::from_syntax(const DeriveInput& input, SpanHost& host) {
  switch (input.kind) {
    case DeriveInput::Kind::Struct: {
      MISHAPKIT_ASSIGN_OR_RETURN(Struct s, Struct::from_syntax(input, host));
      return Input(std::move(s));
    }
    case DeriveInput::Kind::Enum: {
      MISHAPKIT_ASSIGN_OR_RETURN(Enum e, Enum::from_syntax(input, host));
      return Input(std::move(e));
    }
    case DeriveInput::Kind::Union:
      break;
  }
  // Not even the attributes are read: a malformed one must not hide this.
  return error_spanning(input.tokens, "union as errors are not supported");
}

namespace {

// The model's records are read where they stay (the fields and variants
// into their arrays, the attributes into their records): unoptimised, each
// move of one is a call per member, each nested record's included.

Status read_fields(const Fields& fields, const ParamsInScope& scope, SpanHost& host,
                   Vec<Field>& out) {
  const size_t n = fields.fields.size();
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const FieldDecl& node = fields.fields[i];
    // A tuple field's member points at the call site, not at the field: the
    // generated `self.0` has no written name to point at.
    MemberUnraw member =
        node.ident
            ? MemberUnraw::named(IdentUnraw((*node.tokens.stream)[*node.ident]))
            : MemberUnraw::unnamed(static_cast<uint32_t>(i), Span::call_site(), host.texts());
    const Token local = member.is_named() ? member.ident().to_local()
                                          : make_ident(member.local_text(), member.span());
    out.push_back(
        Field{&node, attr::Attrs(), std::move(member), &node.ty, scope.intersects(node.ty), local});
    if (!node.attrs.empty()) MISHAPKIT_TRY(attr::get(node.attrs, host, out.back().attrs));
  }
  return Status();
}

Status read_variant(const mishapkit::Variant& node, const ParamsInScope& scope, SpanHost& host,
                    Variant& out) {
  out.node = &node;
  MISHAPKIT_TRY(attr::get(node.attrs, host, out.attrs));
  MISHAPKIT_TRY(read_fields(node.fields, scope, host, out.fields));
  out.ident = (*node.tokens.stream)[node.ident];
  return Status();
}

}  // namespace

Result<Struct> Struct::from_syntax(const DeriveInput& input, SpanHost& host) {
  Struct out;
  MISHAPKIT_TRY(attr::get(input.attrs, host, out.attrs));
  ParamsInScope scope(input.generics);
  MISHAPKIT_TRY(read_fields(input.fields, scope, host, out.fields));
  out.ident = (*input.tokens.stream)[input.ident];
  out.generics = &input.generics;
  // After every field's attributes have been read, so errors keep source
  // order.
  if (out.attrs.display) {
    MISHAPKIT_TRY(expand_shorthand(*out.attrs.display, members_of(out.fields),
                                   display(container_kind_of_struct(input.fields)), host));
  }
  return out;
}

Result<Enum> Enum::from_syntax(const DeriveInput& input, SpanHost& host) {
  Enum out;
  MISHAPKIT_TRY(attr::get(input.attrs, host, out.attrs));
  ParamsInScope scope(input.generics);
  out.ident = (*input.tokens.stream)[input.ident];
  out.generics = &input.generics;
  out.variants.reserve(input.variants.size());
  for (const mishapkit::Variant& node : input.variants) {
    Variant& v = out.variants.emplace_back();
    MISHAPKIT_TRY(read_variant(node, scope, host, v));
    // The three forms of a message go together: a variant with any one of
    // them keeps its own and takes none from the enum.
    if (!v.attrs.display && !v.attrs.transparent && !v.attrs.fmt) {
      v.attrs.display = out.attrs.display;
      v.attrs.transparent = out.attrs.transparent;
      v.attrs.fmt = out.attrs.fmt;
    }
    // The variant's message, its own or the inherited copy, never the
    // enum's original; before the next variant is read.
    if (v.attrs.display) {
      MISHAPKIT_TRY(expand_shorthand(*v.attrs.display, members_of(v.fields),
                                     display(container_kind_of_variant(node.fields)), host));
    }
  }
  return out;
}

Result<Vec<Field>> Field::multiple_from_syntax(const Fields& fields, const ParamsInScope& scope,
                                               SpanHost& host) {
  Vec<Field> out;
  MISHAPKIT_TRY(read_fields(fields, scope, host, out));
  return out;
}

namespace {

ContainerKind kind_of(const Fields& fields, ContainerKind named, ContainerKind unnamed,
                      ContainerKind unit) {
  // By the kind of list alone: `S {}` has named fields, an empty list of them.
  switch (fields.kind) {
    case Fields::Kind::Named:
      return named;
    case Fields::Kind::Unnamed:
      return unnamed;
    case Fields::Kind::Unit:
      break;
  }
  return unit;
}

}  // namespace

ContainerKind container_kind_of_struct(const Fields& fields) {
  return kind_of(fields, ContainerKind::Struct, ContainerKind::TupleStruct,
                 ContainerKind::UnitStruct);
}

ContainerKind container_kind_of_variant(const Fields& fields) {
  return kind_of(fields, ContainerKind::StructVariant, ContainerKind::TupleVariant,
                 ContainerKind::UnitVariant);
}

const char* display(ContainerKind k) {
  switch (k) {
    case ContainerKind::Struct:
      return "struct";
    case ContainerKind::TupleStruct:
      return "tuple struct";
    case ContainerKind::UnitStruct:
      return "unit struct";
    case ContainerKind::StructVariant:
      return "struct variant";
    case ContainerKind::TupleVariant:
      return "tuple variant";
    case ContainerKind::UnitVariant:
      return "unit variant";
  }
  return "";
}

Vec<const MemberUnraw*> members_of(const Vec<Field>& fields) {
  Vec<const MemberUnraw*> out;
  out.reserve(fields.size());
  for (const Field& f : fields) out.push_back(&f.member);
  return out;
}

}  // namespace ast
}  // namespace mishapkit
