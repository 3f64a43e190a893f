#include <vlr/util/insertion_ordered_map.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vlr::util::InsertionOrderedMap;

TEST(InsertionOrderedMap, WalksInFirstInsertionOrderAndKeepsTheFirstValue) {
    InsertionOrderedMap<std::string, int> map;
    for (const char* key : {"zeta", "alpha", "mid", "beta", "omega", "gamma", "delta", "eta", "theta"}) {
        map.try_emplace(key, static_cast<int>(map.size()));
    }
    const auto [entry, inserted] = map.try_emplace("alpha", 99);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(entry->second, 1);
    map["mid"] = 42;

    std::vector<std::string> keys;
    for (const auto& [key, value] : map) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid", "beta", "omega", "gamma", "delta",
                                              "eta", "theta"}));
    EXPECT_EQ(map.find("mid")->second, 42);
    EXPECT_EQ(map.find("none"), map.end());
    EXPECT_TRUE(map.contains("theta"));

    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_FALSE(map.contains("zeta"));
    map.try_emplace("again", 1);
    EXPECT_EQ(map.begin()->first, "again");
}
