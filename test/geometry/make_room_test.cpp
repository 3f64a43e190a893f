#include <vlr/geometry/make_room.hpp>

#include <vlr/gfx/vertex_vector.hpp>

#include <gtest/gtest.h>

#include <cstdint>

using namespace vlr;

namespace {

using Vertices = gfx::VertexVector<std::int32_t>;

void append(Vertices& vertices, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        vertices.emplace_back(static_cast<std::int32_t>(i));
    }
}

} // namespace

TEST(MakeRoom, FirstRoomIsTheFloorOrTheUnit) {
    const struct {
        const char* name;
        std::size_t more;
        std::size_t least;
        std::size_t capacity;
    } rows[] = {
        {"a small unit takes the floor", 5, 128, 128},
        {"a unit beyond the floor takes its own size", 1000, 128, 1000},
        {"no floor", 5, 0, 5},
    };
    for (const auto& r : rows) {
        Vertices vertices;
        makeRoom(vertices, r.more, r.least);
        EXPECT_EQ(vertices.vector().capacity(), r.capacity) << r.name;
    }
}

// Unit after unit, each just beyond the room left: the vector must still grow geometrically,
// not by one unit at a time, and never move while a unit is written into room taken for it.
TEST(MakeRoom, UnitByUnitGrowsAtLeastTwofold) {
    Vertices vertices;
    std::size_t reallocations = 0;
    std::size_t capacity = 0;
    for (int unit = 0; unit < 2000; ++unit) {
        const std::size_t size = 3 + static_cast<std::size_t>(unit % 7);
        makeRoom(vertices, size, 0);
        const std::size_t reserved = vertices.vector().capacity();
        ASSERT_GE(reserved - vertices.elements(), size);
        if (reserved != capacity) {
            EXPECT_GE(reserved, 2 * capacity) << "unit " << unit;
            ++reallocations;
            capacity = reserved;
        }
        const auto* data = vertices.vector().data();
        append(vertices, size);
        ASSERT_EQ(vertices.vector().data(), data) << "unit " << unit;
    }
    // About 12,000 elements from 3 on: a doubling each time.
    EXPECT_LE(reallocations, 14u);
}
