#pragma once

#include <string>

namespace vlr::platform {

// Locale-free case mapping of UTF-8 text.
std::string uppercase(const std::string& text);
std::string lowercase(const std::string& text);

} // namespace vlr::platform
