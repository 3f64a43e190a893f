#pragma once

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstddef>
#include <utility>
#include <vector>

namespace vlr::util {

// A hash map that walks its entries in the order they were first inserted. Entries are never
// erased one by one, only all at once; references to values stay valid until the next insert.
template <class Key, class Value> class InsertionOrderedMap {
public:
    using value_type = std::pair<Key, Value>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    // An existing key keeps its value; answers the entry and whether it was inserted.
    template <class... Args> std::pair<iterator, bool> try_emplace(const Key& key, Args&&... args) {
        if (auto found = index_.find(key); found != index_.end()) {
            return {entries_.begin() + static_cast<std::ptrdiff_t>(found->second), false};
        }
        index_.emplace(key, entries_.size());
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                              std::forward_as_tuple(std::forward<Args>(args)...));
        return {entries_.end() - 1, true};
    }

    Value& operator[](const Key& key) { return try_emplace(key).first->second; }

    iterator find(const Key& key) {
        auto found = index_.find(key);
        return found == index_.end() ? entries_.end()
                                     : entries_.begin() + static_cast<std::ptrdiff_t>(found->second);
    }
    const_iterator find(const Key& key) const {
        auto found = index_.find(key);
        return found == index_.end() ? entries_.end()
                                     : entries_.begin() + static_cast<std::ptrdiff_t>(found->second);
    }
    bool contains(const Key& key) const { return index_.contains(key); }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() {
        entries_.clear();
        index_.clear();
    }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    std::vector<value_type> entries_;
    boost::unordered_flat_map<Key, std::size_t> index_;
};

} // namespace vlr::util
