#pragma once

#include <vlr/actor/actor_ref.hpp>
#include <vlr/storage/file_source_request.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vlr {

// Reads a regular file, whole or an inclusive byte range, under the resource
// size cap, and answers the request; other file types answer an error at once.
// Runs on the file source's thread.
void requestLocalFile(const std::string& path, const ActorRef<FileSourceRequest>& request,
                      const std::optional<std::pair<std::uint64_t, std::uint64_t>>& dataRange);

} // namespace vlr
