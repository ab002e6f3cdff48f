/*
 * Writes a record's fields as sorted text: b and an optional a, both strings, give {a?: string, b:
 * string}.
 */
#include "core/app/shape.hpp"

#include <algorithm>

namespace quillo::shape {

Shape record(std::vector<Field> fields) {
  std::ranges::sort(fields, {}, &Field::name);
  std::string text = "{";
  for (const Field& f : fields) {
    if (text.size() > 1) text += ", ";
    text += f.name + (f.optional ? "?: " : ": ") + f.shape.text;
  }
  return {text + "}"};
}

}  // namespace quillo::shape
