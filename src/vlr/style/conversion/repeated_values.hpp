#pragma once

#include <vlr/style/conversion/generic_value.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vlr::style::conversion {

// A style repeats itself: the same zoom curves, colour ramps and token strings stand in many
// layers. While one of these is in scope on the thread, a property value written exactly as an
// earlier one of the same kind takes that one's converted result instead of being converted again.
// Values compare by their written form (types, number representations and member order alike),
// so a reused result is the one its own conversion would have made. Only values of parsed JSON
// take part; outside a scope every value is converted.
class RepeatedValues {
public:
    RepeatedValues();
    RepeatedValues(const RepeatedValues&) = delete;
    RepeatedValues& operator=(const RepeatedValues&) = delete;
    ~RepeatedValues();

    // The thread's scope, or null.
    static RepeatedValues* current();

    // A value as the look-up knows it: where it is written, the kind of its conversion, its hash.
    struct Key {
        const rapidjson::Value* json;
        const char* kind;
        unsigned flags;
        std::uint64_t hash;
    };

    // What a conversion into V with these flags made of a value written as this one before. When
    // the value takes part, key is set, for keeping its own result.
    template <class V> const V* find(const GenericValue& value, unsigned flags, std::optional<Key>& key) {
        key = keyOf(value, &tag<V>, flags);
        return key ? static_cast<const V*>(lookUp(*key)) : nullptr;
    }

    template <class V> void keep(const Key& key, const V& result) {
        store(key, std::make_shared<const V>(result));
    }

private:
    struct Entry {
        Key key;
        std::shared_ptr<const void> result;
    };

    template <class V> static constexpr char tag = 0;

    static std::optional<Key> keyOf(const GenericValue& value, const char* kind, unsigned flags);
    const void* lookUp(const Key& key) const;
    void store(const Key& key, std::shared_ptr<const void> result);

    RepeatedValues* outer_;
    // By hash; equal hashes are told apart by the written form.
    boost::unordered_flat_map<std::uint64_t, std::vector<Entry>> entries_;
};

} // namespace vlr::style::conversion
