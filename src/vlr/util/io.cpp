/*
 * Reads a whole file or an inclusive byte range into a string, deletes files, and tests for a
 * leading slash. Reading reports failure as an empty optional, while deletion throws.
 */
#include <vlr/util/io.hpp>

#include <vlr/util/exception.hpp>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace vlr::util {

std::optional<std::string> readFile(const std::string& path, const std::optional<ByteRange>& range) {
    // A directory opens like a file and then reads as nothing at all.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return {};
    }
    std::ifstream file(path, std::ios::binary);
    if (!file.good()) {
        return {};
    }
    if (!range) {
        std::ostringstream data;
        data << file.rdbuf();
        if (file.bad()) {
            return {};
        }
        return std::move(data).str();
    }

    const auto [first, last] = *range;
    // Checked before the subtraction, which is unsigned and would wrap. Both ends count, so 10 to
    // 19 is 10 bytes.
    if (last < first) {
        return {};
    }
    const uint64_t length = last - first + 1;
    // A length that wraps to zero or cannot be an offset is no range a file has.
    constexpr auto maxOffset = static_cast<uint64_t>(std::numeric_limits<std::streamoff>::max());
    if (length == 0 || last >= maxOffset) {
        return {};
    }
    file.seekg(0, std::ios::end);
    const auto size = file.tellg();
    // Tested before the buffer is allocated, so a huge range cannot ask for more memory than the
    // file has bytes.
    if (size < 0 || last >= static_cast<uint64_t>(size)) {
        return {};
    }
    file.seekg(static_cast<std::streamoff>(first));
    std::string data(length, '\0');
    file.read(data.data(), static_cast<std::streamsize>(length));
    // A short read, as when the file shrinks after its size was taken, must not return the
    // zero-filled tail.
    if (static_cast<uint64_t>(file.gcount()) != length) {
        return {};
    }
    return data;
}

void deleteFile(const std::string& path) {
    if (std::remove(path.c_str()) != 0) {
        // Copied at once, because building the message could overwrite errno.
        const int error = errno;
        if (error != ENOENT) {
            throw IOException(error, "Could not delete file " + path);
        }
    }
}

bool isAbsolutePath(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

} // namespace vlr::util
