#pragma once

#include <vlr/style/expression/value.hpp>
#include <vlr/style/filter.hpp>
#include <vlr/style/layer_impl.hpp>

#include <string>

namespace vlr {

// The text under which a tile worker lets layers share one bucket and one layout: equal exactly
// when type, source, source layer, zoom range, visibility, filter and layout properties are. Only
// ever compared within one process; the type enters by the address of its static record. Made
// once per layer implementation, which keeps it.
const std::string& layoutGroupingKey(const style::LayerImpl& impl);

// The filter's part of the key: its serialised expression, or null without one.
void layoutGroupingKeyFilter(style::expression::JSONWriter& writer, const style::Filter& filter);

} // namespace vlr
