#include <vlr/storage/pmtiles.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

// Directory bytes and headers come from archives anyone can serve: decoding
// must end in entries or one of the decoder's errors, never a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const auto entries = vlr::pmtiles::decodeDirectory(bytes);
        for (const auto& entry : entries) {
            (void)entry.offset;
        }
    } catch (const std::runtime_error&) {
    }
    try {
        (void)vlr::pmtiles::decodeHeader(bytes);
    } catch (const std::runtime_error&) {
    }
    if (size >= 9) {
        try {
            (void)vlr::pmtiles::tileId(data[0] & 0x3f, static_cast<std::uint32_t>(data[1]) << 24 | data[2],
                                       static_cast<std::uint32_t>(data[3]) << 24 | data[4]);
        } catch (const std::runtime_error&) {
        }
    }
    return 0;
}
