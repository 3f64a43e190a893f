#pragma once

#include <cstdint>
#include <string>

namespace vlr::util {

// A record of what happens to one map, in rotating files of JSON lines. Only its options exist
// yet: a map asked for one runs without it.
class ActionJournal {
public:
    struct Options {
        bool enabled = false;
        // Must exist; the files go into its "action_journal" folder.
        std::string directory = "/tmp/";
        uint32_t maxFileSize = 1048576;
        uint32_t maxFileCount = 5;
        uint32_t statsIntervalSeconds = 60;
    };
};

} // namespace vlr::util
