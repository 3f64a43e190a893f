#pragma once

#include <vlr/style/layer.hpp>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vlr {

// Font names in order of preference.
using FontStack = std::vector<std::string>;
using FontStackSet = std::set<FontStack>;

struct FontStackHasher {
    std::uint64_t operator()(const FontStack& fontStack) const;
};

// Every font stack that the text of the layers may use.
FontStackSet collectFontStacks(const std::vector<std::shared_ptr<const style::Layer::Impl>>& layers);

namespace util {

// The strings with the separator between neighbours; the key of a font stack is join(stack, ",").
std::string join(const std::vector<std::string>& strings, const std::string& separator);

} // namespace util
} // namespace vlr
