#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/error/error.h>

namespace vlr::util {

// Number texts are those of the JSON writer, independent of the process locale.
std::string toString(int32_t value);
std::string toString(uint32_t value);
std::string toString(int64_t value);
std::string toString(uint64_t value);

// Shortest text that reads back to the same value; NaN and the infinities give
// an empty text. Without the decimal flag a trailing ".0" is dropped ("2").
std::string toString(double value, bool decimal = false);

// The strings with the separator between neighbours; the key of a font stack is join(stack, ",").
std::string join(const std::vector<std::string>& strings, const std::string& separator);

// "Invalid value. at offset 10"
std::string formatJSONParseError(const rapidjson::ParseResult& result);

} // namespace vlr::util
