/*
 * Builds and combines 4x4 transforms in doubles. Translate, rotateZ and scale multiply on the
 * right, so the step added last acts first on a vector passed to transformMat4. Inputs that a
 * write could destroy are first read into locals, which is what lets out be an input.
 */
#include <vlr/util/mat4.hpp>

#include <cmath>

namespace vlr::matrix {

void identity(mat4& out) {
    out = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

bool invert(mat4& out, const mat4& m) {
    // All sixteen elements are copied before out is written, so inverting in place works.
    const double a00 = m[0], a01 = m[1], a02 = m[2], a03 = m[3];
    const double a10 = m[4], a11 = m[5], a12 = m[6], a13 = m[7];
    const double a20 = m[8], a21 = m[9], a22 = m[10], a23 = m[11];
    const double a30 = m[12], a31 = m[13], a32 = m[14], a33 = m[15];

    // 2x2 minors: b00 to b05 come from the first two columns, b06 to b11 from the last two. The
    // determinant and all the cofactors below reuse them.
    const double b00 = a00 * a11 - a01 * a10;
    const double b01 = a00 * a12 - a02 * a10;
    const double b02 = a00 * a13 - a03 * a10;
    const double b03 = a01 * a12 - a02 * a11;
    const double b04 = a01 * a13 - a03 * a11;
    const double b05 = a02 * a13 - a03 * a12;
    const double b06 = a20 * a31 - a21 * a30;
    const double b07 = a20 * a32 - a22 * a30;
    const double b08 = a20 * a33 - a23 * a30;
    const double b09 = a21 * a32 - a22 * a31;
    const double b10 = a21 * a33 - a23 * a31;
    const double b11 = a22 * a33 - a23 * a32;

    double det = b00 * b11 - b01 * b10 + b02 * b09 + b03 * b08 - b04 * b07 + b05 * b06;
    // Only an exact zero counts, so a nearly singular matrix still gets an inverse, with very
    // large elements.
    if (det == 0) {
        return true;
    }
    det = 1.0 / det;

    out[0] = (a11 * b11 - a12 * b10 + a13 * b09) * det;
    out[1] = (a02 * b10 - a01 * b11 - a03 * b09) * det;
    out[2] = (a31 * b05 - a32 * b04 + a33 * b03) * det;
    out[3] = (a22 * b04 - a21 * b05 - a23 * b03) * det;
    out[4] = (a12 * b08 - a10 * b11 - a13 * b07) * det;
    out[5] = (a00 * b11 - a02 * b08 + a03 * b07) * det;
    out[6] = (a32 * b02 - a30 * b05 - a33 * b01) * det;
    out[7] = (a20 * b05 - a22 * b02 + a23 * b01) * det;
    out[8] = (a10 * b10 - a11 * b08 + a13 * b06) * det;
    out[9] = (a01 * b08 - a00 * b10 - a03 * b06) * det;
    out[10] = (a30 * b04 - a31 * b02 + a33 * b00) * det;
    out[11] = (a21 * b02 - a20 * b04 - a23 * b00) * det;
    out[12] = (a11 * b07 - a10 * b09 - a12 * b06) * det;
    out[13] = (a00 * b09 - a01 * b07 + a02 * b06) * det;
    out[14] = (a31 * b01 - a30 * b03 - a32 * b00) * det;
    out[15] = (a20 * b03 - a21 * b01 + a22 * b00) * det;
    return false;
}

void translate(mat4& out, const mat4& m, double x, double y, double z) {
    vec4 column;
    for (int row = 0; row < 4; ++row) {
        // This is m applied to (x, y, z, 1), so the offset is measured in m's own axes: after a
        // scaling by 2, translating x by 3 moves the origin by 6.
        column[row] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row];
    }
    // Only the last column changes; the other twelve elements need copying just when out is a
    // separate matrix.
    if (&out != &m) {
        for (int i = 0; i < 12; ++i) {
            out[i] = m[i];
        }
    }
    for (int row = 0; row < 4; ++row) {
        out[12 + row] = column[row];
    }
}

void rotateZ(mat4& out, const mat4& m, double angle) {
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    vec4 c0, c1;
    for (int row = 0; row < 4; ++row) {
        // Both new columns mix the old first two, so they are held back until both are complete.
        // From the identity, a quarter turn gives (0, 1, 0, 0) and (-1, 0, 0, 0), up to rounding.
        c0[row] = m[row] * c + m[4 + row] * s;
        c1[row] = m[4 + row] * c - m[row] * s;
    }
    if (&out != &m) {
        for (int i = 8; i < 16; ++i) {
            out[i] = m[i];
        }
    }
    for (int row = 0; row < 4; ++row) {
        out[row] = c0[row];
        out[4 + row] = c1[row];
    }
}

void scale(mat4& out, const mat4& m, double x, double y, double z) {
    for (int row = 0; row < 4; ++row) {
        // Each element depends only on the one at its own index, so no temporary is needed in
        // place.
        out[row] = m[row] * x;
        out[4 + row] = m[4 + row] * y;
        out[8 + row] = m[8 + row] * z;
        out[12 + row] = m[12 + row];
    }
}

void multiply(mat4& out, const mat4& a, const mat4& b) {
    // Each input element is used for several results, so writing straight to out would spoil a or
    // b when they are the same object.
    mat4 result;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            result[4 * column + row] = a[row] * b[4 * column] + a[4 + row] * b[4 * column + 1] +
                                       a[8 + row] * b[4 * column + 2] + a[12 + row] * b[4 * column + 3];
        }
    }
    out = result;
}

void transformMat4(vec4& out, const vec4& v, const mat4& m) {
    vec4 result;
    for (int row = 0; row < 4; ++row) {
        result[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
    }
    out = result;
}

} // namespace vlr::matrix
