/*
 * Holds the defines and shader sources a program is built from. The constructor fills the defines,
 * then builds their text once to derive the hash, so later calls and copies reuse that text.
 * Sources are added by copying, and are looked up per backend with an override going first.
 */
#include <vlr/gfx/program_parameters.hpp>
#include <vlr/util/string.hpp>

#include <functional>
#include <stdexcept>

namespace vlr {

namespace {
constexpr std::uint64_t goldenRatio32 = 2654435769u;

// Guards the source arrays: a value outside the known backends throws here instead of indexing
// past their end.
std::size_t backendIndex(gfx::BackendType backend) {
    const auto index = static_cast<std::size_t>(backend);
    if (index >= gfx::backendTypeCount) {
        throw std::out_of_range("unknown graphics backend");
    }
    return index;
}
} // namespace

ProgramParameters::ProgramParameters(bool overdrawInspector, float pixelRatio)
    : overdrawInspector_(overdrawInspector) {
    defines_.emplace("DEVICE_PIXEL_RATIO", util::toString(static_cast<double>(pixelRatio), true));
    if (overdrawInspector) {
        defines_.emplace("OVERDRAW_INSPECTOR", std::string());
    }
    // Must come after the defines are in place, since this call also fixes the cached text. The
    // sources take no part in the hash.
    hash_ = std::hash<std::string>()(getDefinesString()) + goldenRatio32;
}

const std::string& ProgramParameters::getDefinesString() const {
    // A text that is not empty was built before and is returned as it is; without defines the
    // empty text is already right.
    if (!definesString_.empty() || defines_.empty()) {
        return definesString_;
    }
    definesString_.reserve(defines_.size() * 32);
    for (const auto& [name, value] : defines_) {
        definesString_ += "#define ";
        definesString_ += name;
        // A define without a value ends right after its name, as in "#define OVERDRAW_INSPECTOR".
        if (!value.empty()) {
            definesString_ += ' ';
            definesString_ += value;
        }
        definesString_ += '\n';
    }
    return definesString_;
}

ProgramParameters ProgramParameters::withShaderSource(const ProgramSource& source) const {
    ProgramParameters copy(*this);
    // Replaces the source of this one backend in the copy; the object itself and the copy's other
    // backends keep theirs.
    copy.sources_[backendIndex(source.backend)] = source;
    return copy;
}

const std::string& ProgramParameters::vertexSource(gfx::BackendType backend) const {
    const auto index = backendIndex(backend);
    if (!overrideSources_[index].vertex.empty()) {
        return overrideSources_[index].vertex;
    }
    if (!sources_[index].vertex.empty()) {
        return sources_[index].vertex;
    }
    throw std::runtime_error("No vertex shader source provided for selected backend!");
}

const std::string& ProgramParameters::fragmentSource(gfx::BackendType backend) const {
    const auto index = backendIndex(backend);
    if (!overrideSources_[index].fragment.empty()) {
        return overrideSources_[index].fragment;
    }
    if (!sources_[index].fragment.empty()) {
        return sources_[index].fragment;
    }
    throw std::runtime_error("No fragment shader source provided for selected backend!");
}

} // namespace vlr
