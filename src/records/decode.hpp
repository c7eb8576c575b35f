#pragma once
// Typed reading of JSON values with errors that name the field that failed.
//
// Every record has `static T decode(const Json&)` built on FieldReader; `decode_value<T>` covers
// plain types. A failure throws DecodeError whose text names the innermost field, e.g.
// "missing field `result_text`" or "field `x`: expected a number, found a string".
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace vistrel {

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string json_type_name(const Json& value);

template <class T>
T decode_value(const Json& value);

template <>
std::string decode_value<std::string>(const Json& value);
template <>
double decode_value<double>(const Json& value);
template <>
bool decode_value<bool>(const Json& value);
template <>
Json decode_value<Json>(const Json& value);

// Records provide a static decode.
template <class T>
requires requires(const Json& j) { T::decode(j); }
T decode_value(const Json& value) { return T::decode(value); }

class FieldReader {
public:
    // Throws unless `value` is an object.
    explicit FieldReader(const Json& value);

    template <class T>
    T required(const char* key) const {
        auto it = object_.find(key);
        if (it == object_.end()) throw DecodeError(std::string("missing field `") + key + "`");
        return in_field<T>(key, *it);
    }

    // Missing or null: nothing.
    template <class T>
    std::optional<T> optional(const char* key) const {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return std::nullopt;
        return in_field<T>(key, *it);
    }

    template <class T>
    std::vector<T> list_or_empty(const char* key) const {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return {};
        if (!it->is_array())
            throw DecodeError(std::string("field `") + key + "`: expected an array, found " + json_type_name(*it));
        std::vector<T> out;
        out.reserve(it->size());
        for (const auto& item : *it) out.push_back(in_field<T>(key, item));
        return out;
    }

private:
    template <class T>
    static T in_field(const char* key, const Json& value) {
        try {
            return decode_value<T>(value);
        } catch (const DecodeError& e) {
            std::string inner = e.what();
            // Keep the innermost field name; prefix only plain type errors.
            if (inner.rfind("field `", 0) == 0 || inner.rfind("missing field", 0) == 0) throw;
            throw DecodeError(std::string("field `") + key + "`: " + inner);
        }
    }

    const Json& object_;
};

}  // namespace vistrel
