/*
 * Turns numbers into text with RapidJSON's own digit writers, joins string lists and words JSON
 * parse errors; each number conversion fills a stack buffer and copies it out.
 */
#include <vlr/util/string.hpp>

#include <rapidjson/error/en.h>
#include <rapidjson/internal/dtoa.h>
#include <rapidjson/internal/itoa.h>
#include <rapidjson/writer.h>

#include <cmath>

namespace vlr::util {

std::string toString(int32_t value) {
    char buffer[16];
    // The writer adds no terminating zero but returns the end of the digits, so the string is
    // built from the two pointers.
    return {buffer, rapidjson::internal::i32toa(value, buffer)};
}

std::string toString(uint32_t value) {
    char buffer[16];
    return {buffer, rapidjson::internal::u32toa(value, buffer)};
}

std::string toString(int64_t value) {
    char buffer[32];
    return {buffer, rapidjson::internal::i64toa(value, buffer)};
}

std::string toString(uint64_t value) {
    char buffer[32];
    return {buffer, rapidjson::internal::u64toa(value, buffer)};
}

std::string toString(double value, bool decimal) {
    // dtoa expects a finite value, so NaN and the infinities must leave before it.
    if (!std::isfinite(value)) {
        return {};
    }
    char buffer[32];
    const int places = rapidjson::Writer<rapidjson::StringBuffer>::kDefaultMaxDecimalPlaces;
    std::string text(buffer, rapidjson::internal::dtoa(value, buffer, places));
    // 2.0 is written "2.0" and becomes "2"; 1e30 has no ".0" and stays.
    if (!decimal && text.size() > 2 && text.ends_with(".0")) {
        text.resize(text.size() - 2);
    }
    return text;
}

std::string join(const std::vector<std::string>& strings, const std::string& separator) {
    std::string result;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        // An empty list gives an empty text, a single string no separator.
        if (i > 0) {
            result += separator;
        }
        result += strings[i];
    }
    return result;
}

// The cast picks one toString overload whatever integer type size_t is on the platform.
std::string formatJSONParseError(const rapidjson::ParseResult& result) {
    // The English table already answers "Unknown error." past its last code.
    return std::string(rapidjson::GetParseError_En(result.Code())) + " at offset " +
           toString(static_cast<uint64_t>(result.Offset()));
}

} // namespace vlr::util
