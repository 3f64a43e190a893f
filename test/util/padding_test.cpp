/*
 * Checks how Padding is built from a list of one to four floats, compared and serialized, and that
 * other list lengths throw std::invalid_argument. The four-argument constructor supplies the
 * expected values, so the list cases are stated in its argument order.
 */
#include <vlr/util/feature.hpp>
#include <vlr/util/padding.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using vlr::Padding;

TEST(Padding, ListFollowsCSSOrder) {
    struct Case {
        std::vector<float> values;
        Padding expected;
    };
    // A missing value is taken from the opposite side: {1, 2, 3} lacks a fourth, repeats the
    // second and gives 1, 2, 3, 2.
    const Case cases[] = {
        {{1}, Padding(1, 1, 1, 1)},
        {{1, 2}, Padding(1, 2, 1, 2)},
        {{1, 2, 3}, Padding(1, 2, 3, 2)},
        {{1, 2, 3, 4}, Padding(1, 2, 3, 4)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Padding(std::span<const float>(c.values)), c.expected) << c.values.size() << " values";
    }
}

TEST(Padding, RejectsOtherCounts) {
    for (const auto& values : {std::vector<float>{}, std::vector<float>{1, 2, 3, 4, 5}}) {
        try {
            Padding padding{std::span<const float>(values)};
            ADD_FAILURE() << "accepted " << values.size() << " values";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Padding must have between 1 and 4 elements");
        }
    }
}

TEST(Padding, EqualityComparesEverySide) {
    EXPECT_NE(Padding(1, 2, 3, 4), Padding(1, 2, 3, 5));
    EXPECT_NE(Padding(1, 2, 3, 4), Padding(0, 2, 3, 4));
    EXPECT_NE(Padding(1, 2, 3, 4), Padding(1, 2, 4, 3));
}

TEST(Padding, SerializesSidesInOrder) {
    // 2.5 is exact in float, so it equals the double 2.5.
    EXPECT_EQ(Padding(1, 2.5f, 3, 4).serialize(), vlr::Value(vlr::ValueArray{1.0, 2.5, 3.0, 4.0}));
}
