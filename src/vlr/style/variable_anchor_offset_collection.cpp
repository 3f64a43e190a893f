/*
 * Writes the anchor and offset pairs out in two forms, JSON text and a value array. Both walk the
 * entries in stored order and take anchor names from the same enumeration table, so they agree in
 * shape.
 */
#include <vlr/style/variable_anchor_offset_collection.hpp>

#include <vlr/util/feature.hpp>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace vlr {

std::string VariableAnchorOffsetCollection::toString() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartArray();
    for (const auto& entry : entries_) {
        writer.String(style::Enum<style::TextVariableAnchorType>::toString(entry.anchor));
        writer.StartArray();
        // Widening float to double is exact, so the digits are those of the stored float: 0.1f
        // comes out as 0.10000000149011612.
        writer.Double(static_cast<double>(entry.offset[0]));
        writer.Double(static_cast<double>(entry.offset[1]));
        writer.EndArray();
    }
    writer.EndArray();
    return {buffer.GetString(), buffer.GetSize()};
}

Value VariableAnchorOffsetCollection::serialize() const {
    ValueArray result;
    // Each entry adds two elements, its name and its offset array.
    result.reserve(entries_.size() * 2);
    for (const auto& entry : entries_) {
        result.emplace_back(std::string(style::Enum<style::TextVariableAnchorType>::toString(entry.anchor)));
        result.emplace_back(
            ValueArray{static_cast<double>(entry.offset[0]), static_cast<double>(entry.offset[1])});
    }
    return result;
}

} // namespace vlr
