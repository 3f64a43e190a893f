#include <vlr/tile/geometry_tile_shared_layer.hpp>
#include <vlr/tile/vector_tile_data.hpp>

#include "support/vector_tile_writer.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;

namespace {

using C = GeometryCoordinate;

// Counts the decodes of its features' rings. A decoding feature fills the caller's buffer, as a
// tile reader does; a holding one answers rings of its own.
struct Counts {
    std::size_t decodes = 0;
};

class CountingFeature final : public GeometryTileFeature {
public:
    CountingFeature(std::size_t index, bool holds, Counts& counts)
        : index_(index)
        , holds_(holds)
        , counts_(counts) {}

    FeatureType getType() const override { return FeatureType::LineString; }
    std::optional<Value> getValue(const std::string& key) const override {
        if (key == "index") {
            return Value(static_cast<std::uint64_t>(index_));
        }
        return std::nullopt;
    }
    FeatureIdentifier getID() const override { return static_cast<std::uint64_t>(100 + index_); }
    const GeometryCollection& getGeometries() const override {
        ++counts_.decodes;
        own_ = rings();
        return own_;
    }
    const GeometryCollection& readGeometries(GeometryCollection& buffer) const override {
        if (holds_) {
            return getGeometries();
        }
        ++counts_.decodes;
        buffer = rings();
        return buffer;
    }

    GeometryCollection rings() const {
        const auto i = static_cast<std::int16_t>(index_);
        return {{C(i, 0), C(i, 10), C(static_cast<std::int16_t>(i + 5), 10)}, {C(0, i), C(1, i)}};
    }

private:
    std::size_t index_;
    bool holds_;
    Counts& counts_;
    mutable GeometryCollection own_;
};

class CountingLayer final : public GeometryTileLayer {
public:
    CountingLayer(std::size_t count, bool holds, Counts& counts)
        : count_(count)
        , holds_(holds)
        , counts_(counts) {}
    std::size_t featureCount() const override { return count_; }
    std::unique_ptr<GeometryTileFeature> getFeature(std::size_t index) const override {
        return std::make_unique<CountingFeature>(index, holds_, counts_);
    }
    std::string getName() const override { return "roads"; }

private:
    std::size_t count_;
    bool holds_;
    Counts& counts_;
};

} // namespace

// Two readers of one layer, as a fill and a line layout read it: every feature's rings are
// decoded once and both take the same rings, whether the reader decodes into a buffer or holds
// its own; the rest of the feature is the wrapped one's.
TEST(SharedGeometryTileLayer, DecodesEachFeatureOnceForAllReaders) {
    for (const bool holds : {false, true}) {
        SCOPED_TRACE(holds ? "holding reader" : "decoding reader");
        Counts counts;
        SharedGeometryTileLayer shared(std::make_unique<CountingLayer>(3, holds, counts));
        auto first = shared.share();
        auto second = shared.share();
        EXPECT_EQ(second->featureCount(), 3u);
        EXPECT_EQ(second->getName(), "roads");

        std::vector<std::unique_ptr<GeometryTileFeature>> a;
        std::vector<std::unique_ptr<GeometryTileFeature>> b;
        for (std::size_t i = 0; i < 3; ++i) {
            a.push_back(first->getFeature(i));
            b.push_back(second->getFeature(i));
        }
        GeometryCollection buffer;
        for (std::size_t i = 0; i < 3; ++i) {
            const CountingFeature expected(i, holds, counts);
            const GeometryCollection& read = a[i]->readGeometries(buffer);
            EXPECT_EQ(read, expected.rings());
            // The first reader is done with the feature; the second still takes its rings.
            a[i].reset();
            EXPECT_EQ(b[i]->readGeometries(buffer), expected.rings());
            EXPECT_EQ(b[i]->getGeometries(), expected.rings());
            EXPECT_EQ(b[i]->getType(), FeatureType::LineString);
            EXPECT_EQ(b[i]->getValue("index"), Value(static_cast<std::uint64_t>(i)));
            EXPECT_EQ(b[i]->getID(), FeatureIdentifier(static_cast<std::uint64_t>(100 + i)));
        }
        EXPECT_EQ(counts.decodes, 3u);
    }
}

// Once the last reader's feature is gone its rings are freed: a feature taken afterwards decodes
// them again, and a layer that outlives the layer it was shared from still reads.
TEST(SharedGeometryTileLayer, ReleasesTheRingsWithTheLastReader) {
    Counts counts;
    std::unique_ptr<SharedGeometryTileLayer> reader;
    {
        SharedGeometryTileLayer shared(std::make_unique<CountingLayer>(2, false, counts));
        reader = shared.share();
    }
    const CountingFeature expected(1, false, counts);
    GeometryCollection buffer;
    {
        auto feature = reader->getFeature(1);
        EXPECT_EQ(feature->readGeometries(buffer), expected.rings());
        auto again = reader->getFeature(1);
        EXPECT_EQ(again->getGeometries(), expected.rings());
    }
    EXPECT_EQ(counts.decodes, 1u);
    auto later = reader->getFeature(1);
    EXPECT_EQ(later->readGeometries(buffer), expected.rings());
    EXPECT_EQ(counts.decodes, 2u);
}

// Over a layer of a tile the readers hold its features in place: each answers as the layer's own
// feature does, rings, properties, id and type, and an index beyond the features throws as the
// layer does.
TEST(SharedGeometryTileLayer, ReadsATilesLayerAsTheLayerItself) {
    const GeometryCollection square = {{C(0, 0), C(10, 0), C(10, 10), C(0, 10), C(0, 0)}};
    const GeometryCollection holed = {{C(0, 0), C(100, 0), C(100, 100), C(0, 100), C(0, 0)},
                                      {C(20, 20), C(20, 40), C(40, 40), C(40, 20), C(20, 20)}};
    test::LayerFields fields;
    fields.name = "land";
    fields.keys = {"name"};
    fields.values = {test::stringValue("a"), test::stringValue("b")};
    fields.features = {
        {7, {0, 0}, 3, test::polygonCommands(square)},
        {std::nullopt, {0, 1}, 3, test::polygonCommands(holed)},
        {9,
         {},
         2,
         {test::command(1, 1), test::zz(5), test::zz(6), test::command(2, 1), test::zz(10), test::zz(0)}}};
    const VectorTileData data(test::tile({fields}));
    const auto plain = data.getLayer("land");
    ASSERT_TRUE(plain);
    SharedGeometryTileLayer shared(data.getLayer("land"));
    auto first = shared.share();
    auto second = shared.share();
    ASSERT_EQ(first->featureCount(), 3u);
    EXPECT_EQ(first->getName(), "land");
    GeometryCollection buffer;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "feature " << i);
        const auto expected = plain->getFeature(i);
        auto a = first->getFeature(i);
        auto b = second->getFeature(i);
        EXPECT_EQ(a->readGeometries(buffer), expected->getGeometries());
        a.reset();
        EXPECT_EQ(b->getGeometries(), expected->getGeometries());
        EXPECT_EQ(b->getType(), expected->getType());
        EXPECT_EQ(b->getID(), expected->getID());
        EXPECT_EQ(b->getProperties(), expected->getProperties());
        EXPECT_EQ(b->getValue("name"), expected->getValue("name"));
    }
    EXPECT_THROW(first->getFeature(3), std::out_of_range);
    EXPECT_THROW(plain->getFeature(3), std::out_of_range);
}
