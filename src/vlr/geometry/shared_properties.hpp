#pragma once

#include <vlr/util/feature.hpp>

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace vlr {

// A feature's properties, shared by every copy until one is written: a cluster's are made once
// for every tile that shows it, a cut feature's once for every tile it reaches. Reads as a
// PropertyMap; a write makes the copy its own first. Copies may be read from several threads at
// once; one that is written belongs to one thread.
class SharedProperties {
public:
    using const_iterator = PropertyMap::const_iterator;
    using iterator = PropertyMap::const_iterator;
    using value_type = PropertyMap::value_type;

    SharedProperties() = default;
    SharedProperties(PropertyMap properties)
        : map_(std::make_shared<PropertyMap>(std::move(properties)))
        , owned_(true) {}
    SharedProperties(std::initializer_list<value_type> properties)
        : SharedProperties(PropertyMap(properties)) {}
    // Shares what the pointer holds; null reads as empty.
    explicit SharedProperties(std::shared_ptr<const PropertyMap> shared)
        : map_(std::move(shared)) {}

    const PropertyMap& get() const { return map_ ? *map_ : none(); }
    operator const PropertyMap&() const { return get(); }
    // Whether two share one map, not only equal ones.
    bool sharesWith(const SharedProperties& other) const { return map_ && map_ == other.map_; }

    const_iterator begin() const { return get().begin(); }
    const_iterator end() const { return get().end(); }
    const_iterator find(const std::string& key) const { return get().find(key); }
    const Value& at(const std::string& key) const { return get().at(key); }
    std::size_t count(const std::string& key) const { return get().count(key); }
    bool contains(const std::string& key) const { return get().contains(key); }
    std::size_t size() const { return get().size(); }
    bool empty() const { return get().empty(); }

    Value& operator[](const std::string& key) { return own()[key]; }

    friend bool operator==(const SharedProperties& a, const SharedProperties& b) {
        return a.get() == b.get();
    }
    friend bool operator==(const SharedProperties& a, const PropertyMap& b) { return a.get() == b; }

private:
    static const PropertyMap& none() {
        static const PropertyMap nothing;
        return nothing;
    }

    PropertyMap& own() {
        if (!owned_ || map_.use_count() != 1) {
            map_ = std::make_shared<PropertyMap>(get());
            owned_ = true;
        }
        // Made by this class as a mutable map and held by this copy alone.
        return const_cast<PropertyMap&>(*map_);
    }

    std::shared_ptr<const PropertyMap> map_;
    // Whether map_ was made here, so that it may be written once no other copy holds it.
    bool owned_ = false;
};

} // namespace vlr
