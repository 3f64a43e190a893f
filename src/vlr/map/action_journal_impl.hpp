#pragma once

#include <vlr/map/action_journal.hpp>
#include <vlr/map/map_observer.hpp>
#include <vlr/util/client_options.hpp>
#include <vlr/util/unique_identity.hpp>

#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vlr {

class Scheduler;

namespace util {

// What every record carries, captured on the map's thread when its event happens.
struct ActionJournalHeader {
    std::int64_t time = 0; // milliseconds since the epoch
    std::string clientName;
    std::string clientVersion;
    std::string styleName;
    std::string styleURL;
};

// One record under construction; members are written in the order they are added.
class ActionJournalRecord {
public:
    ActionJournalRecord(const char* name, const ActionJournalHeader& header);

    void addString(const char* key, const std::string& value);
    void addInt(const char* key, std::int64_t value);
    void addUint(const char* key, std::uint64_t value);
    void addDouble(const char* key, double value);
    void addShaderName(std::uint32_t shaderId);
    void addFonts(const std::vector<std::string>& fonts);

    // Compact JSON, one line: a break inside a string is escaped.
    std::string toText();

private:
    rapidjson::Document root_;
    rapidjson::Value event_;
};

// Writes on the journal's sequenced scheduler; captures on the map's thread. Every text it
// writes has the provider's key and the usual token parameters taken out first.
class ActionJournal::Impl : public MapObserver {
public:
    struct Secrets {
        // Query parameters whose values are removed from every text.
        std::vector<std::string> parameters;
        // The key itself, wherever it stands.
        std::string key;
    };

    // Throws std::runtime_error with the reason when the folder cannot be used safely.
    Impl(const Map* map, const Options& options, ClientOptions client, Secrets secrets);
    ~Impl() override;

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    const std::string& directory() const { return directory_; }
    static std::string fileName(std::uint32_t number);

    ActionJournalHeader makeHeader() const;
    // Later headers carry no style values.
    void forgetMap() { map_ = nullptr; }
    // Posts a record without event members.
    void post(const char* name);
    // Posts a record whose members `fill` adds on the scheduler's thread.
    void post(const char* name, std::function<void(ActionJournalRecord&)> fill);
    void post(const char* name, const ActionJournalHeader& header,
              std::function<void(ActionJournalRecord&)> fill);
    // Returns once every posted record is written.
    void flush();

    // The statistics step of a finished frame, at `now` seconds of the steady clock.
    void frameFinished(double encodingTime, double renderingTime, double now);

    std::string redact(std::string text) const;
    std::optional<style::Sprite> redacted(const std::optional<style::Sprite>& sprite) const;
    static double steadyNow();

    // MapObserver
    void onCameraWillChange(CameraChangeMode mode) override;
    void onCameraDidChange(CameraChangeMode mode) override;
    void onWillStartLoadingMap() override;
    void onDidFinishLoadingMap() override;
    void onDidFailLoadingMap(MapLoadFailure failure, const std::string& message) override;
    void onDidFinishRenderingFrame(const RenderFrameStatus& status) override;
    void onWillStartRenderingMap() override;
    void onDidFinishRenderingMap(RenderMode mode) override;
    void onDidFinishLoadingStyle() override;
    void onSourceChanged(style::Source& source) override;
    void onDidBecomeIdle() override;
    void onStyleImageMissing(const std::string& id) override;
    void onRegisterShaders(gfx::ShaderRegistry& registry) override;
    void onPreCompileShader(gfx::ShaderID shader, gfx::BackendType backend,
                            const std::string& defines) override;
    void onPostCompileShader(gfx::ShaderID shader, gfx::BackendType backend,
                             const std::string& defines) override;
    void onShaderCompileFailed(gfx::ShaderID shader, gfx::BackendType backend,
                               const std::string& defines) override;
    void onGlyphsLoaded(const FontStack& fontStack, const GlyphRange& range) override;
    void onGlyphsError(const FontStack& fontStack, const GlyphRange& range,
                       std::exception_ptr error) override;
    void onGlyphsRequested(const FontStack& fontStack, const GlyphRange& range) override;
    void onTileAction(TileAction action, const OverscaledTileID& tileID,
                      const std::string& sourceID) override;
    void onSpriteLoaded(const std::optional<style::Sprite>& sprite) override;
    void onSpriteError(const std::optional<style::Sprite>& sprite, std::exception_ptr error) override;
    void onSpriteRequested(const std::optional<style::Sprite>& sprite) override;

    // The header of the closing record; when never captured, one without the map's values.
    std::optional<ActionJournalHeader> closingHeader;

private:
    void writeRecord(ActionJournalRecord& record);
    void appendLine(const std::string& text);
    // Opens file `number` for appending, or empty and new with `truncate`.
    bool openFile(std::uint32_t number, bool truncate);
    void closeFile();
    void renumberAtStart();
    std::uint32_t shiftFiles();
    bool fileExists(std::uint32_t number) const;
    void resetStatistics();

    const Map* map_;
    Options options_;
    const ClientOptions client_;
    const Secrets secrets_;
    std::string directory_;
    std::shared_ptr<Scheduler> scheduler_;
    const UniqueIdentity owner_ = makeUniqueIdentity();

    std::mutex fileMutex_;
    int directoryFd_ = -1;
    int fileFd_ = -1;
    bool failed_ = false;
    std::uint32_t fileIndex_ = 0;
    std::uint64_t size_ = 0;

    // Map thread only.
    double lastFrameTime_ = 0;
    double secondsLeft_ = 0;
    double encodingMin_ = 0;
    double encodingMax_ = 0;
    double encodingTotal_ = 0;
    double renderingMin_ = 0;
    double renderingMax_ = 0;
    double renderingTotal_ = 0;
    std::int32_t frameCount_ = 0;
};

} // namespace util
} // namespace vlr
