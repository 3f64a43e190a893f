#include <vlr/util/insertion_ordered_map.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vlr;

namespace {

std::vector<std::string> keys(const InsertionOrderedMap<std::string, int>& map) {
    std::vector<std::string> result;
    for (const auto& [key, value] : map) {
        result.push_back(key);
    }
    return result;
}

} // namespace

TEST(InsertionOrderedMap, IteratesInFirstInsertionOrder) {
    InsertionOrderedMap<std::string, int> map;
    for (const char* key : {"water", "roads", "land", "buildings"}) {
        EXPECT_TRUE(map.emplace(key, 1).second);
    }
    EXPECT_FALSE(map.emplace("roads", 2).second) << "an existing key keeps its value";
    EXPECT_EQ(map.find("roads")->second, 1);
    map.insert_or_assign("roads", 3);
    map.insert_or_assign("parks", 4);
    EXPECT_EQ(keys(map), (std::vector<std::string>{"water", "roads", "land", "buildings", "parks"}));
    EXPECT_EQ(map.find("roads")->second, 3);

    EXPECT_EQ(map.erase("roads"), 1u);
    EXPECT_EQ(map.erase("roads"), 0u);
    EXPECT_EQ(keys(map), (std::vector<std::string>{"water", "land", "buildings", "parks"}));
    // The entries behind an erased one are still found.
    EXPECT_EQ(map.find("parks")->second, 4);
    EXPECT_EQ(map.find("buildings")->first, "buildings");
    EXPECT_EQ(map.find("roads"), map.end());
    EXPECT_FALSE(map.contains("roads"));
    EXPECT_EQ(map.size(), 4u);
}

TEST(InsertionOrderedMap, AssigningMovesTheNewValueIn) {
    InsertionOrderedMap<std::string, std::string> map;
    map.emplace("a", "first");
    map.insert_or_assign("a", "second");
    EXPECT_EQ(map.find("a")->second, "second");
}

// A few entries are found by a scan and many through the hash index, which is built as the map
// grows: every operation must agree on both sides of that step, and across it.
TEST(InsertionOrderedMap, FindsEraseAndOrderHoldAtEverySize) {
    for (const int count : {1, 3, 8, 9, 10, 40}) {
        SCOPED_TRACE(count);
        InsertionOrderedMap<std::string, int> map;
        std::vector<std::string> expected;
        for (int i = 0; i < count; ++i) {
            const std::string key = "layer-" + std::to_string((i * 7) % count);
            if (map.emplace(key, i).second) {
                expected.push_back(key);
            }
            EXPECT_FALSE(map.emplace(key, -1).second);
        }
        ASSERT_EQ(keys(map), expected);
        for (int i = 0; i < count; ++i) {
            const std::string key = "layer-" + std::to_string((i * 7) % count);
            ASSERT_TRUE(map.contains(key));
            EXPECT_EQ(map.find(key)->second, i);
        }
        EXPECT_EQ(map.find("absent"), map.end());

        // Erasing the first entry moves every later one down a place.
        EXPECT_EQ(map.erase(expected.front()), 1u);
        expected.erase(expected.begin());
        EXPECT_FALSE(map.contains("layer-0"));
        ASSERT_EQ(keys(map), expected);
        for (const std::string& key : expected) {
            EXPECT_EQ(map.find(key)->first, key);
        }
        // An erased key comes back at the end.
        EXPECT_TRUE(map.emplace("layer-0", 100).second);
        expected.push_back("layer-0");
        EXPECT_EQ(keys(map), expected);
        EXPECT_EQ(map.find("layer-0")->second, 100);
        EXPECT_EQ(map.size(), expected.size());

        map.clear();
        EXPECT_TRUE(map.empty());
        EXPECT_FALSE(map.contains("layer-0"));
        EXPECT_TRUE(map.emplace("layer-0", 1).second);
        EXPECT_EQ(map.find("layer-0")->second, 1);
    }
}
