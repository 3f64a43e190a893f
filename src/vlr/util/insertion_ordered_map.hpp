#pragma once

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstddef>
#include <utility>
#include <vector>

namespace vlr {

// A hash map that iterates in the order its keys were first inserted (the flat
// hash map does not keep any order). Erasing is linear in the size.
template <class Key, class T> class InsertionOrderedMap {
public:
    using value_type = std::pair<Key, T>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    // Inserts when the key is new; an existing entry keeps its value and place.
    std::pair<iterator, bool> emplace(Key key, T value) {
        auto [position, inserted] = index_.try_emplace(key, entries_.size());
        if (!inserted) {
            return {entries_.begin() + static_cast<std::ptrdiff_t>(position->second), false};
        }
        entries_.emplace_back(std::move(key), std::move(value));
        return {std::prev(entries_.end()), true};
    }

    // Replaces the value of an existing key in its place, or appends.
    void insert_or_assign(Key key, T value) {
        auto position = find(key);
        if (position != end()) {
            position->second = std::move(value);
            return;
        }
        emplace(std::move(key), std::move(value));
    }

    iterator find(const Key& key) {
        auto position = index_.find(key);
        return position == index_.end() ? entries_.end()
                                        : entries_.begin() + static_cast<std::ptrdiff_t>(position->second);
    }
    const_iterator find(const Key& key) const {
        auto position = index_.find(key);
        return position == index_.end() ? entries_.end()
                                        : entries_.begin() + static_cast<std::ptrdiff_t>(position->second);
    }
    bool contains(const Key& key) const { return index_.contains(key); }

    std::size_t erase(const Key& key) {
        auto position = index_.find(key);
        if (position == index_.end()) {
            return 0;
        }
        const std::size_t at = position->second;
        index_.erase(position);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
        for (auto& entry : index_) {
            if (entry.second > at) {
                --entry.second;
            }
        }
        return 1;
    }

    void clear() {
        entries_.clear();
        index_.clear();
    }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    std::vector<value_type> entries_;
    boost::unordered_flat_map<Key, std::size_t> index_;
};

} // namespace vlr
