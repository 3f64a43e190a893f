/*
 * Reads every tile of the demo MBTiles archive through SQLite and checks the engine's vector tile
 * decoder against a second reading. The first test saves each decompressed tile as a file,
 * describes the engine's view of two named layers as one JSON line per feature, and leaves the
 * comparison to a Python script. The second stays in the process and compares the allocation-free
 * readers with the feature objects. Both end with minimum counts, so that an archive yielding
 * little or nothing cannot pass.
 */
#include <vlr/style/conversion/stringify.hpp>
#include <vlr/tile/vector_tile_data.hpp>
#include <vlr/util/compression.hpp>

#include "support/child_process.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <protozero/pbf_reader.hpp>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <chrono>
#include <fstream>
#include <set>

using namespace vlr;

// Every tile of the demo archive, read by the engine's reader and by GDAL's
// MVT driver: the same layers, features, properties and coordinates.
TEST(VectorTileDemo, AgreesWithGDALOnEveryTile) {
    QTemporaryDir tiles;
    ASSERT_TRUE(tiles.isValid());
    // Qt registers connections by name for the whole process, so each test takes a name of its
    // own; reusing one would replace the earlier connection.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "vector-tile-demo");
    db.setDatabaseName(
        QString::fromStdString(vlr::test::fixturePath("../../demo/data/natural-earth.mbtiles")));
    db.setConnectOptions("QSQLITE_OPEN_READONLY");
    ASSERT_TRUE(db.open());

    std::string lines;
    std::size_t features = 0;
    std::size_t tileCount = 0;
    // One buffer for every feature, as the bucket layouts read them: it must give each feature's rings.
    GeometryCollection reused;
    std::size_t reusedMismatches = 0;
    {
        // The query lives in an inner block so that it is destroyed before the connection is
        // closed; until then it would still hold its SQLite statement.
        QSqlQuery query("SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles", db);
        ASSERT_TRUE(query.exec());
        while (query.next()) {
            const QByteArray blob = query.value(3).toByteArray();
            // A neutral name: GDAL would georeference a tile named like z/x/y.
            const std::string name = "tile" + std::to_string(tileCount++);
            auto bytes = std::make_shared<const std::string>(
                util::decompress(std::string(blob.data(), blob.size()), 47));
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the script can read it. Its name without the extension is the
            // "tile" value of the lines below, which ties each line to its file.
            std::ofstream(tiles.path().toStdString() + "/" + name + ".pbf", std::ios::binary) << *bytes;
            VectorTileData data(bytes);
            for (const char* layerName : {"countries", "places"}) {
                const auto layer = data.getLayer(layerName);
                // A tile need not hold both layers; an absent one comes back null and adds no
                // lines.
                if (!layer) {
                    continue;
                }
                for (std::size_t i = 0; i < layer->featureCount(); ++i) {
                    const auto feature = layer->getFeature(i);
                    rapidjson::StringBuffer buffer;
                    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
                    writer.StartObject();
                    writer.Key("tile");
                    writer.String(name);
                    writer.Key("layer");
                    writer.String(layerName);
                    writer.Key("index");
                    writer.Uint64(i);
                    writer.Key("type");
                    writer.Uint(static_cast<unsigned>(feature->getType()));
                    writer.Key("properties");
                    writer.StartObject();
                    for (const auto& [key, value] : feature->getProperties()) {
                        writer.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
                        style::conversion::writeFeatureValue(writer, value,
                                                             style::conversion::WriteFloatingPoint{});
                    }
                    writer.EndObject();
                    // `reused` still holds the previous feature's rings when it is read into, so
                    // leftover rings or points would show here. The expected side comes from a
                    // newly fetched feature. Differences are counted, and one expectation after
                    // the loop reports them.
                    if (feature->readGeometries(reused) != layer->getFeature(i)->getGeometries()) {
                        ++reusedMismatches;
                    }
                    writer.Key("rings");
                    writer.StartArray();
                    for (const auto& ring : feature->getGeometries()) {
                        writer.StartArray();
                        for (const auto& p : ring) {
                            writer.StartArray();
                            writer.Int(p.x);
                            writer.Int(p.y);
                            writer.EndArray();
                        }
                        writer.EndArray();
                    }
                    writer.EndArray();
                    writer.EndObject();
                    // The writer escapes control characters inside strings, so a property text
                    // with a line break stays on its line and the newline added next separates
                    // features only.
                    lines += buffer.GetString();
                    lines += '\n';
                    ++features;
                }
            }
        }
    }
    db.close();
    EXPECT_GT(features, 4000u);
    EXPECT_EQ(reusedMismatches, 0u);

    // `tiles` must still be in scope here, because QTemporaryDir deletes its directory when it is
    // destroyed.
    const auto compare = vlr::test::ChildProcess::run(
        {"/usr/bin/python3", vlr::test::fixturePath("tile/compare_with_gdal.py"), tiles.path().toStdString()},
        lines, std::chrono::minutes(4));
    EXPECT_EQ(compare.exitCode, 0) << compare.output << compare.error;
}

// The forms that allocate nothing per feature give, for every feature of every layer of every demo
// tile, exactly what the feature objects and their property maps give.
TEST(VectorTileDemo, FastFormsAgreeWithTheMapsOnEveryTile) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "vector-tile-demo-fast-forms");
    db.setDatabaseName(
        QString::fromStdString(vlr::test::fixturePath("../../demo/data/natural-earth.mbtiles")));
    db.setConnectOptions("QSQLITE_OPEN_READONLY");
    ASSERT_TRUE(db.open());
    std::size_t features = 0;
    std::size_t properties = 0;
    std::size_t texts = 0;
    {
        QSqlQuery query("SELECT tile_data FROM tiles", db);
        ASSERT_TRUE(query.exec());
        // Neither buffer is cleared between features or tiles, so each read must replace whatever
        // the previous one left.
        GeometryCollection rings;
        std::vector<VectorTileProperty> buffer;
        while (query.next()) {
            const QByteArray blob = query.value(0).toByteArray();
            const auto bytes = std::make_shared<const std::string>(
                util::decompress(std::string(blob.data(), blob.size()), 47));
            // The layer names come straight from the protobuf, where field 3 of a tile is a layer
            // and field 1 of a layer its name. A layer that the engine's own lookup fails to find
            // therefore fails the test instead of dropping out of it.
            std::set<std::string> names;
            protozero::pbf_reader tile(*bytes);
            while (tile.next(3, protozero::pbf_wire_type::length_delimited)) {
                protozero::pbf_reader layer(tile.get_view());
                while (layer.next(1, protozero::pbf_wire_type::length_delimited)) {
                    names.insert(layer.get_string());
                }
            }
            ASSERT_FALSE(names.empty());
            const VectorTileData data(bytes);
            for (const std::string& name : names) {
                const auto fast = data.getVectorTileLayer(name);
                const auto layer = data.getLayer(name);
                ASSERT_NE(fast, nullptr) << name;
                ASSERT_EQ(fast->featureCount(), layer->featureCount()) << name;
                EXPECT_EQ(fast->getName(), layer->getName());
                for (std::size_t i = 0; i < layer->featureCount(); ++i) {
                    const VectorTileFeature read = fast->featureAt(i);
                    const auto feature = layer->getFeature(i);
                    ASSERT_EQ(read.getType(), feature->getType()) << name << " " << i;
                    ASSERT_EQ(read.getID(), feature->getID()) << name << " " << i;
                    ASSERT_EQ(read.readGeometries(rings), feature->getGeometries()) << name << " " << i;
                    const PropertyMap& map = feature->getProperties();
                    PropertyMap gathered;
                    for (const VectorTileProperty& property : read.readProperties(buffer)) {
                        const std::string key(property.key);
                        const Value value = toValue(property.value);
                        // emplace returns false for a key given twice. The map comparison below
                        // would miss that, as `gathered` keeps just the first value.
                        ASSERT_TRUE(gathered.emplace(key, value).second) << name << " " << i << " " << key;
                        // What filters and paint read one key at a time.
                        ASSERT_EQ(feature->getValue(key),
                                  value.is<NullValue>() ? std::nullopt : std::optional<Value>(value))
                            << name << " " << i << " " << key;
                        texts += value.is<std::string>() ? 1 : 0;
                    }
                    ASSERT_EQ(gathered, map) << name << " " << i;
                    properties += map.size();
                    ++features;
                }
            }
        }
    }
    db.close();
    // The three counts guard different paths; the last one, for instance, shows that string values
    // were among those compared.
    EXPECT_GT(features, 4000u);
    EXPECT_GT(properties, 10000u);
    EXPECT_GT(texts, 1000u);
}
