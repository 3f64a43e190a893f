#pragma once

#include <vlr/style/types.hpp>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace vlr {

class Value;

struct AnchorOffsetPair {
    style::TextVariableAnchorType anchor = style::TextVariableAnchorType::Center;
    std::array<float, 2> offset{0.0f, 0.0f};

    friend bool operator==(const AnchorOffsetPair&, const AnchorOffsetPair&) = default;
};

// The anchors a label may take, each with its own offset, in the order given; an anchor may repeat.
class VariableAnchorOffsetCollection {
public:
    VariableAnchorOffsetCollection() = default;
    explicit VariableAnchorOffsetCollection(std::vector<AnchorOffsetPair> entries)
        : entries_(std::move(entries)) {}

    const std::vector<AnchorOffsetPair>& getOffsets() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    const AnchorOffsetPair& operator[](std::size_t index) const { return entries_[index]; }

    // Compact JSON alternating anchor names and offset pairs: ["top",[0.0,1.5],"left",[-2.0,0.0]].
    std::string toString() const;
    // The same flat shape as a value array.
    Value serialize() const;

    friend bool operator==(const VariableAnchorOffsetCollection&,
                           const VariableAnchorOffsetCollection&) = default;

private:
    std::vector<AnchorOffsetPair> entries_;
};

} // namespace vlr
