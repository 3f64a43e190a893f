/*
 * Checks that SharedProperties copies on write: copies read one common map until a write through
 * operator[] gives the writer its own. Map addresses show when storage is shared, and value
 * comparisons show that the other holders keep their contents.
 */
#include <vlr/geometry/shared_properties.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace vlr;

TEST(SharedProperties, CopiesShareUntilOneIsWritten) {
    SharedProperties original(PropertyMap{{"a", std::uint64_t(1)}});
    SharedProperties copy = original;
    EXPECT_TRUE(copy.sharesWith(original));
    EXPECT_EQ(&copy.get(), &original.get());

    // The write has to detach the copy before inserting, or "b" would show up in the original too.
    copy["b"] = std::string("two");
    EXPECT_FALSE(copy.sharesWith(original));
    EXPECT_EQ(original, (PropertyMap{{"a", std::uint64_t(1)}}));
    EXPECT_EQ(copy, (PropertyMap{{"a", std::uint64_t(1)}, {"b", std::string("two")}}));

    // The sole holder of a map it made writes it in place.
    const PropertyMap* before = &copy.get();
    copy["a"] = std::uint64_t(3);
    EXPECT_EQ(&copy.get(), before);
    EXPECT_EQ(copy.at("a"), Value(std::uint64_t(3)));
}

TEST(SharedProperties, NeverWritesAMapItWasHanded) {
    const auto handed = std::make_shared<const PropertyMap>(PropertyMap{{"kind", std::string("river")}});
    SharedProperties shared(handed);
    EXPECT_EQ(&shared.get(), handed.get());
    // The test still holds this map through a pointer to const, so the new value must land in a
    // separate map.
    shared["kind"] = std::string("lake");
    EXPECT_EQ(handed->at("kind"), Value(std::string("river")));
    EXPECT_EQ(shared.at("kind"), Value(std::string("lake")));

    // Nothing to share reads as empty and writes into a map of its own.
    SharedProperties none{std::shared_ptr<const PropertyMap>()};
    SharedProperties unset;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.find("kind"), none.end());
    EXPECT_EQ(none, unset);
    // Equality goes by contents, sharing by a common map: two empty objects are equal yet share
    // nothing.
    EXPECT_FALSE(none.sharesWith(unset));
    unset["x"] = true;
    EXPECT_EQ(unset.size(), 1u);
    EXPECT_TRUE(none.empty());
}
