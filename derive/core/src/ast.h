// The error type model: the derive input as the checks and generators see
// it. Records borrow from the derive input, which outlives them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "attr.h"
#include "platform/diagnostics.h"
#include "platform/syntax.h"
#include "unraw.h"

namespace mishapkit {
namespace ast {

struct Field {
  const mishapkit::Field* node = nullptr;
  attr::Attrs attrs;
  MemberUnraw member;
  const Type* ty = nullptr;
  bool mentions_type_param = false;
};

struct Variant {
  const mishapkit::Variant* node = nullptr;
  attr::Attrs attrs;
  Token ident;
  std::vector<Field> fields;
};

struct Struct {
  attr::Attrs attrs;
  Token ident;
  const Generics* generics = nullptr;
  std::vector<Field> fields;
};

struct Enum {
  attr::Attrs attrs;
  Token ident;
  const Generics* generics = nullptr;
  std::vector<Variant> variants;
};

struct Input {
  enum class Kind : uint8_t { Struct, Enum };
  Kind kind = Kind::Struct;
  std::optional<Struct> structure;  // Kind::Struct
  std::optional<Enum> enumeration;  // Kind::Enum

  static Result<Input> from_syntax(const DeriveInput& input, SpanHost& host);
};

// The shape of the item a message belongs to.
enum class ContainerKind : uint8_t { Struct, TupleStruct, UnitStruct, StructVariant, TupleVariant, UnitVariant };

ContainerKind container_kind_of_struct(const Fields& fields);
ContainerKind container_kind_of_variant(const Fields& fields);
const char* display(ContainerKind k);

}  // namespace ast
}  // namespace mishapkit
