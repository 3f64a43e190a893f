#pragma once

#include <array>

namespace vlr {

using vec3 = std::array<double, 3>;
using vec4 = std::array<double, 4>;
// Column-major: element 4 * column + row; elements 12-14 hold the translation.
using mat4 = std::array<double, 16>;

// In every routine out may be the same object as an input.
namespace matrix {

void identity(mat4& out);
// Answers true when m is singular (determinant exactly 0); out is then left
// untouched. Callers treat true as the failure.
bool invert(mat4& out, const mat4& m);
// out = m x translation(x, y, z)
void translate(mat4& out, const mat4& m, double x, double y, double z);
// out = m x rotation about z by angle radians
void rotateZ(mat4& out, const mat4& m, double angle);
// out = m x scaling(x, y, z)
void scale(mat4& out, const mat4& m, double x, double y, double z);
// out = a x b
void multiply(mat4& out, const mat4& a, const mat4& b);
// out = m x v
void transformMat4(vec4& out, const vec4& v, const mat4& m);

} // namespace matrix
} // namespace vlr
