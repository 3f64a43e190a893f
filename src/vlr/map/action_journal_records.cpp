/*
 * Turns map events into JSON records and sums up frame times. An observer method that posts a
 * record takes what it needs from its arguments at once and hands over a function that adds the
 * members later, on the scheduler's thread; since referenced arguments may be gone by then, such
 * functions hold copies. A record is two objects, root_ with the name, time and header values and
 * event_ with the event's own members, which toText joins. Frames go another way: frameFinished
 * collects their times and posts one record when an interval has run out.
 */
#include <vlr/map/action_journal_impl.hpp>

#include <vlr/style/source.hpp>
#include <vlr/util/chrono.hpp>
#include <vlr/util/url.hpp>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <string_view>

namespace vlr::util {

namespace {

// Indexed by shader id, so an entry put in or taken out changes the name of every id after it, and
// the array size has to follow.
constexpr std::array<std::string_view, 33> shaderNames = {
    "None",
    "Prelude",
    "ClippingMaskProgram",
    "BackgroundShader",
    "BackgroundPatternShader",
    "CircleShader",
    "CollisionBoxShader",
    "CollisionCircleShader",
    "CustomGeometryShader",
    "CustomSymbolIconShader",
    "DebugShader",
    "FillShader",
    "FillOutlineShader",
    "FillPatternShader",
    "FillOutlinePatternShader",
    "FillOutlineTriangulatedShader",
    "FillExtrusionShader",
    "FillExtrusionPatternShader",
    "HeatmapShader",
    "HeatmapTextureShader",
    "HillshadePrepareShader",
    "HillshadeShader",
    "LineShader",
    "LineGradientShader",
    "LinePatternShader",
    "LocationIndicatorShader",
    "LocationIndicatorTexturedShader",
    "LineSDFShader",
    "RasterShader",
    "SymbolIconShader",
    "SymbolSDFShader",
    "SymbolTextAndIconShader",
    "WideVectorShader",
};

// Indexed by the numeric value of the tile action; the order must stay in step with that
// enumeration. onTileAction falls back to "NullOp" for a value past the end.
constexpr std::array<std::string_view, 9> tileActionNames = {
    "RequestedFromCache",
    "RequestedFromNetwork",
    "LoadFromNetwork",
    "LoadFromCache",
    "StartParse",
    "EndParse",
    "Error",
    "Cancelled",
    "NullOp",
};

std::string_view sourceTypeName(style::SourceType type) {
    switch (type) {
    case style::SourceType::Vector:
        return "vector";
    case style::SourceType::Raster:
        return "raster";
    case style::SourceType::RasterDEM:
        return "raster-dem";
    case style::SourceType::GeoJSON:
        return "geojson";
    case style::SourceType::Annotations:
        return "annotations";
    case style::SourceType::Image:
        return "image";
    case style::SourceType::CustomVector:
        return "customvector";
    }
    // Reached by every value without a case above, so a new source type would be written as
    // "video" until it gets its own case.
    return "video";
}

// An exception_ptr can be read only by throwing it again. It must not be null, as rethrowing a
// null one is undefined; both callers test it first.
std::string errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Copies the characters into the allocator, so the value does not depend on `text`, which is often
// a temporary or a string that goes away before the record is written.
rapidjson::Value stringValue(std::string_view text, rapidjson::Document::AllocatorType& allocator) {
    return rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

} // namespace

// ActionJournalRecord

ActionJournalRecord::ActionJournalRecord(const char* name, const ActionJournalHeader& header)
    : event_(rapidjson::kObjectType) {
    // event_ takes its memory from this same allocator, which is what lets toText move it into
    // root_ without a copy.
    auto& allocator = root_.GetAllocator();
    root_.SetObject();
    root_.AddMember("name", stringValue(name, allocator), allocator);
    // The header counts milliseconds since the epoch; as a time point they can be formatted as ISO
    // 8601 text.
    const auto time = std::chrono::time_point<Clock, Milliseconds>(Milliseconds(header.time));
    root_.AddMember("time", stringValue(formatISO8601(time), allocator), allocator);
    // Members are written in this order. The pointers refer to the caller's header and are used
    // only within this constructor.
    const std::pair<const char*, const std::string*> optional[] = {
        {"clientName", &header.clientName},
        {"clientVersion", &header.clientVersion},
        {"styleName", &header.styleName},
        {"styleURL", &header.styleURL},
    };
    for (const auto& [key, value] : optional) {
        // An empty value is left out entirely, so a reader must expect these keys to be absent,
        // for instance the style's name and URL once the map is forgotten.
        if (!value->empty()) {
            root_.AddMember(rapidjson::StringRef(key), stringValue(*value, allocator), allocator);
        }
    }
}

void ActionJournalRecord::addString(const char* key, const std::string& value) {
    auto& allocator = root_.GetAllocator();
    // StringRef keeps only a pointer to the key while the value is copied: a key has to outlive
    // the record, as the string literals passed here do.
    event_.AddMember(rapidjson::StringRef(key), stringValue(value, allocator), allocator);
}

void ActionJournalRecord::addInt(const char* key, std::int64_t value) {
    event_.AddMember(rapidjson::StringRef(key), rapidjson::Value(value), root_.GetAllocator());
}

void ActionJournalRecord::addUint(const char* key, std::uint64_t value) {
    event_.AddMember(rapidjson::StringRef(key), rapidjson::Value(value), root_.GetAllocator());
}

void ActionJournalRecord::addDouble(const char* key, double value) {
    // JSON has no spelling for these; a reader gets null rather than a broken line.
    rapidjson::Value number;
    // A default constructed value is null, so infinity and not a number keep that.
    if (std::isfinite(value)) {
        number.SetDouble(value);
    }
    event_.AddMember(rapidjson::StringRef(key), number, root_.GetAllocator());
}

void ActionJournalRecord::addShaderName(std::uint32_t shaderId) {
    // The array has 33 entries, so ids 0 to 32 are looked up and 33 or more gives "None", the same
    // text as id 0.
    addString("shader", shaderId < shaderNames.size() ? std::string(shaderNames[shaderId]) : "None");
}

void ActionJournalRecord::addFonts(const std::vector<std::string>& fonts) {
    auto& allocator = root_.GetAllocator();
    // The array is moved into event_ below, not copied. An empty list still adds "fonts", as an
    // empty array.
    rapidjson::Value array(rapidjson::kArrayType);
    for (const std::string& font : fonts) {
        array.PushBack(stringValue(font, allocator), allocator);
    }
    event_.AddMember("fonts", array, allocator);
}

std::string ActionJournalRecord::toText() {
    // An event without members gets no "event" key at all, rather than an empty object.
    if (event_.MemberCount() > 0) {
        root_.AddMember("event", event_, root_.GetAllocator());
        // AddMember moves its value and leaves event_ null; it is made an object again so that
        // members could still be added to it.
        event_.SetObject();
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    root_.Accept(writer);
    // The size is passed along so that the text is taken by its length, not up to a terminator.
    return std::string(buffer.GetString(), buffer.GetSize());
}

// ActionJournal::Impl: what each event records

std::string ActionJournal::Impl::redact(std::string text) const {
    text = removeQueryParameters(text, secrets_.parameters);
    // An empty key would be found at every position and erase nothing, so the loop below would
    // never end.
    if (!secrets_.key.empty()) {
        for (std::size_t at = text.find(secrets_.key); at != std::string::npos;
             at = text.find(secrets_.key, at)) {
            // The search goes on from the same position, because the text after the key has moved
            // up to it.
            text.erase(at, secrets_.key.size());
        }
    }
    return text;
}

// Starts a new interval. lastFrameTime_ is left alone, so the time between the last frame of one
// interval and the first of the next counts toward the next.
void ActionJournal::Impl::resetStatistics() {
    secondsLeft_ = options_.statsIntervalSeconds;
    // The extremes start at opposite ends, so the first frame replaces both the smallest and the
    // largest value.
    encodingMin_ = renderingMin_ = std::numeric_limits<double>::max();
    encodingMax_ = renderingMax_ = -std::numeric_limits<double>::max();
    encodingTotal_ = renderingTotal_ = 0;
    frameCount_ = 0;
}

// Time is checked only when a frame ends, so a pause in drawing delays the record until the next
// frame. With an interval of 60 and frames ending 59.9 and 60.3 seconds after the start, the
// second leaves -0.3 and posts; the overshoot is not carried over, and the next interval is again
// a full 60.
void ActionJournal::Impl::frameFinished(double encodingTime, double renderingTime, double now) {
    encodingMin_ = std::min(encodingMin_, encodingTime);
    encodingMax_ = std::max(encodingMax_, encodingTime);
    renderingMin_ = std::min(renderingMin_, renderingTime);
    renderingMax_ = std::max(renderingMax_, renderingTime);
    encodingTotal_ += encodingTime;
    renderingTotal_ += renderingTime;
    ++frameCount_;
    secondsLeft_ -= now - lastFrameTime_;
    lastFrameTime_ = now;
    // The tolerance absorbs rounding from the repeated subtraction, which could otherwise leave a
    // tiny remainder and put the record off by one frame.
    if (secondsLeft_ > 1e-9) {
        return;
    }
    // At least 1, since this frame has been counted above, so the averages never divide by zero.
    const double count = frameCount_;
    // The results are captured as values: resetStatistics below clears the fields, possibly before
    // the function runs on the other thread.
    post("renderingStats",
         [encodingMin = encodingMin_, encodingMax = encodingMax_, encodingAvg = encodingTotal_ / count,
          renderingMin = renderingMin_, renderingMax = renderingMax_,
          renderingAvg = renderingTotal_ / count](ActionJournalRecord& record) {
             record.addDouble("encodingMin", encodingMin);
             record.addDouble("encodingMax", encodingMax);
             record.addDouble("encodingAvg", encodingAvg);
             record.addDouble("renderingMin", renderingMin);
             record.addDouble("renderingMax", renderingMax);
             record.addDouble("renderingAvg", renderingAvg);
         });
    resetStatistics();
}

void ActionJournal::Impl::onCameraWillChange(CameraChangeMode mode) {
    post("onCameraWillChange", [mode](ActionJournalRecord& record) {
        // The mode is written as its number, so a change to the values of that enumeration changes
        // what the records mean.
        record.addInt("cameraMode", static_cast<std::int64_t>(mode));
    });
}

void ActionJournal::Impl::onCameraDidChange(CameraChangeMode mode) {
    post("onCameraDidChange", [mode](ActionJournalRecord& record) {
        record.addInt("cameraMode", static_cast<std::int64_t>(mode));
    });
}

void ActionJournal::Impl::onWillStartLoadingMap() {
    post("onWillStartLoadingMap");
}

void ActionJournal::Impl::onDidFinishLoadingMap() {
    post("onDidFinishLoadingMap");
}

void ActionJournal::Impl::onDidFailLoadingMap(MapLoadFailure failure, const std::string& message) {
    // The message is redacted before it is queued, so the task holds only the redacted copy.
    post("onDidFailLoadingMap", [failure, message = redact(message)](ActionJournalRecord& record) {
        record.addString("error", message);
        record.addInt("code", static_cast<std::int64_t>(failure));
    });
}

void ActionJournal::Impl::onDidFinishRenderingFrame(const RenderFrameStatus& status) {
    // A frame by itself makes no record; its two times only feed the statistics.
    frameFinished(status.renderingStats.encodingTime, status.renderingStats.renderingTime, steadyNow());
}

void ActionJournal::Impl::onWillStartRenderingMap() {
    post("onWillStartRenderingMap");
}

void ActionJournal::Impl::onDidFinishRenderingMap(RenderMode) {
    post("onDidFinishRenderingMap");
}

void ActionJournal::Impl::onDidFinishLoadingStyle() {
    post("onDidFinishLoadingStyle");
}

void ActionJournal::Impl::onSourceChanged(style::Source& source) {
    // The source is a reference that may not last until the task runs, so its type and id are read
    // now.
    post("onSourceChanged", [type = std::string(sourceTypeName(source.getType())),
                             id = redact(source.getID())](ActionJournalRecord& record) {
        record.addString("type", type);
        record.addString("id", id);
    });
}

void ActionJournal::Impl::onDidBecomeIdle() {
    post("onDidBecomeIdle");
}

void ActionJournal::Impl::onStyleImageMissing(const std::string& id) {
    post("onStyleImageMissing",
         [id = redact(id)](ActionJournalRecord& record) { record.addString("id", id); });
}

void ActionJournal::Impl::onRegisterShaders(gfx::ShaderRegistry&) {
    post("onRegisterShaders");
}

void ActionJournal::Impl::onPreCompileShader(gfx::ShaderID shader, gfx::BackendType backend,
                                             const std::string&) {
    post("onPreCompileShader", [shader, backend](ActionJournalRecord& record) {
        record.addShaderName(shader);
        // The cast to an 8-bit number limits the backend to 0 to 255 before addUint widens it.
        record.addUint("backend", static_cast<std::uint8_t>(backend));
    });
}

void ActionJournal::Impl::onPostCompileShader(gfx::ShaderID shader, gfx::BackendType backend,
                                              const std::string&) {
    post("onPostCompileShader", [shader, backend](ActionJournalRecord& record) {
        record.addShaderName(shader);
        record.addUint("backend", static_cast<std::uint8_t>(backend));
    });
}

void ActionJournal::Impl::onShaderCompileFailed(gfx::ShaderID shader, gfx::BackendType backend,
                                                const std::string& defines) {
    // Of the three shader events only this one records the defines, copied here because the task
    // runs later.
    post("onShaderCompileFailed", [shader, backend, defines](ActionJournalRecord& record) {
        record.addShaderName(shader);
        record.addUint("backend", static_cast<std::uint8_t>(backend));
        record.addString("defines", defines);
    });
}

namespace {

// Shared by the three glyph events, so that their records name the fonts and the range alike.
void addGlyphRange(ActionJournalRecord& record, const FontStack& fonts, const GlyphRange& range) {
    record.addFonts(fonts);
    record.addUint("rangeStart", range.first);
    record.addUint("rangeEnd", range.last);
}

void addSprite(ActionJournalRecord& record, const std::optional<style::Sprite>& sprite) {
    // Without a sprite nothing is added, and the record has no "event" part unless the caller adds
    // an error.
    if (sprite) {
        record.addString("id", sprite->id);
        record.addString("url", sprite->url);
    }
}

} // namespace

void ActionJournal::Impl::onGlyphsLoaded(const FontStack& fontStack, const GlyphRange& range) {
    post("onGlyphsLoaded",
         [fontStack, range](ActionJournalRecord& record) { addGlyphRange(record, fontStack, range); });
}

void ActionJournal::Impl::onGlyphsError(const FontStack& fontStack, const GlyphRange& range,
                                        std::exception_ptr error) {
    // The exception_ptr keeps the exception alive until the task reads its text. The redaction
    // runs on the scheduler's thread through `this`: secrets_ is const and so needs no lock, and
    // the destructor waits for queued tasks.
    post("onGlyphsError", [this, fontStack, range, error](ActionJournalRecord& record) {
        addGlyphRange(record, fontStack, range);
        if (error) {
            record.addString("error", redact(errorText(error)));
        }
    });
}

void ActionJournal::Impl::onGlyphsRequested(const FontStack& fontStack, const GlyphRange& range) {
    post("onGlyphsRequested",
         [fontStack, range](ActionJournalRecord& record) { addGlyphRange(record, fontStack, range); });
}

void ActionJournal::Impl::onTileAction(TileAction action, const OverscaledTileID& tileID,
                                       const std::string& sourceID) {
    post("onTileAction", [action, tileID, sourceID](ActionJournalRecord& record) {
        // The name is looked up with a bounds test, as the value indexes a fixed array of nine
        // entries.
        const auto index = static_cast<std::size_t>(action);
        record.addString("action",
                         std::string(index < tileActionNames.size() ? tileActionNames[index] : "NullOp"));
        record.addUint("tileX", tileID.canonical.x);
        record.addUint("tileY", tileID.canonical.y);
        record.addUint("tileZ", tileID.canonical.z);
        record.addUint("overscaledZ", tileID.overscaledZ);
        record.addString("sourceID", sourceID);
    });
}

void ActionJournal::Impl::onSpriteLoaded(const std::optional<style::Sprite>& sprite) {
    post("onSpriteLoaded",
         [sprite = redacted(sprite)](ActionJournalRecord& record) { addSprite(record, sprite); });
}

void ActionJournal::Impl::onSpriteError(const std::optional<style::Sprite>& sprite,
                                        std::exception_ptr error) {
    // The sprite is redacted now, the error text only in the task, once it has been taken out of
    // the exception.
    post("onSpriteError", [this, sprite = redacted(sprite), error](ActionJournalRecord& record) {
        addSprite(record, sprite);
        if (error) {
            record.addString("error", redact(errorText(error)));
        }
    });
}

void ActionJournal::Impl::onSpriteRequested(const std::optional<style::Sprite>& sprite) {
    post("onSpriteRequested",
         [sprite = redacted(sprite)](ActionJournalRecord& record) { addSprite(record, sprite); });
}

// Gives a copy whose URL went through redact, for the sprite events to capture; no sprite stays no
// sprite.
std::optional<style::Sprite> ActionJournal::Impl::redacted(const std::optional<style::Sprite>& sprite) const {
    if (!sprite) {
        return std::nullopt;
    }
    return style::Sprite(sprite->id, redact(sprite->url));
}

} // namespace vlr::util
