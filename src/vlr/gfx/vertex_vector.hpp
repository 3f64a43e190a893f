#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace vlr::gfx {

// What a graphics backend attaches to a vector once it holds a copy on the GPU.
class BackendBuffer {
public:
    virtual ~BackendBuffer() = default;
};

// A polygon or line with more vertices than 16-bit indices can address.
class GeometryTooLongException : public std::exception {};

inline double steadyClockSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Counts the changes a drawable's upload looks for in its vertex data: a vector modified in place,
// an attribute given other values or other shared data. A drawable that saw no change since its
// last look need not visit its attributes again.
inline std::atomic<std::uint64_t> vertexDataChanges{0};
inline void noteVertexDataChange() {
    vertexDataChanges.fetch_add(1, std::memory_order_relaxed);
}
inline std::uint64_t vertexDataChangeCount() {
    return vertexDataChanges.load(std::memory_order_relaxed);
}

// Vertex data shared by a bucket and the drawables built from it. Built on a
// worker thread, then read and updated on the render thread only.
class VertexVectorBase {
public:
    VertexVectorBase() = default;
    VertexVectorBase(const VertexVectorBase&) = delete;
    VertexVectorBase& operator=(const VertexVectorBase&) = delete;
    virtual ~VertexVectorBase() = default;

    virtual const void* getRawData() const = 0;
    virtual std::size_t getRawSize() const = 0;
    virtual std::size_t getRawCount() const = 0;

    bool isDirty() const { return dirty_; }
    void setDirty(bool dirty = true) { dirty_ = dirty; }
    // When the elements last changed in place, in steady-clock seconds; the
    // backend transfers the vector again when this is newer than its copy.
    double getModifiedTime() const { return modified_; }
    void updateModifiedTime() {
        modified_ = steadyClockSeconds();
        noteVertexDataChange();
    }
    // Turns a pending change into a fresh modification time.
    void stampIfDirty() {
        if (dirty_) {
            dirty_ = false;
            updateModifiedTime();
        }
    }

    bool isReleased() const { return released_; }
    // Drops the CPU copy of vectors the backend already holds; marks it released.
    virtual void release() = 0;

    std::unique_ptr<BackendBuffer> backendBuffer;

protected:
    bool dirty_ = true;
    bool released_ = false;
    double modified_ = steadyClockSeconds();
};

template <class Vertex> class VertexVector final : public VertexVectorBase {
public:
    using value_type = Vertex;

    template <class... Args> void emplace_back(Args&&... args) {
        elements_.emplace_back(std::forward<Args>(args)...);
        dirty_ = true;
    }
    // A few elements behind one capacity check rather than one check each.
    template <class... Values> void append(const Values&... values) {
        Vertex* out = grow(sizeof...(Values));
        ((*out++ = values), ...);
        dirty_ = true;
    }
    // `n` copies of one value, as a data-driven attribute holds for every vertex of a feature.
    void appendCopies(std::size_t n, const Vertex& value) {
        if (n == 0) {
            return;
        }
        elements_.insert(elements_.end(), n, value);
        dirty_ = true;
    }
    void reserve(std::size_t n) { elements_.reserve(n); }
    // `n` elements made at the end for the caller to write, a whole run behind one capacity check,
    // so that a loop filling them is free of the vector's bookkeeping and can be vectorised.
    Vertex* extend(std::size_t n) {
        dirty_ = true;
        return grow(n);
    }
    // Drops everything from `n` on; used to take back a feature that cannot be drawn.
    void resize(std::size_t n) {
        elements_.resize(n);
        dirty_ = true;
    }

    std::size_t elements() const { return elements_.size(); }
    bool empty() const { return elements_.empty(); }
    const Vertex& at(std::size_t i) const { return elements_.at(i); }
    Vertex& at(std::size_t i) {
        dirty_ = true;
        return elements_.at(i);
    }
    const std::vector<Vertex>& vector() const { return elements_; }

    // Starts writing the elements anew. What they were is kept until `finishRewrite`, so that a
    // rewrite coming out byte for byte the same is no change and nothing is uploaded again.
    void beginRewrite() {
        if (!rewriting_) {
            rewriting_ = true;
            dirtyBeforeRewrite_ = dirty_;
            previous_.swap(elements_);
        }
        elements_.clear();
        dirty_ = true;
    }
    // Ends a rewrite; a change pending from before it stays pending.
    void finishRewrite() {
        if (!rewriting_) {
            return;
        }
        rewriting_ = false;
        if (!dirtyBeforeRewrite_ && previous_.size() == elements_.size() &&
            (elements_.empty() ||
             std::memcmp(previous_.data(), elements_.data(), elements_.size() * sizeof(Vertex)) == 0)) {
            dirty_ = false;
        }
    }

    const void* getRawData() const override { return elements_.data(); }
    std::size_t getRawSize() const override { return sizeof(Vertex); }
    std::size_t getRawCount() const override { return elements_.size(); }

    void release() override {
        if (backendBuffer) {
            elements_.clear();
            elements_.shrink_to_fit();
        }
        previous_.clear();
        previous_.shrink_to_fit();
        rewriting_ = false;
        released_ = true;
    }

private:
    // Room for `n` more elements at the end; the vector grows by doubling, as one at a time would.
    Vertex* grow(std::size_t n) {
        const std::size_t size = elements_.size();
        elements_.resize(size + n);
        return elements_.data() + size;
    }

    std::vector<Vertex> elements_;
    // The elements before the rewrite under way; afterwards only their storage, reused.
    std::vector<Vertex> previous_;
    bool rewriting_ = false;
    bool dirtyBeforeRewrite_ = false;
};

// 16-bit indices, relative to the segment they belong to.
class IndexVectorBase {
public:
    IndexVectorBase() = default;
    IndexVectorBase(const IndexVectorBase&) = delete;
    IndexVectorBase& operator=(const IndexVectorBase&) = delete;
    virtual ~IndexVectorBase() = default;

    std::size_t elements() const { return indices_.size(); }
    bool empty() const { return indices_.empty(); }
    const std::vector<std::uint16_t>& vector() const { return indices_; }
    const std::uint16_t* data() const { return indices_.data(); }
    void reserve(std::size_t n) { indices_.reserve(n); }
    void resize(std::size_t n) {
        indices_.resize(n);
        dirty_ = true;
    }
    // `n` indices made at the end for the caller to write, as VertexVector::extend.
    std::uint16_t* extend(std::size_t n) {
        const std::size_t size = indices_.size();
        indices_.resize(size + n);
        dirty_ = true;
        return indices_.data() + size;
    }
    // Adds `offset` to every index from `start` on, for a unit written before its segment was
    // known; sums wrap at 16 bits.
    void offsetFrom(std::size_t start, std::uint16_t offset) {
        for (std::size_t i = start; i < indices_.size(); ++i) {
            indices_[i] = static_cast<std::uint16_t>(indices_[i] + offset);
        }
        dirty_ = true;
    }
    bool isDirty() const { return dirty_; }
    void setDirty(bool dirty = true) { dirty_ = dirty; }

    std::unique_ptr<BackendBuffer> backendBuffer;

protected:
    // Appends the indices behind one capacity check; the vector grows by doubling.
    template <class... Indices> void append(Indices... indices) {
        const std::size_t size = indices_.size();
        indices_.resize(size + sizeof...(Indices));
        std::uint16_t* out = indices_.data() + size;
        ((*out++ = indices), ...);
        dirty_ = true;
    }

    std::vector<std::uint16_t> indices_;
    bool dirty_ = true;
};

class TriangleIndexVector final : public IndexVectorBase {
public:
    void emplace_back(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
        // Element by element: a range insert goes through the library's general, out-of-line path,
        // and where room was made beforehand these beat a block append.
        indices_.push_back(a);
        indices_.push_back(b);
        indices_.push_back(c);
        dirty_ = true;
    }
    // The two triangles of a quad, abc and def.
    void emplace_back(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d, std::uint16_t e,
                      std::uint16_t f) {
        append(a, b, c, d, e, f);
    }
};

class LineIndexVector final : public IndexVectorBase {
public:
    void emplace_back(std::uint16_t a, std::uint16_t b) {
        indices_.push_back(a);
        indices_.push_back(b);
        dirty_ = true;
    }
};

} // namespace vlr::gfx
