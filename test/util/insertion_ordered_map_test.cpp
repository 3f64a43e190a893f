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
