#include <vlr/util/chrono.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace vlr::util {
namespace {

// Times beyond what the C library can break down (years past its range) give no text rather than
// whatever an unfilled std::tm holds.
bool breakDown(std::time_t seconds, std::tm& out) {
    return gmtime_r(&seconds, &out) != nullptr;
}

std::string formatTime(const std::tm& tm, const char* format, std::size_t size) {
    std::string buffer(size, '\0');
    const std::size_t length = std::strftime(buffer.data(), buffer.size(), format, &tm);
    buffer.resize(length);
    return buffer;
}

} // namespace

std::string formatHTTPDate(Timestamp time) {
    static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    if (!breakDown(static_cast<std::time_t>(time.time_since_epoch().count()), tm)) {
        return {};
    }
    char buffer[32];
    const int length =
        std::snprintf(buffer, sizeof(buffer), "%s, %02d %s %4d %02d:%02d:%02d GMT", weekdays[tm.tm_wday],
                      tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (length < 0) {
        return {};
    }
    return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof(buffer) - 1));
}

std::string formatUTCTimestamp(Timestamp time) {
    std::tm tm{};
    if (!breakDown(static_cast<std::time_t>(time.time_since_epoch().count()), tm)) {
        return {};
    }
    return formatTime(tm, "%Y-%m-%d %H:%M:%S", 30);
}

std::string formatISO8601(std::chrono::time_point<Clock, Milliseconds> time) {
    // Floor, not truncation: 1.5 s before the epoch is 23:59:58.500 of the day before.
    const auto seconds = std::chrono::floor<Seconds>(time);
    const long long millis = (time - seconds).count();
    std::tm tm{};
    if (!breakDown(static_cast<std::time_t>(seconds.time_since_epoch().count()), tm)) {
        return {};
    }
    std::string text = formatTime(tm, "%Y-%m-%dT%H:%M:%S", 25);
    char fraction[8];
    std::snprintf(fraction, sizeof(fraction), ".%03lldZ", millis);
    if (text.empty() || text.size() + 5 > 24) {
        // Does not fit the 24 characters of the format.
        return {};
    }
    return text + fraction;
}

} // namespace vlr::util
