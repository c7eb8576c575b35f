/*
 * Implements the strict reads of plain JSON values on which the records' decoding rests. No value
 * is converted between kinds: a mismatch throws a DecodeError naming both types, to which
 * FieldReader then adds the field's name.
 */
#include "records/decode.hpp"

namespace vistrel {

std::string json_type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        case Json::value_t::discarded: return "nothing";
        // Signed, unsigned and floating-point numbers share this name.
        default: return "a number";
    }
}

namespace {
[[noreturn]] void wrong_type(const char* expected, const Json& value) {
    throw DecodeError(std::string("expected ") + expected + ", found " + json_type_name(value));
}
}  // namespace

template <>
std::string decode_value<std::string>(const Json& value) {
    if (!value.is_string()) wrong_type("a string", value);
    return value.get<std::string>();
}

template <>
double decode_value<double>(const Json& value) {
    // Integers pass too: 3 is read as 3.0.
    if (!value.is_number()) wrong_type("a number", value);
    return value.get<double>();
}

template <>
bool decode_value<bool>(const Json& value) {
    if (!value.is_boolean()) wrong_type("a boolean", value);
    return value.get<bool>();
}

template <>
Json decode_value<Json>(const Json& value) {
    return value;
}

// Only a reference is kept, so the JSON value must outlive the reader.
FieldReader::FieldReader(const Json& value) : object_(value) {
    if (!value.is_object()) wrong_type("an object", value);
}

}  // namespace vistrel
