/*
 * Collects the glyphs a requestor depends on, drawing some locally and fetching the rest by range,
 * and answers once nothing is outstanding. requestGlyphs puts one shared record of the
 * dependencies into every unparsed range it needs; onGlyphResponse stores a range's glyphs and
 * takes the records out again. The reference count of the record is the only tally of what is
 * still missing, so a stray copy of the pointer would hold back the answer. Both paths end in
 * notify, which reads the stored glyphs under the lock.
 */
#include <vlr/text/glyph_manager.hpp>

#include <vlr/storage/file_source.hpp>
#include <vlr/storage/resource_limits.hpp>
#include <vlr/text/glyph_manager_observer.hpp>
#include <vlr/text/glyph_range_format.hpp>
#include <vlr/text/glyph_requestor.hpp>
#include <vlr/util/distance_transform.hpp>
#include <vlr/util/logging.hpp>

#include <set>
#include <stdexcept>
#include <utility>

namespace vlr {

namespace {

// One empty list for every manager without faces, which is then set each frame at no cost.
const std::shared_ptr<const FontFaces>& noFontFaces() {
    static const auto none = std::make_shared<const FontFaces>();
    return none;
}

// Stands in for a null observer, so the calls through observer_ need no check.
GlyphManagerObserver& nullObserver() {
    static GlyphManagerObserver observer;
    return observer;
}

// The distance field of a locally drawn glyph spans as many pixels as the ranges' glyphs do.
constexpr double localGlyphRadius = 8;
constexpr double localGlyphCutoff = 0.25;

} // namespace

// The rasterizer must not be null: requestGlyphs and onGlyphResponse call it unchecked.
GlyphManager::GlyphManager(std::unique_ptr<LocalGlyphRasterizer> rasterizer)
    : observer_(&nullObserver())
    , localGlyphRasterizer_(std::move(rasterizer))
    , fontFaces_(noFontFaces()) {
    entries_.max_load_factor(1.0f);
}

// Defined here because destroying the entries needs the complete AsyncRequest, which the header
// only forward-declares.
GlyphManager::~GlyphManager() = default;

void GlyphManager::setFontFaces(std::shared_ptr<const FontFaces> fontFaces) {
    fontFaces_ = fontFaces ? std::move(fontFaces) : noFontFaces();
}

void GlyphManager::setObserver(GlyphManagerObserver* observer) {
    observer_ = observer ? observer : &nullObserver();
}

void GlyphManager::requestGlyphs(GlyphRequestor& requestor, GlyphDependencies dependencies,
                                 FileSource& fileSource) {
    const auto record = std::make_shared<GlyphDependencies>(std::move(dependencies));
    {
        std::lock_guard lock(mutex_);
        for (const auto& [fontStack, glyphIDs] : record->glyphs) {
            Entry& entry = entries_[fontStack];
            std::set<GlyphRange> wanted;
            for (const GlyphID glyphID : glyphIDs) {
                // An id the rasterizer can draw adds no range, so a stack drawn wholly locally
                // makes no request.
                if (!localGlyphRasterizer_->canRasterizeGlyph(fontStack, glyphID)) {
                    wanted.insert(GlyphRange::of(glyphID));
                    continue;
                }
                // Drawing and transforming happen once per id; later requests find the stored
                // glyph.
                if (!entry.glyphs.contains(glyphID)) {
                    Glyph glyph = localGlyphRasterizer_->rasterizeGlyph(fontStack, glyphID);
                    glyph.bitmap =
                        util::glyphDistanceTransform(glyph.bitmap, localGlyphRadius, localGlyphCutoff);
                    entry.glyphs.emplace(glyphID, makeImmutable<Glyph>(std::move(glyph)));
                }
            }

            for (const GlyphRange& range : wanted) {
                GlyphRequest& request = entry.ranges[range];
                // A parsed range is not waited on, even if it lacked the id: notify then answers
                // that id with an empty glyph.
                if (request.parsed) {
                    continue;
                }
                // A requestor asking again waits on its latest request only.
                request.requestors[&requestor] = record;
                // The range is already on its way: the requestor has joined its waiters above, and
                // no second fetch is made.
                if (request.request) {
                    continue;
                }
                Resource resource(static_cast<Resource::Kind>(0), {});
                if (range.face == 0) {
                    resource = Resource::glyphs(glyphURL_, fontStack, {range.first, range.last});
                } else {
                    const FontFace* face = nullptr;
                    for (const FontFace& candidate : *fontFaces_) {
                        if (candidate.key == range.face) {
                            face = &candidate;
                            break;
                        }
                    }
                    if (face && !face->name.empty()) {
                        resource = Resource::glyphFont(face->name);
                    } else {
                        Log::Error(Event::Style, "Try download a glyph doesn't in current faces");
                    }
                }
                // Told before the request goes out, and with the lock held.
                observer_->onGlyphsRequested(fontStack, range);
                request.request =
                    fileSource.request(resource, [this, fontStack = fontStack, range](Response response) {
                        onGlyphResponse(response, fontStack, range);
                    });
            }
        }
    }
    // Nothing missing: every id is stored, drawn locally or in a range already parsed.
    if (record.use_count() == 1) {
        // Here the requestor is answered before requestGlyphs returns, after this call has
        // released its lock.
        notify(requestor, *record);
    }
}

// The stack and range are taken by value: they are still needed for the last observer call, when
// an answered requestor may already have dropped the entry.
void GlyphManager::onGlyphResponse(const Response& response, FontStack fontStack, GlyphRange range) {
    if (response.error) {
        observer_->onGlyphsError(fontStack, range,
                                 std::make_exception_ptr(std::runtime_error(response.error->message)));
        // The waiting requestors stay registered and the range stays unparsed.
        return;
    }
    if (response.notModified) {
        return;
    }

    {
        std::unique_lock lock(mutex_);
        Entry& entry = entries_[fontStack];
        GlyphRequest& request = entry.ranges[range];
        // With no content, or for a font face's range, no glyphs are stored, yet the range still
        // counts as parsed and its waiters are released.
        if (!response.noContent && range.face == 0) {
            // Parsed into a local list first, so data that fails midway stores nothing and leaves
            // the range unparsed.
            std::vector<Glyph> glyphs;
            try {
                const std::string_view data =
                    response.data ? std::string_view(*response.data) : std::string_view();
                // Whatever source answered, the parser sees no more than the network may bring.
                if (data.size() > maxResourceSize) {
                    throw std::runtime_error(resourceTooLargeMessage());
                }
                glyphs = parseGlyphRange(range, data);
            } catch (...) {
                observer_->onGlyphsError(fontStack, range, std::current_exception());
                return;
            }
            for (Glyph& glyph : glyphs) {
                if (localGlyphRasterizer_->canRasterizeGlyph(fontStack, glyph.id)) {
                    continue;
                }
                const GlyphID id = glyph.id;
                entry.glyphs.insert_or_assign(id, makeImmutable<Glyph>(std::move(glyph)));
            }
        }

        // Set before anyone is answered: a requestor that asks again from its callback finds the
        // range parsed and does not join the waiters this loop is emptying.
        request.parsed = true;
        // One requestor at a time, looked up afresh: an answered requestor may call back into the
        // manager and remove another requestor or drop this font stack.
        for (;;) {
            const auto found = entries_.find(fontStack);
            if (found == entries_.end()) {
                break;
            }
            const auto waiting = found->second.ranges.find(range);
            if (waiting == found->second.ranges.end() || waiting->second.requestors.empty()) {
                break;
            }
            auto& requestors = waiting->second.requestors;
            // Taking the node out drops this range's hold on the record while keeping it alive for
            // the call. With two ranges missing, the first to arrive sees a count of 2 and stays
            // silent; the second sees 1 and answers.
            const auto node = requestors.extract(requestors.begin());
            if (node.mapped().use_count() == 1) {
                notify(*node.key(), *node.mapped());
            }
        }
    }
    observer_->onGlyphsLoaded(fontStack, range);
}

// Puts every requested id into the answer, empty where no glyph is stored, so the requestor can
// tell a missing glyph from one it never asked for. When called from onGlyphResponse, the outer
// lock is still held during the callback.
void GlyphManager::notify(GlyphRequestor& requestor, const GlyphDependencies& dependencies) {
    GlyphMap glyphs;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [fontStack, glyphIDs] : dependencies.glyphs) {
            FontStackGlyphs& stackGlyphs = glyphs[FontStackHasher()(fontStack)];
            const auto entry = entries_.find(fontStack);
            for (const GlyphID glyphID : glyphIDs) {
                std::optional<Immutable<Glyph>> glyph;
                if (entry != entries_.end()) {
                    if (const auto found = entry->second.glyphs.find(glyphID);
                        found != entry->second.glyphs.end()) {
                        glyph = found->second;
                    }
                }
                stackGlyphs.emplace(glyphID, std::move(glyph));
            }
        }
    }
    requestor.onGlyphsAvailable(std::move(glyphs), dependencies.faceRuns);
}

// The ranges hold raw pointers to their requestors, so one that may still be waiting must be
// removed before it is destroyed.
void GlyphManager::removeRequestor(GlyphRequestor& requestor) {
    std::lock_guard lock(mutex_);
    for (auto& [fontStack, entry] : entries_) {
        for (auto& [range, request] : entry.ranges) {
            request.requestors.erase(&requestor);
        }
    }
}

// Locally drawn glyphs go as well and are drawn again when the stack is next requested.
void GlyphManager::dropUnusedFontStacks(const FontStackSet& usedFontStacks) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const auto& entry) { return !usedFontStacks.contains(entry.first); });
}

// Returns a copy, which the caller can use without the lock. Stacks whose ranges are still loading
// are included.
FontStackSet GlyphManager::getFontStacks() const {
    std::lock_guard lock(mutex_);
    FontStackSet stacks;
    for (const auto& [fontStack, entry] : entries_) {
        stacks.insert(fontStack);
    }
    return stacks;
}

} // namespace vlr
