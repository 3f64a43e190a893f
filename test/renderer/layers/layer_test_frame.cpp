/*
 * Reads one uniform slot back as plain bytes, so that blockOf can turn an unset slot into a zeroed
 * block.
 */
#include "layer_test_frame.hpp"

#include <vlr/gfx/uniform_buffer.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>

namespace vlr::test {

std::vector<std::uint8_t> slotBytes(const gfx::UniformBufferArray& buffers, std::size_t slot) {
    const auto& buffer = buffers.get(slot);
    return buffer ? recordedBytes(*buffer) : std::vector<std::uint8_t>{};
}

} // namespace vlr::test
