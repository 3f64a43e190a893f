#include <vlr/gfx/backend_scope.hpp>

#include <vlr/gfx/renderer_backend.hpp>

#include <QThreadStorage>

namespace vlr::gfx {
namespace {

struct TopCell {
    BackendScope* scope = nullptr;
};

QThreadStorage<TopCell>& currentScope() {
    static QThreadStorage<TopCell> storage;
    return storage;
}

BackendScope* readTop() {
    auto& storage = currentScope();
    return storage.hasLocalData() ? storage.localData().scope : nullptr;
}

void writeTop(BackendScope* scope) {
    currentScope().setLocalData(TopCell{scope});
}

} // namespace

BackendScope::BackendScope(RendererBackend& backend_, ScopeType scopeType_)
    : priorScope(readTop())
    , backend(backend_)
    , scopeType(scopeType_) {
    if (priorScope) {
        priorScope->nextScope = this;
        if (priorScope->activated && &priorScope->backend != &backend) {
            priorScope->backend.deactivate();
            priorScope->activated = false;
        }
    }
    activate();
    writeTop(this);
}

BackendScope::~BackendScope() {
    if (activated && (!nextScope || &nextScope->backend != &backend)) {
        backend.deactivate();
        activated = false;
    }
    if (priorScope) {
        // The prior scope still points at this one as its next, so a prior scope for the same
        // backend, which was never deactivated, is not activated twice.
        priorScope->activate();
        writeTop(priorScope);
        priorScope->nextScope = nullptr;
    } else {
        writeTop(nullptr);
    }
}

void BackendScope::activate() {
    if (scopeType == ScopeType::AlreadyActive) {
        return;
    }
    if (priorScope && &priorScope->backend == &backend) {
        return;
    }
    if (nextScope && &nextScope->backend == &backend) {
        return;
    }
    backend.activate();
    activated = true;
}

} // namespace vlr::gfx
