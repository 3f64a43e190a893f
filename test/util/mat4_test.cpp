/*
 * Checks inversion, multiplication, translation, scaling, rotation about z and vector
 * transformation on flat arrays of 16 doubles, where column i, row j sits at 4 * i + j. Results go
 * through expectNear, either with tolerance 0 for an exact match or with a small allowance for
 * rounding. The routines write to their first argument, and several tests pass one object as both
 * input and output to pin down that this gives the same result.
 */
#include <vlr/util/mat4.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vlr;

namespace {

// The upper 3x3 block has determinant 25, so an inverse exists, and the uneven entries make a
// transposed or reversed product show up.
const mat4 sample = {2, 1, 0, 0, 0, 3, 1, 0, 1, 0, 4, 0, 5, -2, 7, 1};

void expectNear(const mat4& actual, const mat4& expected, double tolerance = 1e-12) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
    }
}

mat4 identityMatrix() {
    mat4 m;
    matrix::identity(m);
    return m;
}

} // namespace

TEST(Mat4, InvertAnswersTrueForSingularMatrices) {
    const mat4 singular[] = {
        mat4{},                                           // all zero
        {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1}, // two proportional columns
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, // flattens z
    };
    for (const mat4& m : singular) {
        mat4 out;
        // invert answers true when there is no inverse; the 42s reveal any write to out before it
        // gave up.
        out.fill(42);
        EXPECT_TRUE(matrix::invert(out, m));
        for (double v : out) {
            EXPECT_EQ(v, 42); // untouched
        }
    }
}

TEST(Mat4, InvertProducesTheInverse) {
    mat4 out;
    out.fill(42);
    EXPECT_FALSE(matrix::invert(out, identityMatrix()));
    expectNear(out, identityMatrix(), 0);

    EXPECT_FALSE(matrix::invert(out, sample));
    mat4 product;
    matrix::multiply(product, sample, out);
    expectNear(product, identityMatrix());
    matrix::multiply(product, out, sample);
    expectNear(product, identityMatrix());

    mat4 inPlace = sample;
    EXPECT_FALSE(matrix::invert(inPlace, inPlace));
    expectNear(inPlace, out, 0);
}

TEST(Mat4, MultiplyIsColumnMajorAndAllowsAliasing) {
    const mat4 a = sample;
    mat4 b;
    // A translation combined with a rotation does not commute with sample, so swapped operands
    // would change the product.
    matrix::translate(b, identityMatrix(), 1, 2, 3);
    matrix::rotateZ(b, b, 0.3);

    mat4 expected;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                // k walks along row j of a and down column i of b, so column i of the result is a
                // applied to column i of b.
                sum += a[4 * k + j] * b[4 * i + k];
            }
            expected[4 * i + j] = sum;
        }
    }

    mat4 separate;
    matrix::multiply(separate, a, b);
    expectNear(separate, expected, 0);
    mat4 intoA = a;
    // Storing elements before all operands are read would mix new values into the sums; the
    // aliased results must match exactly.
    matrix::multiply(intoA, intoA, b);
    expectNear(intoA, expected, 0);
    mat4 intoB = b;
    matrix::multiply(intoB, a, intoB);
    expectNear(intoB, expected, 0);
}

TEST(Mat4, RoutinesMultiplyOnTheRight) {
    struct Case {
        const char* name;
        void (*apply)(mat4&, const mat4&);
        mat4 right; // the matrix the routine multiplies by
    };
    const double c = std::cos(0.5), s = std::sin(0.5);
    const Case cases[] = {
        {"translate",
         [](mat4& o, const mat4& m) { matrix::translate(o, m, 3, -4, 5); },
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, -4, 5, 1}},
        {"scale",
         [](mat4& o, const mat4& m) { matrix::scale(o, m, 2, -3, 0.5); },
         {2, 0, 0, 0, 0, -3, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1}},
        {"rotateZ",
         [](mat4& o, const mat4& m) { matrix::rotateZ(o, m, 0.5); },
         {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        mat4 expected;
        // For translate the last column becomes 3 * column 0 - 4 * column 1 + 5 * column 2 +
        // column 3 of sample, which is (16, -11, 23, 1). Multiplying on the left would give (8,
        // -6, 12, 1) instead.
        matrix::multiply(expected, sample, test.right);
        mat4 out;
        test.apply(out, sample);
        expectNear(out, expected);
        mat4 inPlace = sample;
        test.apply(inPlace, inPlace);
        expectNear(inPlace, expected);
    }
}

TEST(Mat4, TransformMat4) {
    vec4 v{1, 2, 3, 1};
    vec4 out;
    matrix::transformMat4(out, v, sample);
    EXPECT_EQ(out, (vec4{2 + 0 + 3 + 5, 1 + 6 + 0 - 2, 0 + 2 + 12 + 7, 1}));
    matrix::transformMat4(v, v, sample);
    EXPECT_EQ(v, out);

    mat4 rotation;
    matrix::rotateZ(rotation, identityMatrix(), std::numbers::pi / 2);
    matrix::transformMat4(out, {1, 0, 0, 1}, rotation);
    // The cosine of the rounded pi / 2 is tiny but not zero, so an exact comparison would fail.
    EXPECT_NEAR(out[0], 0, 1e-15);
    EXPECT_NEAR(out[1], 1, 1e-15);
}
