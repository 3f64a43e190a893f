#pragma once

namespace vlr::gfx {

// A vertex-array object of the backend; the backend defers its deletion.
class VertexArrayResource {
public:
    virtual ~VertexArrayResource() = default;
};

} // namespace vlr::gfx
