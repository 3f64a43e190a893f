#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vlr {

class ClientOptions;
class Map;
class MapObserver;
class ResourceOptions;

namespace util {

// A record of what happens to one map: one JSON line per event, in a few rotating files inside
// "action_journal" under the configured directory. Events are captured on the map's thread and
// written in order on a sequenced scheduler. Owned by the map's implementation.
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

    class Impl;

    // Null, with an Error line, when the folder cannot be used: the map then runs without one.
    // The resource options name the secrets that never reach a file.
    static std::unique_ptr<ActionJournal> create(const Map& map, const Options& options,
                                                 const ClientOptions& client,
                                                 const ResourceOptions& resources);

    ~ActionJournal();
    ActionJournal(const ActionJournal&) = delete;
    ActionJournal& operator=(const ActionJournal&) = delete;

    // Hears the same calls as the map's own observer, right after it.
    MapObserver& observer();

    // Takes the header of the closing record while the map can still be read, and stops reading
    // it: the journal is destroyed after the style and the file source.
    void mapWillBeDestroyed();

    // The folder that holds the files.
    const std::string& directory() const;

private:
    explicit ActionJournal(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

} // namespace util
} // namespace vlr
