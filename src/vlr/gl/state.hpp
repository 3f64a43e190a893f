#pragma once

namespace vlr::gl {

// One GL state value as the context last set it. Setting it issues the GL call only when the
// value differs or the entry is dirty, that is when GL may hold something else than the cache.
template <class Value> class State {
public:
    using Type = typename Value::Type;

    State() = default;

    void operator=(const Type& value) {
        if (dirty_ || !(current_ == value)) {
            current_ = value;
            dirty_ = false;
            Value::set(current_);
        }
    }

    // Records what GL is known to hold, without a GL call.
    void setCurrentValue(const Type& value) {
        current_ = value;
        dirty_ = false;
    }

    const Type& getCurrentValue() const { return current_; }
    bool isDirty() const { return dirty_; }
    void setDirty() { dirty_ = true; }

private:
    Type current_ = Value::Default;
    bool dirty_ = true;
};

} // namespace vlr::gl
