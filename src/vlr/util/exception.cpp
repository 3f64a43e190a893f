#include <vlr/util/exception.hpp>

#include <system_error>

namespace vlr::util {

// The category's message is strerror's text without strerror's shared buffer.
IOException::IOException(int code_, const std::string& message)
    : std::runtime_error(message + ": " + std::generic_category().message(code_))
    , code(code_) {}

std::string toString(const std::exception_ptr& error) {
    if (!error) {
        return "(null)";
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception type";
    }
}

} // namespace vlr::util
