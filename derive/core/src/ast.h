// The error type model: the derive input as the checks and generators see
// it. Records borrow from the derive input, which outlives them.
#pragma once

#include <cstdint>
#include <utility>
#include "containers/optional.h"
#include "containers/vec.h"

#include "attr.h"
#include "rust/diagnostics.h"
#include "rust/syntax.h"
#include "unraw.h"

namespace mishapkit {

class ParamsInScope;

namespace ast {

struct Field {
  const FieldDecl* node = nullptr;
  attr::Attrs attrs;
  MemberUnraw member;
  const Type* ty = nullptr;
  bool mentions_type_param = false;
  // The name the generated patterns bind the field to: its local name, or
  // `_n` for tuple field n; made once, as every piece that binds it uses it.
  Token local;

  static Result<Vec<Field>> multiple_from_syntax(const Fields& fields, const ParamsInScope& scope,
                                                 SpanHost& host);
};

struct Variant {
  MISHAPKIT_SYNTAX_RECORD(Variant);

  const mishapkit::Variant* node = nullptr;
  // The variant's own attributes; inheritance from the enum is the enum's job.
  attr::Attrs attrs;
  Token ident;
  Vec<Field> fields;
};

struct Struct {
  MISHAPKIT_SYNTAX_RECORD(Struct);

  attr::Attrs attrs;
  Token ident;
  const Generics* generics = nullptr;
  Vec<Field> fields;

  static Result<Struct> from_syntax(const DeriveInput& input, SpanHost& host);
};

struct Enum {
  MISHAPKIT_SYNTAX_RECORD(Enum);

  attr::Attrs attrs;
  Token ident;
  const Generics* generics = nullptr;
  Vec<Variant> variants;

  static Result<Enum> from_syntax(const DeriveInput& input, SpanHost& host);
};

// A struct or an enum: exactly one, fixed when it is made.
class Input {
 public:
  explicit Input(Struct s) : structure_(std::move(s)) {}
  explicit Input(Enum e) : enumeration_(std::move(e)) {}
  Input(Input&&) noexcept;
  Input& operator=(Input&&) noexcept;
  ~Input();

  // Refuses a union without reading any of it.
  static Result<Input> from_syntax(const DeriveInput& input, SpanHost& host);

  // The struct, or null for an enum.
  Struct* structure() { return structure_ ? &*structure_ : nullptr; }
  const Struct* structure() const { return structure_ ? &*structure_ : nullptr; }
  // The enum, or null for a struct.
  Enum* enumeration() { return enumeration_ ? &*enumeration_ : nullptr; }
  const Enum* enumeration() const { return enumeration_ ? &*enumeration_ : nullptr; }

 private:
  Optional<Struct> structure_;
  Optional<Enum> enumeration_;
};

// The shape of the item a message belongs to.
enum class ContainerKind : uint8_t {
  Struct,
  TupleStruct,
  UnitStruct,
  StructVariant,
  TupleVariant,
  UnitVariant
};

ContainerKind container_kind_of_struct(const Fields& fields);
ContainerKind container_kind_of_variant(const Fields& fields);
const char* display(ContainerKind k);

// The fields' members, as message rewriting reads them.
Vec<const MemberUnraw*> members_of(const Vec<Field>& fields);

}  // namespace ast
}  // namespace mishapkit
