#pragma once

#include <vlr/actor/actor_ref.hpp>
#include <vlr/storage/file_source_request.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vlr {

// Reads a file, whole or an inclusive byte range, and answers the request.
// Runs on the file source's thread.
void requestLocalFile(const std::string& path, const ActorRef<FileSourceRequest>& request,
                      const std::optional<std::pair<std::uint64_t, std::uint64_t>>& dataRange);

} // namespace vlr
