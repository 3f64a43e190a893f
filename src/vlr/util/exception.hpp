#pragma once

#include <QVellora/export_core.hpp>

#include <exception>
#include <stdexcept>
#include <string>

namespace vlr::util {

// Exported so that handlers in the other deliverables can catch these by type.
class VELLORA_CORE_EXPORT Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class VELLORA_CORE_EXPORT MisuseException : public Exception {
public:
    using Exception::Exception;
};

class VELLORA_CORE_EXPORT NotFoundException : public Exception {
public:
    using Exception::Exception;
};

class VELLORA_CORE_EXPORT StyleLoadException : public Exception {
public:
    using Exception::Exception;
};

class VELLORA_CORE_EXPORT StyleParseException : public Exception {
public:
    using Exception::Exception;
};

class VELLORA_CORE_EXPORT StyleImageException : public Exception {
public:
    using Exception::Exception;
};

// A failed file operation; the text ends with the system's description of the code.
class VELLORA_CORE_EXPORT IOException : public std::runtime_error {
public:
    IOException(int code, const std::string& message);

    const int code;
};

// Text of a captured exception: its what() text, "(null)" for an empty pointer,
// "Unknown exception type" for anything not derived from std::exception.
std::string toString(const std::exception_ptr& error);

} // namespace vlr::util
