// The readers and writers of the records, each written once over the field descriptions of
// fields.h: every function below handles one kind of value (text, optional, list, float,
// integer, record) and a record by walking its fields.
#include "types/records.h"

#include <array>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "types/fields.h"
#include "types/json_text.h"
#include "types/json_write.h"

namespace types {
namespace {

using fields::Described;
using fields::field_count;
using fields::Schema;
using json_text::Cursor;
using json_text::Number;
using Json = nlohmann::json;

template <class T>
inline constexpr bool is_vector_v = false;
template <class T>
inline constexpr bool is_vector_v<std::vector<T>> = true;

// Gives the type name used in failure texts; a record field of another integer type stops the
// build here rather than getting a wrong name.
template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return "i64";
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return "i32";
  } else {
    static_assert(std::is_same_v<T, std::uint32_t>, "the records hold no other integers");
    return "u32";
  }
}

template <Described R>
std::string expectation() {
  return "struct " + std::string(Schema<R>::name);
}

template <Described R>
std::string length_text() {
  return expectation<R>() + " with " + std::to_string(field_count<R>) + " elements";
}

std::string invalid_length(std::size_t count, std::string_view expected) {
  return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

// A whole number into T, or the failure text: out of T's range is an invalid value, a float
// (even 1500.0) an invalid type.
template <std::integral T>
std::optional<std::string> take_integer(const Number& n, T& out) {
  // `out` is written only on success. std::in_range compares by value across signedness, so -1 for
  // a uint32_t is refused as "invalid value: integer `-1`, expected u32" instead of wrapping to
  // 4294967295.
  constexpr std::string_view name = integer_name<T>();
  switch (n.kind) {
    case Number::Kind::unsigned_integer:
      if (!std::in_range<T>(n.u))
        return json_write::invalid_value(json_write::found_integer(n.u), name);
      out = static_cast<T>(n.u);
      return std::nullopt;
    case Number::Kind::signed_integer:
      if (!std::in_range<T>(n.i))
        return json_write::invalid_value(json_write::found_integer(n.i), name);
      out = static_cast<T>(n.i);
      return std::nullopt;
    case Number::Kind::floating: break;
  }
  return json_write::invalid_type(json_write::found_float(n.f), name);
}

// ---- strict text reader -------------------------------------------------------------------

bool starts_number(int c) { return c == '-' || (c >= '0' && c <= '9'); }

template <Described R>
void read_text_record(Cursor& in, R& out);

template <class T>
void read_text(Cursor& in, T& out) {
  // The branch is chosen by the C++ type of the field, and the peek ahead of a read lets a wrong
  // kind of value be reported as an invalid type naming what was expected. Failures leave through
  // the cursor as a TextError, which read_whole_text catches.
  if constexpr (std::is_same_v<T, std::string>) {
    if (in.peek() != '"') in.fail_invalid_type("a string");
    in.read_string(out);
  } else if constexpr (fields::is_optional_v<T>) {
    if (in.peek() == 'n') {
      in.read_null();
      out.reset();
    } else {
      // The optional is filled with a default value first and then read in place, so the inner
      // type's own checks and texts apply.
      read_text(in, out.emplace());
    }
  } else if constexpr (is_vector_v<T>) {
    if (in.peek() != '[') in.fail_invalid_type("a sequence");
    in.open();
    out.clear();
    bool first = true;
    while (in.next_element(first)) read_text(in, out.emplace_back());
  } else if constexpr (std::is_same_v<T, double>) {
    if (!starts_number(in.peek())) in.fail_invalid_type("f64");
    out = in.read_number().f;
    if (!std::isfinite(out)) in.fail("number out of range");
  } else if constexpr (std::is_integral_v<T>) {
    if (!starts_number(in.peek())) in.fail_invalid_type(integer_name<T>());
    if (auto failure = take_integer(in.read_number(), out)) in.fail(std::move(*failure));
  } else {
    read_text_record(in, out);
  }
}

template <Described R>
void read_text_record(Cursor& in, R& out) {
  int c = in.peek();
  if (c == '{') {
    in.open();
    // One flag per field, indexed as find_field numbers them; it serves both the duplicate check
    // and the search for missing keys.
    std::array<bool, field_count<R>> seen{};
    std::string key;
    bool first = true;
    while (in.next_member(first, &key)) {
      int i = fields::find_field<R>(key);
      if (i < 0) {  // a foreign key: its value is checked and dropped
        in.expect_colon();
        in.skip_value();
        continue;
      }
      // Checked before the colon and value are read, so a repeated key fails without overwriting
      // the first value. Foreign keys never reach this check and may repeat.
      if (seen[i]) in.fail("duplicate field `" + key + "`");
      seen[i] = true;
      in.expect_colon();
      // The members differ in type, so the runtime index is turned back into a field description,
      // and the generic lambda picks the matching read_text.
      fields::with_field<R>(i, [&](const auto& f) { read_text(in, out.*f.member); });
    }
    // The closing brace has been consumed: a missing key is reported at it.
    if (auto key = fields::first_missing<R>(seen); !key.empty()) in.fail(missing_field(key));
  } else if (c == '[') {
    // The array form holds the values without keys, in the order for_each_field walks the fields.
    // Each field needs an element, optional ones included: an array that ends after two gives
    // "invalid length 2, expected struct ..." with the full number of elements.
    in.open();
    bool first = true;
    std::size_t count = 0;
    fields::for_each_field<R>([&](const auto& f) {
      if (!in.next_element(first)) in.fail(invalid_length(count, length_text<R>()));
      read_text(in, out.*f.member);
      ++count;
    });
    in.close_array();
  } else {
    in.fail_invalid_type(expectation<R>());
  }
}

// Default-constructs the record, fills it, then calls finish once the record is complete. On
// failure the half-filled record is dropped, and the failure text gets a position worked out from
// the whole text and `consumed`.
template <Described R>
Result<R> read_whole_text(std::string_view text) {
  try {
    Cursor in(text);
    R record;
    read_text(in, record);
    in.finish();
    return record;
  } catch (const json_text::TextError& e) {
    return fail(e.text + json_text::position_suffix(text, e.consumed));
  }
}

// ---- value reader -------------------------------------------------------------------------

struct ValueError {
  // Thrown from any depth of the value reader and turned into a Failure by read_whole_value, so it
  // does not leave this reader.
  std::string text;
};

std::string found(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: return "null";
    case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned: return json_write::found_integer(v.get<std::uint64_t>());
    case Json::value_t::number_integer: return json_write::found_integer(v.get<std::int64_t>());
    case Json::value_t::number_float: return json_write::found_float(v.get<double>());
    case Json::value_t::string: return json_write::found_string(v.get_ref<const std::string&>());
    case Json::value_t::object: return "map";
    case Json::value_t::array: return "sequence";
    case Json::value_t::binary: return "byte array";
  }
  return "null";
}

[[noreturn]] void throw_invalid_type(const Json& v, std::string_view expected) {
  throw ValueError{json_write::invalid_type(found(v), expected)};
}

// Brings a JSON number into the shape the text reader gets from its cursor, so that take_integer
// serves both. `f` is filled for every kind, which lets a double field accept the whole number 3
// as 3.0.
std::optional<Number> number_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_unsigned:
      return Number{Number::Kind::unsigned_integer, v.get<std::uint64_t>(), 0, v.get<double>()};
    case Json::value_t::number_integer:
      return Number{Number::Kind::signed_integer, 0, v.get<std::int64_t>(), v.get<double>()};
    case Json::value_t::number_float: return Number{Number::Kind::floating, 0, 0, v.get<double>()};
    default: return std::nullopt;
  }
}

template <Described R>
void read_value_record(const Json& v, R& out);

template <class T>
void read_value(const Json& v, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) throw_invalid_type(v, "a string");
    out = v.get_ref<const std::string&>();
  } else if constexpr (fields::is_optional_v<T>) {
    if (v.is_null()) {
      out.reset();
    } else {
      read_value(v, out.emplace());
    }
  } else if constexpr (is_vector_v<T>) {
    if (!v.is_array()) throw_invalid_type(v, "a sequence");
    out.clear();
    out.reserve(v.size());
    for (const Json& item : v) read_value(item, out.emplace_back());
  } else if constexpr (std::is_same_v<T, double>) {
    auto n = number_of(v);
    if (!n) throw_invalid_type(v, "f64");
    out = n->f;
    // A value built in memory (not parsed) could hold one; a record never does.
    if (!std::isfinite(out)) throw ValueError{"number out of range"};
  } else if constexpr (std::is_integral_v<T>) {
    auto n = number_of(v);
    if (!n) throw_invalid_type(v, integer_name<T>());
    if (auto failure = take_integer(*n, out)) throw ValueError{std::move(*failure)};
  } else {
    read_value_record(v, out);
  }
}

// Object keys come in ascending byte order (the parsed object keeps them sorted), so the
// first failing key in that order is reported; a missing key only after all others read well.
template <Described R>
void read_value_record(const Json& v, R& out) {
  if (v.is_object()) {
    // The flags serve only the missing-key search; an object_t holds each key once, so no
    // duplicate check is needed.
    std::array<bool, field_count<R>> seen{};
    for (const auto& [key, member] : v.get_ref<const Json::object_t&>()) {
      int i = fields::find_field<R>(key);
      if (i < 0) continue;
      seen[i] = true;
      fields::with_field<R>(i, [&](const auto& f) { read_value(member, out.*f.member); });
    }
    if (auto key = fields::first_missing<R>(seen); !key.empty()) {
      throw ValueError{missing_field(key)};
    }
  } else if (v.is_array()) {
    const auto& items = v.get_ref<const Json::array_t&>();
    std::size_t count = 0;
    fields::for_each_field<R>([&](const auto& f) {
      // Tested before items[count], so a short array is reported instead of being indexed past its
      // end.
      if (count == items.size()) throw ValueError{invalid_length(count, length_text<R>())};
      read_value(items[count], out.*f.member);
      ++count;
    });
    // Surplus elements are noticed only after all fields read well, so a bad element is reported
    // first. With two fields and three elements the text is "invalid length 3, expected fewer
    // elements in array".
    if (items.size() > count) {
      throw ValueError{invalid_length(items.size(), "fewer elements in array")};
    }
  } else {
    throw_invalid_type(v, expectation<R>());
  }
}

// Works for a plain std::string as well as for records, since read_value picks its branch by type.
// Only ValueError becomes a Failure; other exceptions pass through.
template <class T>
Result<T> read_whole_value(const Json& v) {
  try {
    T record;
    read_value(v, record);
    return record;
  } catch (const ValueError& e) {
    return fail(e.text);
  }
}

// ---- writers ------------------------------------------------------------------------------

// Compact: nothing between tokens. Pretty: every member and element on its own line, two
// blanks per level, "[]" for an empty list, no line break around the whole.
class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) {}

  // `level` is the nesting depth of `v`: its children are written one deeper, and its closing
  // bracket goes back to `level`. The line break before a value is placed by the enclosing one, so
  // the outermost value gets none.
  template <class T>
  void write(const T& v, int level) {
    if constexpr (std::is_same_v<T, std::string>) {
      json_write::append_quoted(out_, v);
    } else if constexpr (fields::is_optional_v<T>) {
      if (v) {
        write(*v, level);
      } else {
        out_ += "null";
      }
    } else if constexpr (is_vector_v<T>) {
      if (v.empty()) {
        out_ += "[]";
        return;
      }
      out_ += '[';
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out_ += ',';
        line(level + 1);
        write(v[i], level + 1);
      }
      line(level);
      out_ += ']';
    } else if constexpr (std::is_same_v<T, double>) {
      json_write::append_double(out_, v);
    } else if constexpr (std::is_signed_v<T>) {
      // The double branch has to stand before this one, since std::is_signed_v<double> is true.
      // The cast selects one of the two append_integer overloads; without it an int32_t would be
      // ambiguous between them.
      json_write::append_integer(out_, static_cast<std::int64_t>(v));
    } else if constexpr (std::is_unsigned_v<T>) {
      json_write::append_integer(out_, static_cast<std::uint64_t>(v));
    } else {
      static_assert(Described<T>);
      out_ += '{';
      bool first = true;
      fields::for_each_field<T>([&](const auto& f) {
        if (!first) out_ += ',';
        first = false;
        line(level + 1);
        json_write::append_quoted(out_, f.key);
        out_ += pretty_ ? ": " : ":";
        write(v.*f.member, level + 1);
      });
      line(level);
      out_ += '}';
    }
  }

  // Moves the text out, so it is called once, after the last write.
  std::string take() { return std::move(out_); }

 private:
  // Does nothing in compact form. In pretty form level 2 gives a line break and four blanks.
  void line(int level) {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(2 * static_cast<std::size_t>(level), ' ');
  }

  bool pretty_;
  std::string out_;
};

template <class T>
std::string write_text(const T& v, bool pretty) {
  Writer w(pretty);
  w.write(v, 0);
  return w.take();
}

// Builds a value tree by the same type-driven recursion as Writer. The object type of
// nlohmann::json sorts its keys, so the order of the fields is lost here, unlike in the text form.
template <class T>
Json to_json(const T& v) {
  if constexpr (fields::is_optional_v<T>) {
    return v ? to_json(*v) : Json(nullptr);
  } else if constexpr (is_vector_v<T>) {
    Json a = Json::array();
    for (const auto& item : v) a.push_back(to_json(item));
    return a;
  } else if constexpr (std::is_same_v<T, double>) {
    return std::isfinite(v) ? Json(v) : Json(nullptr);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_integral_v<T>) {
    // Parentheses matter: Json{v} can be taken as an initializer list and yield an array with one
    // element.
    return Json(v);
  } else {
    Json o = Json::object();
    fields::for_each_field<T>([&](const auto& f) { o[std::string(f.key)] = to_json(v.*f.member); });
    return o;
  }
}

}  // namespace

Result<Project> read_project(std::string_view text) { return read_whole_text<Project>(text); }
Result<AppSettings> read_app_settings(std::string_view text) {
  return read_whole_text<AppSettings>(text);
}

Result<Project> project_from_value(const nlohmann::json& value) {
  return read_whole_value<Project>(value);
}
Result<AppSettings> app_settings_from_value(const nlohmann::json& value) {
  return read_whole_value<AppSettings>(value);
}
// Integer members need whole numbers: a max_tokens of 1500.0 fails with "invalid type: floating
// point `1500.0`, expected i32".
Result<GenerationParams> generation_params_from_value(const nlohmann::json& value) {
  return read_whole_value<GenerationParams>(value);
}
// Null is accepted only where the member is optional: it empties prompt_type, while a null prompt
// fails with "invalid type: null, expected a string".
Result<AiRequest> ai_request_from_value(const nlohmann::json& value) {
  return read_whole_value<AiRequest>(value);
}
Result<ImageRequest> image_request_from_value(const nlohmann::json& value) {
  return read_whole_value<ImageRequest>(value);
}
Result<std::string> string_from_value(const nlohmann::json& value) {
  return read_whole_value<std::string>(value);
}

// The overloads name each type that can be written, since the write_text template is visible in
// this source alone; a new record needs its own line here and in the header.
std::string to_compact(const Project& r) { return write_text(r, false); }
std::string to_compact(const ProjectSnapshot& r) { return write_text(r, false); }
std::string to_compact(const Generation& r) { return write_text(r, false); }
std::string to_compact(const GeneratedFile& r) { return write_text(r, false); }
std::string to_compact(const GenerationParams& r) { return write_text(r, false); }
std::string to_compact(const AppSettings& r) { return write_text(r, false); }
std::string to_compact(const BuildInfo& r) { return write_text(r, false); }
std::string to_compact(const std::vector<Project>& list) { return write_text(list, false); }
std::string to_compact(const std::vector<BuildInfo>& list) { return write_text(list, false); }

std::string to_pretty(const Project& r) { return write_text(r, true); }
std::string to_pretty(const AppSettings& r) { return write_text(r, true); }

nlohmann::json to_value(const BuildInfo& r) { return to_json(r); }

// Shares append_quoted with Writer, so a string quoted here has the same bytes as one inside a
// record.
std::string json_quote(std::string_view text) {
  std::string s;
  json_write::append_quoted(s, text);
  return s;
}

}  // namespace types
