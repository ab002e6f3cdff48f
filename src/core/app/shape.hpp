#pragma once
// The shape of a value that crosses to the pages: a command's answer, an
// event's payload. Written the way the pages' command map writes it
// (ui/src/shared/commands.ts), so that the parity test compares the two
// sides as text and a change on one side only fails there.

#include <string>
#include <string_view>
#include <vector>

namespace quillo {

struct Shape {
  std::string text;
  bool operator==(const Shape&) const = default;
};

namespace shape {

inline Shape null() { return {"null"}; }
inline Shape boolean() { return {"boolean"}; }
inline Shape string() { return {"string"}; }
inline Shape integer() { return {"integer"}; }
inline Shape number() { return {"number"}; }
inline Shape object() { return {"object"}; }  // any object
inline Shape array() { return {"array"}; }    // any array
inline Shape any() { return {"any"}; }

inline Shape array_of(const Shape& item) { return {"array<" + item.text + ">"}; }
inline Shape or_null(const Shape& value) { return {value.text + " | null"}; }
// A value whose fields its own module defines and documents (an update
// found, a finished generation): both sides agree on the name only.
inline Shape named(std::string_view name) { return {std::string(name)}; }

struct Field {
  std::string name;
  Shape shape;
  bool optional = false;  // may be left out of the object
};
// An object of exactly these fields, written in the order of their names so
// that neither side's order of declaration matters.
Shape record(std::vector<Field> fields);

}  // namespace shape
}  // namespace quillo
