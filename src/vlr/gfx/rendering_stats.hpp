#pragma once

#include <cstddef>
#include <cstdint>

namespace vlr::gfx {

// The graphics context's account of one frame; copied with the frame's end to the map's thread.
struct RenderingStats {
    // Seconds.
    double encodingTime = 0;
    double renderingTime = 0;

    int32_t numFrames = 0;
    int32_t numDrawCalls = 0;
    int32_t totalDrawCalls = 0;

    int32_t numCreatedTextures = 0;
    int32_t numActiveTextures = 0;
    int32_t numTextureBindings = 0;
    int32_t numTextureUpdates = 0;
    std::size_t textureUpdateBytes = 0;

    std::size_t totalBuffers = 0;
    std::size_t totalBufferObjs = 0;
    std::size_t bufferUpdates = 0;
    std::size_t bufferObjUpdates = 0;
    std::size_t bufferUpdateBytes = 0;

    int32_t numBuffers = 0;
    int32_t numFrameBuffers = 0;

    int32_t numIndexBuffers = 0;
    std::size_t indexUpdateBytes = 0;

    int32_t numVertexBuffers = 0;
    std::size_t vertexUpdateBytes = 0;

    int32_t numUniformBuffers = 0;
    int32_t numUniformUpdates = 0;
    std::size_t uniformUpdateBytes = 0;

    // Bytes.
    int32_t memTextures = 0;
    int32_t memBuffers = 0;
    int32_t memIndexBuffers = 0;
    int32_t memVertexBuffers = 0;
    int32_t memUniformBuffers = 0;

    int32_t stencilClears = 0;
    int32_t stencilUpdates = 0;

    friend bool operator==(const RenderingStats&, const RenderingStats&) = default;
};

} // namespace vlr::gfx
