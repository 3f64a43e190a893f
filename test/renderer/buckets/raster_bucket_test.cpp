/*
 * Checks the geometry that a tile mask gives to raster and hillshade buckets, and when a bucket
 * counts as uploaded. A mask for the whole tile needs no geometry of its own; other masks give one
 * quad per part, split into segments that 16-bit indices can address. Setting a different mask or
 * a new image clears the uploaded state, while an equal mask leaves everything as it is. Uploading
 * has no effect as long as there is no image data.
 */
#include <vlr/renderer/buckets/hillshade_bucket.hpp>
#include <vlr/renderer/buckets/raster_bucket.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

using namespace vlr;

namespace {

using Quad = std::array<std::int16_t, 4>;

// Each vertex as (x, y, texture x, texture y).
std::vector<Quad> vertices(const MaskedTileBucket& bucket) {
    std::vector<Quad> out;
    for (const RasterVertex& v : bucket.vertices->vector()) {
        out.push_back({v.a_pos[0], v.a_pos[1], v.a_texture_pos[0], v.a_texture_pos[1]});
    }
    return out;
}

// The image has a size, so the bucket has data and can be uploaded; the mask tests do not look at
// its pixels.
RasterBucket imageBucket() {
    return RasterBucket(PremultipliedImage({2, 2}));
}

} // namespace

TEST(RasterBucket, AMaskOfPartsGivesOneQuadEach) {
    struct Case {
        TileMask mask;
        std::vector<Quad> vertices;
        std::vector<std::uint16_t> indices;
    };
    // A part's side is 8192 divided by 2^z, so at zoom 1 it is 4096 and part (1, 1) covers 4096 to
    // 8192 on both axes. Texture coordinates equal the position. A quad starting at vertex k uses
    // the triangles k, k+1, k+2 and k+1, k+2, k+3.
    const Case cases[] = {
        {{CanonicalTileID(0, 0, 0)}, {}, {}},
        {{CanonicalTileID(1, 0, 0), CanonicalTileID(1, 1, 1)},
         {{0, 0, 0, 0},
          {4096, 0, 4096, 0},
          {0, 4096, 0, 4096},
          {4096, 4096, 4096, 4096},
          {4096, 4096, 4096, 4096},
          {8192, 4096, 8192, 4096},
          {4096, 8192, 4096, 8192},
          {8192, 8192, 8192, 8192}},
         {0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7}},
        // Parts below 13 levels are smaller than a tile unit: they keep their place but no area.
        {{CanonicalTileID(14, 3, 5)},
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
         {0, 1, 2, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        RasterBucket bucket = imageBucket();
        bucket.setMask(TileMask(c.mask));
        EXPECT_EQ(vertices(bucket), c.vertices);
        EXPECT_EQ(bucket.triangles->vector(), c.indices);
        if (c.vertices.empty()) {
            EXPECT_TRUE(bucket.segments.empty());
            EXPECT_FALSE(bucket.hasOwnGeometry());
        } else {
            ASSERT_EQ(bucket.segments.size(), 1u);
            EXPECT_EQ(bucket.segments[0].vertexOffset, 0u);
            EXPECT_EQ(bucket.segments[0].vertexLength, c.vertices.size());
            EXPECT_EQ(bucket.segments[0].indexLength, c.indices.size());
            EXPECT_TRUE(bucket.hasOwnGeometry());
        }
    }
}

TEST(RasterBucket, AMaskIsComparedBeforeAnythingIsRebuilt) {
    RasterBucket bucket = imageBucket();
    // Uploaded first, so that the flag shows later whether setMask changed anything.
    bucket.upload();
    ASSERT_TRUE(bucket.isUploaded());
    bucket.setMask({CanonicalTileID(0, 0, 0)});
    EXPECT_TRUE(bucket.isUploaded()) << "the whole tile again: nothing changed";

    // Three of the four quarters, with four vertices each, make 12.
    bucket.setMask({CanonicalTileID(1, 0, 1), CanonicalTileID(1, 1, 0), CanonicalTileID(1, 1, 1)});
    EXPECT_FALSE(bucket.isUploaded());
    EXPECT_EQ(bucket.vertices->elements(), 12u);
    // Kept to show further down that setting an equal mask does not touch the vertices again.
    const double stamped = bucket.vertices->getModifiedTime();
    EXPECT_FALSE(bucket.vertices->isDirty()) << "the change became a modification time";
    bucket.upload();
    bucket.setMask({CanonicalTileID(1, 0, 1), CanonicalTileID(1, 1, 0), CanonicalTileID(1, 1, 1)});
    EXPECT_TRUE(bucket.isUploaded());
    EXPECT_EQ(bucket.vertices->getModifiedTime(), stamped);

    // Going back to the whole tile is a change too: the quads are removed and a new upload is
    // needed.
    bucket.setMask({CanonicalTileID(0, 0, 0)});
    EXPECT_TRUE(bucket.vertices->empty());
    EXPECT_TRUE(bucket.triangles->empty());
    EXPECT_TRUE(bucket.segments.empty());
    EXPECT_FALSE(bucket.isUploaded());
}

TEST(RasterBucket, FullSegmentsStartAnother) {
    // 16384 parts at zoom 7 give 65536 vertices: 16383 quads fill the first segment (65532).
    TileMask mask;
    // 128 columns by 128 rows cover the whole tile at zoom 7.
    for (std::uint32_t x = 0; x < 128; ++x) {
        for (std::uint32_t y = 0; y < 128; ++y) {
            mask.insert(CanonicalTileID(7, x, y));
        }
    }
    RasterBucket bucket = imageBucket();
    bucket.setMask(std::move(mask));
    ASSERT_EQ(bucket.segments.size(), 2u);
    // 16383 * 4 = 65532; one more quad would make 65536 vertices, too many for a segment.
    EXPECT_EQ(bucket.segments[0].vertexLength, 65532u);
    EXPECT_EQ(bucket.segments[1].vertexOffset, 65532u);
    EXPECT_EQ(bucket.segments[1].vertexLength, 4u);
    // The index offset runs on over the whole vector, with six indices for each quad of the first
    // segment.
    EXPECT_EQ(bucket.segments[1].indexOffset, 16383u * 6);
    const auto& indices = bucket.triangles->vector();
    // The indices start again at 0, as they count from the vertex offset of their segment.
    EXPECT_EQ(std::vector<std::uint16_t>(indices.end() - 6, indices.end()),
              (std::vector<std::uint16_t>{0, 1, 2, 1, 2, 3}));
}

TEST(RasterBucket, DataAndUploadFollowTheImage) {
    RasterBucket empty(std::shared_ptr<const PremultipliedImage>{});
    empty.upload();
    EXPECT_FALSE(empty.hasData());
    EXPECT_FALSE(empty.isUploaded());

    auto shared = std::make_shared<const PremultipliedImage>(Size{3, 3});
    RasterBucket bucket(shared);
    // Compares pointers: the bucket shares the caller's image and does not copy it.
    EXPECT_EQ(bucket.image, shared);
    bucket.upload();
    EXPECT_TRUE(bucket.isUploaded());
    // The new image has not been uploaded yet, so the bucket must give up its uploaded state.
    bucket.setImage(std::make_shared<const PremultipliedImage>(Size{4, 4}));
    EXPECT_FALSE(bucket.isUploaded());
    EXPECT_EQ(bucket.image->size, (Size{4, 4}));
}

TEST(HillshadeBucket, HasDataWithElevationsOnly) {
    HillshadeBucket empty(PremultipliedImage(), Tileset::DEMEncoding::Caskel);
    EXPECT_FALSE(empty.hasData());
    empty.upload();
    EXPECT_FALSE(empty.isUploaded());

    HillshadeBucket bucket(PremultipliedImage({256, 256}), Tileset::DEMEncoding::Terrarium);
    EXPECT_TRUE(bucket.hasData());
    // The elevation rows are two wider than the image: 256 + 2 = 258.
    EXPECT_EQ(bucket.getDEMData().stride, 258);
    EXPECT_FALSE(bucket.prepared);
    EXPECT_FALSE(bucket.renderTargetMade);
    bucket.upload();
    EXPECT_TRUE(bucket.isUploaded());
    // The right-hand part of the upper row: x runs from 4096 to 8192 and y from 0 to 4096, by the
    // same rule as for raster buckets.
    bucket.setMask({CanonicalTileID(1, 1, 0)});
    EXPECT_EQ(
        vertices(bucket),
        (std::vector<Quad>{
            {4096, 0, 4096, 0}, {8192, 0, 8192, 0}, {4096, 4096, 4096, 4096}, {8192, 4096, 8192, 4096}}));
}
