#include "support/vector_tile_writer.hpp"

#include <protozero/pbf_writer.hpp>

namespace vlr::test {

std::string encode(const FeatureFields& input) {
    std::string out;
    protozero::pbf_writer writer(out);
    if (input.id) {
        writer.add_uint64(1, *input.id);
    }
    if (!input.tags.empty()) {
        writer.add_packed_uint32(2, input.tags.begin(), input.tags.end());
    }
    if (input.type) {
        writer.add_uint32(3, *input.type);
    }
    if (!input.geometry.empty()) {
        writer.add_packed_uint32(4, input.geometry.begin(), input.geometry.end());
    }
    return out;
}

std::shared_ptr<const std::string> tile(const std::vector<LayerFields>& layers) {
    std::string out;
    protozero::pbf_writer writer(out);
    for (const auto& input : layers) {
        std::string layer;
        protozero::pbf_writer fields(layer);
        if (input.name) {
            fields.add_string(1, *input.name);
        }
        for (const auto& f : input.features) {
            fields.add_message(2, encode(f));
        }
        for (const auto& k : input.keys) {
            fields.add_string(3, k);
        }
        for (const auto& v : input.values) {
            fields.add_message(4, v);
        }
        if (input.extent) {
            fields.add_uint32(5, *input.extent);
        }
        if (input.version) {
            fields.add_uint32(15, *input.version);
        }
        writer.add_message(3, layer);
    }
    return std::make_shared<const std::string>(out);
}

std::string stringValue(const std::string& s) {
    std::string out;
    protozero::pbf_writer(out).add_string(1, s);
    return out;
}

std::uint32_t command(std::uint32_t id, std::uint32_t count) {
    return (count << 3) | id;
}

std::uint32_t zz(std::int32_t v) {
    return static_cast<std::uint32_t>((v << 1) ^ (v >> 31));
}

} // namespace vlr::test
