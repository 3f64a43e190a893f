#pragma once

#include <vlr/storage/file_source.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vlr {

// Creates file sources by type and shares them between holders of equal
// options; it keeps only weak references, so a source ends with its last
// holder. Any thread.
class FileSourceManager {
public:
    using FileSourceFactory =
        std::function<std::unique_ptr<FileSource>(const ResourceOptions&, const ClientOptions&)>;

    // The process-wide manager with the built-in sources registered.
    static FileSourceManager* get() noexcept;

    FileSourceManager();
    FileSourceManager(const FileSourceManager&) = delete;
    FileSourceManager& operator=(const FileSourceManager&) = delete;

    virtual void registerFileSourceFactory(FileSourceType type, FileSourceFactory factory) noexcept;
    virtual FileSourceFactory unregisterFileSourceFactory(FileSourceType type) noexcept;
    virtual ~FileSourceManager();

    // Null when the type has no factory or the factory made nothing.
    std::shared_ptr<FileSource> getFileSource(FileSourceType type, const ResourceOptions& resourceOptions,
                                              const ClientOptions& clientOptions);

private:
    struct Entry {
        FileSourceType type;
        std::string key;
        std::weak_ptr<FileSource> source;
    };

    // Recursive: a factory runs under it and may ask for other sources.
    std::recursive_mutex mutex_;
    std::map<FileSourceType, FileSourceFactory> factories_;
    std::vector<Entry> instances_;
};

class PlatformFileSourceManager : public FileSourceManager {
public:
    PlatformFileSourceManager();
};

} // namespace vlr
