/*
 * Keeps a stack of scopes for each thread, linked through priorScope_ and nextScope_, with its top
 * in thread storage. A constructor links itself to the current top, deactivates that scope's
 * backend if it is active and different, then activates its own. The destructor goes the other way
 * and makes the prior scope the top again.
 */
#include <vlr/gfx/backend_scope.hpp>

#include <vlr/gfx/renderer_backend.hpp>

#include <QThreadStorage>

namespace vlr::gfx {
namespace {

// QThreadStorage deletes a stored pointer when it is replaced or the thread ends; wrapped in a
// struct, the scope is only referred to, not owned.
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

BackendScope::BackendScope(RendererBackend& backend, ScopeType scopeType)
    : priorScope_(readTop())
    , backend_(backend)
    , scopeType_(scopeType) {
    if (priorScope_) {
        priorScope_->nextScope_ = this;
        if (priorScope_->activated_ && &priorScope_->backend_ != &backend_) {
            priorScope_->backend_.deactivate();
            priorScope_->activated_ = false;
        }
    }
    activate();
    writeTop(this);
}

BackendScope::~BackendScope() {
    if (activated_ && (!nextScope_ || &nextScope_->backend_ != &backend_)) {
        backend_.deactivate();
        activated_ = false;
    }
    if (priorScope_) {
        // The prior scope still points at this one as its next, so a prior scope for the same
        // backend, which was never deactivated, is not activated twice.
        priorScope_->activate();
        writeTop(priorScope_);
        priorScope_->nextScope_ = nullptr;
    } else {
        writeTop(nullptr);
    }
}

void BackendScope::activate() {
    if (scopeType_ == ScopeType::AlreadyActive) {
        return;
    }
    // activated_ stays false here, so this scope's destructor leaves the backend current for the
    // outer scope.
    if (priorScope_ && &priorScope_->backend_ == &backend_) {
        return;
    }
    if (nextScope_ && &nextScope_->backend_ == &backend_) {
        return;
    }
    backend_.activate();
    activated_ = true;
}

} // namespace vlr::gfx
