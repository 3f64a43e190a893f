#pragma once

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstddef>
#include <utility>
#include <vector>

namespace vlr {

// A hash map that iterates in the order its keys were first inserted (the flat
// hash map does not keep any order). Erasing is linear in the size. While it
// holds a few entries (a tile's layers mostly) they are found by a scan, and
// the hash index is built only once more arrive.
template <class Key, class T> class InsertionOrderedMap {
public:
    using value_type = std::pair<Key, T>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    // Inserts when the key is new; an existing entry keeps its value and place.
    std::pair<iterator, bool> emplace(Key key, T value) {
        if (indexed_) {
            auto [position, inserted] = index_.try_emplace(key, entries_.size());
            if (!inserted) {
                return {entries_.begin() + static_cast<std::ptrdiff_t>(position->second), false};
            }
        } else {
            if (const std::size_t at = scan(key); at != entries_.size()) {
                return {entries_.begin() + static_cast<std::ptrdiff_t>(at), false};
            }
            if (entries_.size() == scanned) {
                index_.reserve(2 * scanned);
                for (std::size_t i = 0; i < entries_.size(); ++i) {
                    index_.emplace(entries_[i].first, i);
                }
                index_.emplace(key, entries_.size());
                indexed_ = true;
            } else if (entries_.empty()) {
                entries_.reserve(firstRoom);
            }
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

    iterator find(const Key& key) { return entries_.begin() + static_cast<std::ptrdiff_t>(locate(key)); }
    const_iterator find(const Key& key) const {
        return entries_.begin() + static_cast<std::ptrdiff_t>(locate(key));
    }
    bool contains(const Key& key) const { return locate(key) != entries_.size(); }

    std::size_t erase(const Key& key) {
        const std::size_t at = locate(key);
        if (at == entries_.size()) {
            return 0;
        }
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
        if (indexed_) {
            index_.erase(key);
            for (auto& entry : index_) {
                if (entry.second > at) {
                    --entry.second;
                }
            }
        }
        return 1;
    }

    void clear() {
        entries_.clear();
        index_.clear();
        indexed_ = false;
    }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    // Up to this many entries a scan finds a key for less than hashing it; the first allocation
    // takes room for a tile's usual few.
    static constexpr std::size_t scanned = 8;
    static constexpr std::size_t firstRoom = 4;

    std::size_t scan(const Key& key) const {
        std::size_t i = 0;
        while (i < entries_.size() && !(entries_[i].first == key)) {
            ++i;
        }
        return i;
    }
    // The entry's place, or the size when the key is absent.
    std::size_t locate(const Key& key) const {
        if (!indexed_) {
            return scan(key);
        }
        const auto position = index_.find(key);
        return position == index_.end() ? entries_.size() : position->second;
    }

    std::vector<value_type> entries_;
    // Empty until the entries outgrow the scan; then kept for good, until clear().
    boost::unordered_flat_map<Key, std::size_t> index_;
    bool indexed_ = false;
};

} // namespace vlr
