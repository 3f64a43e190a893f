/*
 * Remembers converted property values while a scope object lives on the thread. A value is hashed
 * over its whole JSON tree together with the conversion's kind and flags; entries under that hash
 * are then compared member by member, so a collision cannot yield a wrong result. Keys point into
 * the parsed document rather than copying it, so the document must stay alive and unchanged while
 * the scope is used.
 */
#include <vlr/style/conversion/repeated_values.hpp>

#include <vlr/util/fnv1a.hpp>

#include <rapidjson/document.h>

#include <bit>
#include <cstring>
#include <string_view>

namespace vlr::style::conversion {

namespace {

// The innermost scope of this thread. Each scope remembers the one before it, so scopes must end
// in reverse order on the thread that began them.
thread_local RepeatedValues* currentScope = nullptr;

// Deeper values are converted each time: hashing and comparing them recurse once per level.
constexpr std::size_t maxDepth = 32;

std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
    hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    return hash;
}

std::string_view textOf(const rapidjson::Value& value) {
    return {value.GetString(), value.GetStringLength()};
}

// How a number was written: an integer of some range, or with a fraction or exponent.
unsigned numberForm(const rapidjson::Value& value) {
    // The integer 1 fits all four integer ranges and gives 2+4+8+16 = 30, -1 gives 2+8 = 10, and
    // 1.0 gives 1. So 1 and 1.0 are different forms.
    return (value.IsDouble() ? 1u : 0u) | (value.IsInt() ? 2u : 0u) | (value.IsUint() ? 4u : 0u) |
           (value.IsInt64() ? 8u : 0u) | (value.IsUint64() ? 16u : 0u);
}

std::uint64_t numberBits(const rapidjson::Value& value) {
    if (value.IsDouble()) {
        // Bits rather than values are compared, so 0.0 and -0.0 stay apart.
        return std::bit_cast<std::uint64_t>(value.GetDouble());
    }
    // -1 and the largest 64-bit unsigned integer yield the same bits here; numberForm, 10 against
    // 16, tells them apart.
    return value.IsUint64() ? value.GetUint64() : static_cast<std::uint64_t>(value.GetInt64());
}

bool hashOf(const rapidjson::Value& value, std::size_t depth, std::uint64_t& hash) {
    // The outermost value has depth 0, so depth 32 is still hashed and 33 gives up. The hash is
    // then incomplete and must not be used.
    if (depth > maxDepth) {
        return false;
    }
    hash = mix(hash, static_cast<std::uint64_t>(value.GetType()));
    switch (value.GetType()) {
    case rapidjson::kStringType:
        hash = mix(hash, util::fnv1a64(textOf(value)));
        return true;
    case rapidjson::kNumberType:
        hash = mix(mix(hash, numberForm(value)), numberBits(value));
        return true;
    case rapidjson::kArrayType:
        // Mixing in the size marks where nested arrays end, which helps [[1], 2] and [[1, 2]] to
        // hash apart.
        hash = mix(hash, value.Size());
        for (const auto& element : value.GetArray()) {
            if (!hashOf(element, depth + 1, hash)) {
                return false;
            }
        }
        return true;
    case rapidjson::kObjectType:
        hash = mix(hash, value.MemberCount());
        for (const auto& member : value.GetObject()) {
            hash = mix(hash, util::fnv1a64(textOf(member.name)));
            if (!hashOf(member.value, depth + 1, hash)) {
                return false;
            }
        }
        return true;
    // Null, true and false are separate types in RapidJSON, so the type mixed in above already
    // says everything.
    default:
        return true;
    }
}

// The same written form: what one conversion reads of a value, the other reads alike.
bool sameForm(const rapidjson::Value& a, const rapidjson::Value& b) {
    if (a.GetType() != b.GetType()) {
        return false;
    }
    switch (a.GetType()) {
    case rapidjson::kStringType:
        return textOf(a) == textOf(b);
    case rapidjson::kNumberType:
        return numberForm(a) == numberForm(b) && numberBits(a) == numberBits(b);
    case rapidjson::kArrayType: {
        if (a.Size() != b.Size()) {
            return false;
        }
        for (rapidjson::SizeType i = 0; i < a.Size(); ++i) {
            if (!sameForm(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    case rapidjson::kObjectType: {
        if (a.MemberCount() != b.MemberCount()) {
            return false;
        }
        // Members are paired by position, so {"a":1,"b":2} and {"b":2,"a":1} count as different.
        for (auto i = a.MemberBegin(), j = b.MemberBegin(); i != a.MemberEnd(); ++i, ++j) {
            if (textOf(i->name) != textOf(j->name) || !sameForm(i->value, j->value)) {
                return false;
            }
        }
        return true;
    }
    default:
        return true;
    }
}

} // namespace

RepeatedValues::RepeatedValues()
    : outer_(currentScope) {
    currentScope = this;
}

RepeatedValues::~RepeatedValues() {
    currentScope = outer_;
}

RepeatedValues* RepeatedValues::current() {
    return currentScope;
}

std::optional<RepeatedValues::Key> RepeatedValues::keyOf(const GenericValue& value, const char* kind,
                                                         unsigned flags) {
    const rapidjson::Value* json = jsonOf(value);
    // Numbers and booleans convert at once; only what takes parsing is worth a look-up.
    if (!json || !(json->IsArray() || json->IsObject() || json->IsString())) {
        return std::nullopt;
    }
    // The address of the kind tag identifies the result type; its character is never read.
    std::uint64_t hash = mix(reinterpret_cast<std::uintptr_t>(kind), flags);
    if (!hashOf(*json, 0, hash)) {
        return std::nullopt;
    }
    return Key{json, kind, flags, hash};
}

const void* RepeatedValues::lookUp(const Key& key) const {
    const auto found = entries_.find(key.hash);
    if (found == entries_.end()) {
        return nullptr;
    }
    for (const Entry& entry : found->second) {
        // The kind must match for the caller's cast from void to be valid, and the flags because
        // they can change the result.
        if (entry.key.kind == key.kind && entry.key.flags == key.flags &&
            sameForm(*entry.key.json, *key.json)) {
            // The entry keeps ownership. The pointer outlives growth of the map, but not the
            // scope.
            return entry.result.get();
        }
    }
    return nullptr;
}

void RepeatedValues::store(const Key& key, std::shared_ptr<const void> result) {
    entries_[key.hash].push_back(Entry{key, std::move(result)});
}

} // namespace vlr::style::conversion
