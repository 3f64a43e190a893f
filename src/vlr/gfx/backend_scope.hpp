#pragma once

#include <cstdint>

namespace vlr::gfx {

class RendererBackend;

// Keeps a backend current on the calling thread while the scope lives and restores the previous
// one afterwards. Scopes nest per thread; each must end on its own thread, in reverse order.
class BackendScope {
public:
    enum class ScopeType : std::uint8_t {
        AlreadyActive, // the context is already current: record the backend only
        Activate,
    };

    explicit BackendScope(RendererBackend& backend, ScopeType scopeType = ScopeType::Activate);
    ~BackendScope();

    BackendScope(const BackendScope&) = delete;
    BackendScope& operator=(const BackendScope&) = delete;

private:
    void activate();

    BackendScope* priorScope_;
    BackendScope* nextScope_ = nullptr;
    RendererBackend& backend_;
    const ScopeType scopeType_;
    bool activated_ = false;
};

} // namespace vlr::gfx
