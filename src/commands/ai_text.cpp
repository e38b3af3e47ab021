#include "commands/ai_text.h"

#include <cmath>

#include "types/json_write.h"

namespace commands::ai::text {

std::string plain_decimal(double value) {
  if (!std::isfinite(value)) return "null";
  // The shortest digits padded with zeros; fixed notation would print every digit of a large
  // binary value (1e23 as 99999999999999991611392).
  std::string out;
  types::json_write::append_plain_double(out, value);
  if (out.ends_with(".0")) out.resize(out.size() - 2);
  return out;
}

}  // namespace commands::ai::text
