#pragma once

#include <vlr/util/immutable.hpp>

#include <boost/unordered/unordered_flat_set.hpp>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vlr::style {

// The style's sources or layers: the owned objects in style order, and the list of their
// implementations that frame snapshots share. A list a snapshot holds is never changed: a change
// copies the vector of pointers (not the implementations) and installs the copy. With SortedImpls
// the list is kept sorted by id, else it follows the objects' order.
template <class T, bool SortedImpls> class Collection {
public:
    using Impl = typename T::Impl;
    using ImplList = std::vector<Immutable<Impl>>;

    std::size_t size() const { return wrappers.size(); }

    // The position of an id among the objects, or size() when absent.
    std::size_t index(const std::string& id) const {
        auto found = std::find_if(wrappers.begin(), wrappers.end(), [&](const std::unique_ptr<T>& wrapper) {
            return wrapper->baseImpl->id == id;
        });
        return static_cast<std::size_t>(found - wrappers.begin());
    }

    // Whether an object has the id; answered without a search.
    bool contains(const std::string& id) const { return ids_.contains(id); }

    T* get(const std::string& id) const {
        const std::size_t i = index(id);
        return i < wrappers.size() ? wrappers[i].get() : nullptr;
    }

    std::vector<T*> getAll() const {
        std::vector<T*> result;
        result.reserve(wrappers.size());
        for (const auto& wrapper : wrappers) {
            result.push_back(wrapper.get());
        }
        return result;
    }

    // The position of an id in the sorted implementation list: the first whose id is not less.
    std::size_t implIndex(const std::string& id) const {
        auto found = std::lower_bound(
            impls->begin(), impls->end(), id,
            [](const Immutable<Impl>& impl, const std::string& key) { return impl->id < key; });
        return static_cast<std::size_t>(found - impls->begin());
    }

    // Takes over an object at a position among the objects (the end to append).
    T* insert(std::unique_ptr<T> wrapper, std::size_t position) {
        const std::size_t implPosition = SortedImpls ? implIndex(wrapper->baseImpl->id) : position;
        ImplList& list = writable();
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(implPosition), wrapper->baseImpl);
        ids_.insert(wrapper->baseImpl->id);
        T* added = wrapper.get();
        wrappers.insert(wrappers.begin() + static_cast<std::ptrdiff_t>(position), std::move(wrapper));
        return added;
    }

    // Gives up the object at a position among the objects.
    std::unique_ptr<T> remove(std::size_t position) {
        std::unique_ptr<T> removed = std::move(wrappers[position]);
        wrappers.erase(wrappers.begin() + static_cast<std::ptrdiff_t>(position));
        const std::size_t implPosition = SortedImpls ? implIndex(removed->baseImpl->id) : position;
        ImplList& list = writable();
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(implPosition));
        ids_.erase(removed->baseImpl->id);
        return removed;
    }

    // Republishes an object's current implementation.
    void update(const T& wrapper) {
        const std::string& id = wrapper.baseImpl->id;
        const std::size_t position = SortedImpls ? implIndex(id) : index(id);
        if (position >= impls->size() || (*impls)[position]->id != id) {
            return;
        }
        writable()[position] = wrapper.baseImpl;
    }

    void clear() {
        impls = std::make_shared<ImplList>();
        ids_.clear();
        while (!wrappers.empty()) {
            wrappers.pop_back();
        }
    }

    std::vector<std::unique_ptr<T>> wrappers;
    // Always made mutable, so that writable() may change a list that nobody else holds.
    Immutable<ImplList> impls = std::make_shared<ImplList>();

private:
    boost::unordered_flat_set<std::string> ids_;

    // The list to change: the installed one when no snapshot shares it, else a fresh copy, which
    // is installed. Snapshots are taken on this thread only, so a count of one cannot grow while
    // the list is changed.
    ImplList& writable() {
        if (impls.use_count() != 1) {
            impls = std::make_shared<ImplList>(*impls);
        }
        return const_cast<ImplList&>(*impls);
    }
};

} // namespace vlr::style
