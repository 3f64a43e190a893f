/*
 * Checks that copied and assigned options keep their own values when the other object changes
 * later, that assigning an object to itself loses nothing, and that fresh options have an empty
 * name and version.
 */
#include <vlr/util/client_options.hpp>

#include <gtest/gtest.h>

using vlr::ClientOptions;

TEST(ClientOptions, CopiesAreIndependent) {
    ClientOptions original;
    original.withName("Vellora Test").withVersion("1.2.3");

    ClientOptions copy(original);
    copy.withName("changed");
    EXPECT_EQ(original.name(), "Vellora Test");
    EXPECT_EQ(copy.name(), "changed");
    EXPECT_EQ(copy.version(), "1.2.3");

    ClientOptions assigned;
    assigned = original;
    original.withVersion("9");
    EXPECT_EQ(assigned.name(), "Vellora Test");
    EXPECT_EQ(assigned.version(), "1.2.3");

    const ClientOptions& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.version(), "1.2.3");

    EXPECT_EQ(ClientOptions().name(), "");
    EXPECT_EQ(ClientOptions().version(), "");
}
