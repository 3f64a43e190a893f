/*
 * Checks vertex attributes alone, in an array and when filled from a paint-property binder. An
 * attribute holds its own items, one variant per vertex, or refers to a shared vector with an
 * offset, stride and type. Its dirty flag marks a change, so the tests clear it before the step
 * they examine. The binder is a small fake: with a shared vector the attribute refers to that
 * vector, otherwise the values are copied in vertex by vertex.
 */
#include "support/recording_backend.hpp"

#include <vlr/gfx/vertex_attribute.hpp>

#include <gtest/gtest.h>

#include <array>
#include <memory>

using namespace vlr;
using gfx::AttributeDataType;

TEST(VertexAttribute, StrideOfEachType) {
    struct Case {
        int code;
        std::size_t stride;
    };
    // The codes are the raw enum values, so renumbering the enumerators would show here. Codes 29
    // and 255 give a stride of 0 instead of failing.
    const Case cases[] = {{0, 1},   {3, 4},  {9, 4},  {10, 6},  {11, 8}, {16, 16},
                          {19, 12}, {25, 4}, {26, 8}, {28, 16}, {29, 0}, {255, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(gfx::getStrideOf(static_cast<AttributeDataType>(c.code)), c.stride) << c.code;
    }
}

TEST(VertexAttribute, EqualValuesKeepItClean) {
    gfx::VertexAttribute attribute(3, AttributeDataType::Float4, 2);
    EXPECT_EQ(attribute.getStride(), 16u);
    EXPECT_TRUE(attribute.isDirty());
    attribute.set(1, std::array<float, 4>{1, 2, 3, 4});
    // A new attribute starts dirty and the first set changes it, so the flag is cleared only now.
    // The repeated set below can then show that equal values leave it clear.
    attribute.setDirty(false);

    attribute.set(1, std::array<float, 4>{1, 2, 3, 4});
    EXPECT_FALSE(attribute.isDirty());

    attribute.set(1, std::array<float, 4>{1, 2, 3, 5});
    EXPECT_TRUE(attribute.isDirty());
    attribute.setDirty(false);

    // Another kind of value at the index counts as a change.
    attribute.set(1, std::array<float, 2>{1, 2});
    EXPECT_TRUE(attribute.isDirty());
}

TEST(VertexAttribute, SettingPastTheEndGrows) {
    gfx::VertexAttribute attribute(0, AttributeDataType::Float2, 2);
    attribute.setDirty(false);
    // Index 5 in an attribute of two items raises the count to 6. The items skipped on the way,
    // such as 4, hold monostate, which stands for no value.
    attribute.set(5, std::array<float, 2>{7, 8});
    EXPECT_EQ(attribute.getCount(), 6u);
    EXPECT_TRUE(attribute.isDirty());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(attribute.get(4)));
}

TEST(VertexAttribute, CopyIsDirtyAndSharesTheSharedData) {
    gfx::VertexAttribute attribute(2, AttributeDataType::Float, 1);
    const auto shared = std::make_shared<gfx::VertexVector<float>>();
    // The offset and the vertex offset get different values, 4 and 8, so a copy that swapped them
    // would be caught.
    attribute.setSharedRawData(shared, 4, 8, 4, AttributeDataType::Float);
    attribute.set(0, gfx::VertexAttributeValue(1.5f));
    attribute.setDirty(false);
    // The source gets raw data and a clear flag so that the copy can differ in both: it starts
    // dirty and with empty raw data, while the items and the shared vector carry over.
    attribute.getRawData().assign({1, 2, 3});

    const gfx::VertexAttribute copy(attribute);
    EXPECT_TRUE(copy.isDirty());
    EXPECT_EQ(copy.getIndex(), 2);
    EXPECT_EQ(copy.getItems(), attribute.getItems());
    EXPECT_EQ(copy.getSharedRawData(), shared);
    EXPECT_EQ(copy.getSharedOffset(), 4u);
    EXPECT_EQ(copy.getSharedVertexOffset(), 8u);
    EXPECT_EQ(copy.getRawData().size(), 0u);
}

TEST(VertexAttributeArray, SlotsPastTheLastStoreNothing) {
    test::RecordingContext context;
    const auto array = context.createVertexAttributeArray();
    // The slot in the array, 10, and the attribute's own index, 4, are separate numbers. The same
    // request one slot further on gives null and stores nothing.
    const auto& made = array->set(10, 4, AttributeDataType::Float2, 3);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getIndex(), 4);
    EXPECT_EQ(made->getCount(), 3u);
    EXPECT_EQ(array->set(11, 4, AttributeDataType::Float2, 3), nullptr);
    EXPECT_EQ(array->get(11), nullptr);
    EXPECT_TRUE(array->isDirty());
}

TEST(VertexAttributeArray, KeepsOnlyASharedAttributeOfTheSameKind) {
    test::RecordingContext context;
    const auto shared = std::make_shared<gfx::VertexVector<float>>();
    struct Case {
        const char* name;
        // Whether the attribute already in the slot refers to the shared vector or has only its
        // own items.
        bool shared;
        int index;
        AttributeDataType type;
        std::size_t count;
        // Whether keepOrSet must return the attribute already in the slot instead of a new one.
        bool kept;
    };
    // The first row matches what the slot holds; each later row changes one thing, so a condition
    // missing from the comparison fails exactly one named row.
    const Case cases[] = {
        {"the same kind", true, 2, AttributeDataType::Float, 0, true},
        {"another index", true, 3, AttributeDataType::Float, 0, false},
        {"another type", true, 2, AttributeDataType::Float2, 0, false},
        {"another count", true, 2, AttributeDataType::Float, 4, false},
        {"values of its own", false, 2, AttributeDataType::Float, 0, false},
    };
    for (const Case& c : cases) {
        const auto array = context.createVertexAttributeArray();
        const gfx::VertexAttribute* before = array->set(1, 2, AttributeDataType::Float, 0).get();
        if (c.shared) {
            array->get(1)->setSharedRawData(shared, 0, 0, 4, AttributeDataType::Float);
        }
        // A newly set attribute is dirty. Once cleared, the flag tells the two outcomes apart: a
        // kept attribute is still clean, a new one is dirty and will be uploaded.
        array->get(1)->setDirty(false);
        const auto& after = array->keepOrSet(1, c.index, c.type, c.count);
        ASSERT_NE(after, nullptr) << c.name;
        EXPECT_EQ(after.get() == before, c.kept) << c.name;
        // Kept or replaced, the result has to match the request, so these checks hold for every
        // row.
        EXPECT_EQ(after->getIndex(), c.index) << c.name;
        EXPECT_EQ(after->getDataType(), c.type) << c.name;
        EXPECT_EQ(after->isDirty(), !c.kept) << c.name;
    }
    EXPECT_EQ(context.createVertexAttributeArray()->keepOrSet(11, 2, AttributeDataType::Float), nullptr);
}

namespace {

// Answers as a paint-property binder does.
struct FakeBinder {
    // When this is set the attribute refers to it and the values are not copied; when null, the
    // values below are read.
    std::shared_ptr<gfx::VertexVectorBase> shared;
    bool interpolated = false;
    // Four floats per vertex whatever the attribute's kind. The count of vertices is the size of
    // this list, and at throws for an index beyond it.
    std::vector<std::array<float, 4>> values;

    std::shared_ptr<gfx::VertexVectorBase> getSharedVertexVector() const { return shared; }
    bool isZoomInterpolated() const { return interpolated; }
    std::size_t getVertexCount() const { return values.size(); }
    std::array<float, 4> getVertexValue(std::size_t i) const { return values.at(i); }
};

} // namespace

TEST(VertexAttribute, ReadsASharedBinderVector) {
    struct Case {
        gfx::BinderAttribute kind;
        bool interpolated;
        AttributeDataType type;
    };
    // Zoom interpolation doubles the components read: colour goes from Float2 to Float4, opacity
    // with it is Float2 and blur without it is Float. The stride is 16 bytes in each row all the
    // same, because an element of the vector is four floats.
    const Case cases[] = {
        {gfx::BinderAttribute::Color, true, AttributeDataType::Float4},
        {gfx::BinderAttribute::Color, false, AttributeDataType::Float2},
        {gfx::BinderAttribute::Opacity, true, AttributeDataType::Float2},
        {gfx::BinderAttribute::Blur, false, AttributeDataType::Float},
    };
    for (const auto& c : cases) {
        const auto vector = std::make_shared<gfx::VertexVector<std::array<float, 4>>>();
        vector->emplace_back(std::array<float, 4>{1, 2, 3, 4});
        gfx::VertexAttribute attribute(1, AttributeDataType::Float4, 0);
        gfx::readBinder(&attribute, FakeBinder{vector, c.interpolated, {}}, c.kind);
        EXPECT_EQ(attribute.getSharedRawData(), vector);
        EXPECT_EQ(attribute.getSharedType(), c.type);
        EXPECT_EQ(attribute.getSharedStride(), 16u);
        EXPECT_EQ(attribute.getSharedOffset(), 0u);
    }
    // A null attribute must be accepted and ignored. There is nothing to look at afterwards;
    // getting past the call is the check.
    gfx::readBinder(static_cast<gfx::VertexAttribute*>(nullptr), FakeBinder{}, gfx::BinderAttribute::Color);
}

TEST(VertexAttribute, CopiesBinderValuesPerVertex) {
    gfx::VertexAttribute color(1, AttributeDataType::Float4, 0);
    // Without a shared vector the attribute grows from no items to the binder's vertex count, here
    // 2.
    gfx::readBinder(&color, FakeBinder{nullptr, false, {{1, 2, 3, 4}, {5, 6, 7, 8}}},
                    gfx::BinderAttribute::Color);
    ASSERT_EQ(color.getCount(), 2u);
    EXPECT_EQ(color.get(1), gfx::VertexAttributeValue(std::array<float, 4>{5, 6, 7, 8}));

    gfx::VertexAttribute opacity(2, AttributeDataType::Float2, 0);
    // The two nines must not reach the attribute: of the four floats only the first two are kept,
    // and the item becomes an array of two, not of four.
    gfx::readBinder(&opacity, FakeBinder{nullptr, false, {{0.5f, 0.25f, 9, 9}}},
                    gfx::BinderAttribute::Opacity);
    EXPECT_EQ(opacity.get(0), gfx::VertexAttributeValue(std::array<float, 2>{0.5f, 0.25f}));

    // No shared vector and no vertices: the items stay as they were.
    gfx::VertexAttribute untouched(3, AttributeDataType::Float2, 2);
    gfx::readBinder(&untouched, FakeBinder{}, gfx::BinderAttribute::Radius);
    EXPECT_EQ(untouched.getCount(), 2u);
}
