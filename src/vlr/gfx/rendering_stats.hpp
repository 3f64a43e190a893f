#pragma once

#include <cstdint>

namespace vlr::gfx {

// One frame's account of the graphics context. Kept by the context on the render thread and
// copied by value to the map's thread with each finished frame.
struct RenderingStats {
    double encodingTime = 0;  // seconds
    double renderingTime = 0; // seconds

    std::int32_t numFrames = 0;
    std::int32_t numDrawCalls = 0;
    std::int32_t totalDrawCalls = 0;

    std::int32_t numCreatedTextures = 0;
    std::int32_t numActiveTextures = 0;
    std::int32_t numTextureBindings = 0;
    std::int32_t numTextureUpdates = 0;
    std::int64_t textureUpdateBytes = 0;

    std::uint64_t totalBuffers = 0;
    std::uint64_t totalBufferObjs = 0;
    std::uint64_t bufferUpdates = 0;
    std::uint64_t bufferObjUpdates = 0;
    std::int64_t bufferUpdateBytes = 0;

    std::int32_t numBuffers = 0;
    std::int32_t numFrameBuffers = 0;

    std::int32_t numIndexBuffers = 0;
    std::int64_t indexUpdateBytes = 0;
    std::int32_t numVertexBuffers = 0;
    std::int64_t vertexUpdateBytes = 0;
    std::int32_t numUniformBuffers = 0;
    std::int32_t numUniformUpdates = 0;
    std::int64_t uniformUpdateBytes = 0;

    std::int32_t memTextures = 0;
    std::int32_t memBuffers = 0;
    std::int32_t memIndexBuffers = 0;
    std::int32_t memVertexBuffers = 0;
    std::int32_t memUniformBuffers = 0;

    std::int32_t stencilClears = 0;
    std::int32_t stencilUpdates = 0;

    friend bool operator==(const RenderingStats&, const RenderingStats&) = default;
};

} // namespace vlr::gfx
