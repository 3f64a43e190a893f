#pragma once

#include <string>

namespace vlr::util {

// Invalid UTF-8 becomes replacement characters, as Qt's decoder makes them.
std::u16string convertUTF8ToUTF16(const std::string& text);

} // namespace vlr::util
