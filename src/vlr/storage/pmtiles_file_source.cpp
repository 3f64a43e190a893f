/*
 * Serves tiles and TileJSON out of PMTiles archives by fetching byte ranges through the asset,
 * local-file or network source. A request is handed to a worker thread and runs there as a chain
 * of callbacks: the header first, then either directories and the tile, or metadata and the
 * TileJSON. The current read is stored under the request's key, and answer() ends the chain by
 * sending the response and dropping that key. Headers, directories and finished TileJSON are
 * cached by archive URL. Later steps fetch the header with at(), so the header step has to come
 * first.
 */
#include <vlr/storage/pmtiles_file_source.hpp>

#include <vlr/storage/file_source_manager.hpp>
#include <vlr/storage/file_source_request.hpp>
#include <vlr/storage/pmtiles.hpp>
#include <vlr/storage/thread_options.hpp>
#include <vlr/util/compression.hpp>
#include <vlr/util/thread.hpp>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vlr {

namespace {

constexpr std::string_view pmtilesProtocol = "pmtiles://";
constexpr std::string_view fileProtocol = "file://";

// The root and at most three levels of leaf directories.
constexpr int kMaxDirectoryDepth = 4;
// Decoded directories kept per archive.
constexpr std::size_t kMaxCachedDirectories = 100;

using Reason = Response::Error::Reason;
using Directory = std::shared_ptr<const std::vector<pmtiles::Entry>>;
using Error = std::optional<Response::Error>;

// Drops as many characters as the protocol has, without comparing them; canRequest() is where the
// prefix is tested. The min() keeps substr() from throwing on a URL shorter than the prefix.
std::string archiveURLOf(const Resource& resource) {
    return resource.url.substr(std::min(resource.url.size(), pmtilesProtocol.size()));
}

// Carries over the reason and the message. Tile failures pass noContent as true, TileJSON failures
// as false.
Response errorResponse(const Response::Error& error, bool noContent) {
    Response response;
    response.noContent = noContent;
    response.error = std::make_unique<Response::Error>(error.reason, error.message);
    return response;
}

// Returns a copy, which callers can replace with the inflated bytes. A response without data reads
// as empty, so it fails in the later length or format checks and not on a null pointer.
std::string dataOf(const Response& response) {
    return response.data ? *response.data : std::string();
}

// a + b, or nothing when it does not fit: hostile offsets must not wrap round
// to other bytes of the archive.
std::optional<std::uint64_t> checkedAdd(std::uint64_t a, std::uint64_t b) {
    // Written as a subtraction because a + b itself could wrap. With a two below the maximum, b =
    // 2 still fits and b = 3 gives nothing.
    if (b > std::numeric_limits<std::uint64_t>::max() - a) {
        return std::nullopt;
    }
    return a + b;
}

// Offset is counted from the start of the archive, not of its tile section. Length 0 means that
// the archive has no such tile, which is not an error.
struct TileAddress {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

// The integer a TileJSON zoom text starts with; 0 when it starts with none.
std::int64_t leadingInteger(std::string_view text) {
    // Stays 0 when from_chars fails, which includes a number too large for 64 bits. "14.5" gives
    // 14, while " 14" gives 0 because leading blanks are not skipped.
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

// Lives on the "PMTilesFileSource" thread; its maps need no lock.
class PMTilesFileSource::Impl : public detail::ThreadOptions {
public:
    using RequestKey = std::uint64_t;
    using Ref = ActorRef<FileSourceRequest>;
    using Then = std::function<void(Error)>;
    using AddressThen = std::function<void(TileAddress, Error)>;
    using ReadThen = std::function<void(const Response&)>;

    Impl(ResourceOptions resourceOptions, ClientOptions clientOptions)
        : ThreadOptions(std::move(resourceOptions), std::move(clientOptions)) {}

    // The callback may run at once, when the header is cached, or later from a read. It therefore
    // captures copies of everything it needs and no reference to the resource.
    void requestTile(RequestKey key, const Resource& resource, const Ref& ref) {
        const std::string url = archiveURLOf(resource);
        // A tile request without tile data is looked up with default values, so the empty optional
        // is not dereferenced.
        const Resource::TileData tile = resource.tileData.value_or(Resource::TileData{});
        getHeader(url, key, [this, url, key, tile, ref](Error error) {
            if (error) {
                answer(key, ref, errorResponse(*error, true));
                return;
            }
            getTileAddress(url, key, tile, ref);
        });
    }

    // Finished TileJSON is kept per archive, so after the first success this answers without a
    // read. A failure stores nothing, and the next request starts over from the header.
    void requestTileJSON(RequestKey key, const Resource& resource, const Ref& ref) {
        const std::string url = archiveURLOf(resource);
        if (tileJSONs_.contains(url)) {
            answerTileJSON(key, url, ref, std::nullopt);
            return;
        }
        getHeader(url, key, [this, url, key, ref](Error error) {
            if (error) {
                answerTileJSON(key, url, ref, std::move(error));
                return;
            }
            getMetadata(url, key, ref);
        });
    }

private:
    // The last step of each chain. Callers return right after it, because the erase can destroy
    // the read whose callback they are running in, along with what that callback captured.
    void answer(RequestKey key, const Ref& ref, const Response& response) {
        ref.invoke(&FileSourceRequest::setResponse, response);
        // The read that delivered this answer may be running its callback right now;
        // destroying its handle from there is allowed.
        requests_.erase(key);
    }

    // The archive's own bytes are read straight from the source that serves its URL.
    // Going through the main resource loader, which owns this source, would make
    // the two keep each other alive, and would offer ranges to the cache.
    FileSource* sourceFor(const std::string& url) {
        // The list is built once, on the first read, with the options held at that moment. A type
        // for which the manager returns null is left out, and the flag is set even if the list
        // stays empty.
        if (!sourcesFetched_) {
            const ResourceOptions resourceOptions = getResourceOptions();
            const ClientOptions clientOptions = getClientOptions();
            for (const auto type :
                 {FileSourceType::Asset, FileSourceType::LocalFile, FileSourceType::Network}) {
                if (auto source =
                        FileSourceManager::get()->getFileSource(type, resourceOptions, clientOptions)) {
                    sources_.push_back(std::move(source));
                }
            }
            sourcesFetched_ = true;
        }
        Resource probe(Resource::Kind::Source, url);
        // The first source that accepts the URL wins, so the order of the types above is the order
        // of preference.
        for (const auto& source : sources_) {
            if (source->canRequest(probe)) {
                return source.get();
            }
        }
        return nullptr;
    }

    // Starts one read of length bytes from first and passes the result to then. Failures found
    // before the read starts go to then as an error response as well, so callers have a single
    // path for errors.
    void readRange(const std::string& url, std::uint64_t first, std::uint64_t length, RequestKey key,
                   ReadThen then) {
        const auto end = checkedAdd(first, length);
        FileSource* source = sourceFor(url);
        // Length 0 has to be refused here: the range below is inclusive, and its end would lie
        // before its start.
        if (!end || length == 0 || !source) {
            Response failed;
            failed.error = std::make_unique<Response::Error>(
                Reason::Other, source ? "invalid byte range" : "Unsupported resource request.");
            // No new read will replace the stored handle on this path, so it is dropped before the
            // callback goes on.
            requests_.erase(key);
            then(failed);
            return;
        }
        Resource resource(Resource::Kind::Source, url, std::nullopt, Resource::NetworkOnly);
        // The range includes its last byte, hence the minus one: the header read, first 0 and
        // length 127, asks for bytes 0 to 126.
        resource.dataRange = std::make_pair(first, *end - 1);
        // Replacing the stored handle cancels the read of the step before.
        requests_[key] = source->request(resource, std::move(then));
    }

    // Calls then with no error once headers_ holds the archive, at once if it is already there.
    // Errors are passed on but not remembered, so a later request reads the header again.
    void getHeader(const std::string& url, RequestKey key, Then then) {
        if (headers_.contains(url)) {
            then(std::nullopt);
            return;
        }
        readRange(url, 0, pmtiles::kHeaderSize, key, [this, url, then](const Response& response) {
            if (response.error) {
                std::string message = "Error fetching PMTiles header: " + response.error->message;
                // A source may report a missing archive without any text. The message then names
                // the path for a local file, or the URL otherwise.
                if (response.error->message.empty() && response.error->reason == Reason::NotFound) {
                    message += url.starts_with(fileProtocol)
                                   ? "path not found: " + url.substr(fileProtocol.size())
                                   : "url not found: " + url;
                }
                then(Response::Error(response.error->reason, message));
                return;
            }
            Error error;
            try {
                const std::string bytes = dataOf(response);
                // Cuts the answer to the header size, because a source may return more than the
                // range. A shorter answer is left as it is and fails in decodeHeader().
                const pmtiles::Header header =
                    pmtiles::decodeHeader(std::string_view(bytes).substr(0, pmtiles::kHeaderSize));
                // Checked before the header is stored, so later steps need to tell only Gzip from
                // uncompressed. Unknown is refused along with Brotli and Zstd.
                for (const auto compression : {header.internalCompression, header.tileCompression}) {
                    if (compression != pmtiles::None && compression != pmtiles::Gzip) {
                        throw std::runtime_error("Compression method not supported");
                    }
                }
                headers_.emplace(url, header);
            } catch (const std::exception& e) {
                error =
                    Response::Error(Reason::Other, std::string("Error parsing PMTiles header: ") + e.what());
            }
            then(std::move(error));
        });
    }

    void getTileAddress(const std::string& url, RequestKey key, const Resource::TileData& tile,
                        const Ref& ref) {
        // This reference stays valid while other archives are added, because std::map does not
        // move its elements and headers are not removed.
        const pmtiles::Header& header = headers_.at(url);
        // A zoom outside the archive's range is answered as an empty tile without an error, and no
        // directory is read for it.
        if (tile.z < header.minZoom || tile.z > header.maxZoom) {
            Response response;
            response.noContent = true;
            answer(key, ref, response);
            return;
        }
        std::uint64_t id = 0;
        // tileId() throws for a zoom of 32 or more and for x or y outside the zoom's grid. Caught
        // here, that becomes an answer to this request and does not escape into the thread.
        try {
            id = pmtiles::tileId(tile.z, static_cast<std::uint32_t>(tile.x),
                                 static_cast<std::uint32_t>(tile.y));
        } catch (const std::exception& e) {
            answer(key, ref, errorResponse({Reason::Other, std::string("Invalid tile: ") + e.what()}, true));
            return;
        }
        // The root length is narrowed to 32 bits like every directory length.
        findTileEntry(url, key, id, header.rootDirectoryOffset,
                      static_cast<std::uint32_t>(header.rootDirectoryLength), 0,
                      [this, url, key, ref](TileAddress address, Error error) {
                          getTile(url, key, ref, address, std::move(error));
                      });
    }

    // Offset and length together name a directory within an archive. The separators keep pairs
    // apart: 1 and 23 give another key than 12 and 3.
    static std::string directoryKey(const std::string& url, std::uint64_t offset, std::uint32_t length) {
        return url + "|" + std::to_string(offset) + "|" + std::to_string(length);
    }

    // One level of the walk from the root to the tile. It takes the directory from the cache or
    // has it read, and search() then either finishes through then or calls this again for a leaf
    // with depth + 1.
    void findTileEntry(const std::string& url, RequestKey key, std::uint64_t tileId, std::uint64_t offset,
                       std::uint32_t length, int depth, AddressThen then) {
        // The root is depth 0, so depths 0 to 3 are read and a fourth leaf level fails here. This
        // also ends the walk in an archive whose leaf entries point back to each other.
        if (depth >= kMaxDirectoryDepth) {
            then({},
                 Response::Error(Reason::Other,
                                 "Error fetching PMTiles tile address: Maximum directory depth exceeded"));
            return;
        }
        const std::string dirKey = directoryKey(url, offset, length);
        if (auto archive = directories_.find(url);
            archive != directories_.end() && archive->second.contains(dirKey)) {
            auto& order = directoryUseOrder_[url];
            // Moves a used key to the back of the list. The new copy is appended first, so find()
            // meets the older one and erases that. Nothing needs doing when the key is already
            // last.
            if (order.empty() || order.back() != dirKey) {
                order.push_back(dirKey);
                order.erase(std::find(order.begin(), order.end(), dirKey));
            }
            search(url, key, tileId, archive->second.at(dirKey), depth, then, std::nullopt);
            return;
        }
        // The directory's compression is in the header, so the header must be present before
        // decoding. On failure search() gets a null directory, which it does not touch because it
        // tests the error first.
        getHeader(url, key, [=, this](Error error) mutable {
            if (error) {
                search(url, key, tileId, nullptr, depth, then, std::move(error));
                return;
            }
            getDirectory(url, key, tileId, offset, length, dirKey, depth, std::move(then));
        });
    }

    // Reads, inflates and decodes one directory, stores it and continues in search(). Read errors
    // keep the source's reason, while errors in the bytes become Reason::Other; both reach the
    // caller through search().
    void getDirectory(const std::string& url, RequestKey key, std::uint64_t tileId, std::uint64_t offset,
                      std::uint32_t length, const std::string& dirKey, int depth, AddressThen then) {
        auto decode = [this, url, key, tileId, length, dirKey, depth, then](const Response& response) {
            if (response.error) {
                search(url, key, tileId, nullptr, depth, then,
                       Response::Error(response.error->reason,
                                       "Error fetching PMTiles directory: " + response.error->message));
                return;
            }
            Error error;
            Directory directory;
            try {
                std::string bytes = dataOf(response);
                // A local file answers a range past its end with the bytes it has.
                if (bytes.size() < length) {
                    throw std::runtime_error("expected " + std::to_string(length) + " bytes, received " +
                                             std::to_string(bytes.size()));
                }
                if (headers_.at(url).internalCompression == pmtiles::Gzip) {
                    bytes = util::decompress(bytes, 47);
                }
                auto& archive = directories_[url];
                auto& order = directoryUseOrder_[url];
                // Decoding happens before try_emplace() inserts, so a malformed directory throws
                // without leaving an entry. If another request has stored the same directory
                // meanwhile, that one is kept and used.
                directory = archive
                                .try_emplace(dirKey, std::make_shared<const std::vector<pmtiles::Entry>>(
                                                         pmtiles::decodeDirectory(bytes)))
                                .first->second;
                order.push_back(dirKey);
                // The limit counts the keys in this archive's use list: adding the 101st removes
                // the front one, and its directory with it.
                if (order.size() > kMaxCachedDirectories) {
                    archive.erase(order.front());
                    order.erase(order.begin());
                }
            } catch (const std::exception& e) {
                error = Response::Error(Reason::Other,
                                        std::string("Error parsing PMTiles directory: ") + e.what());
            }
            search(url, key, tileId, directory, depth, then, std::move(error));
        };
        // readRange() would refuse a length of 0 as an invalid range, so the decoder is called
        // directly with empty data.
        if (length == 0) {
            // An empty directory has no entry count; the decoder says so.
            Response empty;
            empty.data = std::make_shared<const std::string>();
            decode(empty);
            return;
        }
        readRange(url, offset, length, key, std::move(decode));
    }

    // The directory is held by the walk itself: the cap may evict it from the cache
    // while it is being searched.
    void search(const std::string& url, RequestKey key, std::uint64_t tileId, const Directory& directory,
                int depth, const AddressThen& then, Error error) {
        if (error) {
            then({}, std::move(error));
            return;
        }
        const pmtiles::Header& header = headers_.at(url);
        const std::vector<pmtiles::Entry>& entries = *directory;

        // The last entry at or below the wanted id.
        const auto after =
            std::upper_bound(entries.begin(), entries.end(), tileId,
                             [](std::uint64_t id, const pmtiles::Entry& e) { return id < e.tileId; });
        // Either the directory is empty or its first id is already above the wanted one, so there
        // is no entry before this position to look at.
        if (after == entries.begin()) {
            then({}, std::nullopt);
            return;
        }
        // With ids 5 and 10, a search for 7 stops at 10, so the entry before it, 5, is the one
        // that may cover 7. It is copied, so it does not depend on the directory while the walk
        // goes on.
        const pmtiles::Entry entry = *std::prev(after);
        const bool exact = entry.tileId == tileId;
        if (entry.length == 0) {
            then({}, std::nullopt);
            return;
        }
        if (entry.runLength == 0) {
            // Entry offsets are relative to a section: leaf entries to the leaf directories, tile
            // entries to the tile data. A leaf covers all ids from its own up to the next entry,
            // so no run is checked here.
            const auto leafOffset = checkedAdd(header.leafDirectoriesOffset, entry.offset);
            if (!leafOffset) {
                then({}, Response::Error(Reason::Other,
                                         "Error parsing PMTiles directory: entry offset out of range"));
                return;
            }
            findTileEntry(url, key, tileId, *leafOffset, entry.length, depth + 1, then);
            return;
        }
        // A run shares one tile among consecutive ids. An entry with id 5 and run length 3 covers
        // 5, 6 and 7: 7 - 5 = 2 is inside, 8 - 5 = 3 is not.
        if (!exact && tileId - entry.tileId >= entry.runLength) {
            then({}, std::nullopt);
            return;
        }
        const auto tileOffset = checkedAdd(header.tileDataOffset, entry.offset);
        if (!tileOffset) {
            then({}, Response::Error(Reason::Other,
                                     "Error parsing PMTiles directory: entry offset out of range"));
            return;
        }
        then({*tileOffset, entry.length}, std::nullopt);
    }

    // Last step for a tile. An error is passed on, an empty address is answered as no content, and
    // otherwise the tile's bytes are read and checked.
    void getTile(const std::string& url, RequestKey key, const Ref& ref, TileAddress address, Error error) {
        if (error) {
            answer(key, ref, errorResponse(*error, true));
            return;
        }
        if (address.length == 0) {
            Response response;
            response.noContent = true;
            answer(key, ref, response);
            return;
        }
        readRange(
            url, address.offset, address.length, key, [this, url, key, ref, address](const Response& read) {
                if (read.error) {
                    answer(key, ref,
                           errorResponse(
                               {read.error->reason, "Error fetching PMTiles tile: " + read.error->message},
                               true));
                    return;
                }
                // Missing data counts as 0 bytes. As the address length is not 0 here, it fails
                // the comparison below, so read.data is not null further down.
                const std::size_t received = read.data ? read.data->size() : 0;
                // Anything but the exact bytes asked for is not this tile: a range cut
                // short by the end of a file, or a server that ignored the range.
                if (received != address.length) {
                    answer(key, ref,
                           errorResponse({Reason::Other, "Error fetching PMTiles tile: expected " +
                                                             std::to_string(address.length) +
                                                             " bytes, received " + std::to_string(received)},
                                         true));
                    return;
                }
                Response response;
                // The freshness fields come from the range read, so the tile expires and is
                // revalidated as the archive's source says.
                response.data = read.data;
                response.modified = read.modified;
                response.expires = read.expires;
                response.etag = read.etag;
                // Tiles have their own compression field, separate from the one for directories
                // and metadata. The length check above is on the stored bytes, so inflating has to
                // come after it.
                if (headers_.at(url).tileCompression == pmtiles::Gzip) {
                    try {
                        response.data = std::make_shared<const std::string>(util::decompress(*read.data, 47));
                    } catch (const std::exception& e) {
                        answer(key, ref,
                               errorResponse(
                                   {Reason::Other, std::string("Error parsing PMTiles tile: ") + e.what()},
                                   true));
                        return;
                    }
                }
                answer(key, ref, response);
            });
    }

    // Last read for a TileJSON. Without metadata there is nothing to fetch, and readRange() would
    // refuse the empty range, so the document is built from the header alone.
    void getMetadata(const std::string& url, RequestKey key, const Ref& ref) {
        const pmtiles::Header& header = headers_.at(url);
        if (header.metadataLength == 0) {
            buildTileJSON(url, {});
            answerTileJSON(key, url, ref, std::nullopt);
            return;
        }
        readRange(
            url, header.metadataOffset, header.metadataLength, key,
            [this, url, key, ref](const Response& read) {
                if (read.error) {
                    answerTileJSON(key, url, ref,
                                   Response::Error(read.error->reason, "Error fetching PMTiles metadata: " +
                                                                           read.error->message));
                    return;
                }
                std::string text = dataOf(read);
                // Metadata is packed with the internal compression, like the directories. Text
                // that does not inflate fails the request, unlike text that is not valid JSON,
                // which buildTileJSON() replaces.
                if (headers_.at(url).internalCompression == pmtiles::Gzip) {
                    try {
                        text = util::decompress(text, 47);
                    } catch (const std::exception& e) {
                        answerTileJSON(
                            key, url, ref,
                            Response::Error(Reason::Other,
                                            std::string("Error parsing PMTiles metadata: ") + e.what()));
                        return;
                    }
                }
                buildTileJSON(url, text);
                answerTileJSON(key, url, ref, std::nullopt);
            });
    }

    // Starts from the archive's metadata and fills in what it lacks from the header. Metadata that
    // is empty, does not parse or is not an object counts as an empty object, so a usable document
    // still results.
    void buildTileJSON(const std::string& url, const std::string& metadata) {
        const pmtiles::Header& header = headers_.at(url);
        rapidjson::Document document;
        if (!metadata.empty()) {
            document.Parse(metadata.data(), metadata.size());
        }
        if (metadata.empty() || document.HasParseError() || !document.IsObject()) {
            document.SetObject();
        }
        auto& allocator = document.GetAllocator();
        // Returns the named member, adding a null one if needed, so the type tests below treat
        // missing and wrongly typed values alike. Adding a member may move the others, so a
        // returned reference must not be used after the next call. The name is not copied and has
        // to outlive the document, as literals do.
        auto member = [&](const char* name) -> rapidjson::Value& {
            if (!document.HasMember(name)) {
                document.AddMember(rapidjson::StringRef(name), rapidjson::Value(), allocator);
            }
            return document[name];
        };
        // The header stores degrees as integers times ten million: 125000000 becomes 12.5.
        constexpr double e7 = 10000000.0;

        document.AddMember("tilejson", "3.0.0", allocator);
        // Set whatever the metadata says, unlike the members below, which keep a value of the
        // right type.
        member("scheme").SetString("xyz");
        if (auto& tiles = member("tiles"); !tiles.IsArray()) {
            tiles.SetArray();
            // Points back to this source: the URL carries the pmtiles prefix again, so
            // canRequest() accepts it. The string is copied into the allocator because the
            // temporary is gone before the document is written.
            tiles.PushBack(rapidjson::Value(std::string(pmtilesProtocol) + url, allocator), allocator);
        }
        if (auto& bounds = member("bounds"); !bounds.IsArray()) {
            bounds.SetArray();
            for (const std::int32_t value :
                 {header.minLonE7, header.minLatE7, header.maxLonE7, header.maxLatE7}) {
                bounds.PushBack(value / e7, allocator);
            }
        }
        if (auto& center = member("center"); !center.IsArray()) {
            center.SetArray();
            // Longitude comes before latitude, then the zoom, the same axis order as in the
            // bounds.
            center.PushBack(header.centerLonE7 / e7, allocator);
            center.PushBack(header.centerLatE7 / e7, allocator);
            center.PushBack(static_cast<unsigned>(header.centerZoom), allocator);
        }
        for (const auto& [name, zoom] :
             {std::pair{"minzoom", header.minZoom}, std::pair{"maxzoom", header.maxZoom}}) {
            auto& value = member(name);
            // Metadata may give zooms as text. "3" becomes 3, and text without a leading number
            // becomes 0, not the header's zoom, because the value is a number by the time of the
            // next test.
            if (value.IsString()) {
                value.SetInt64(leadingInteger(value.GetString()));
            }
            if (!value.IsNumber()) {
                value.SetUint(zoom);
            }
        }

        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        // Stores the text with its size and keeps an existing one, so two requests that both built
        // it for the same archive do no harm.
        tileJSONs_.try_emplace(url, buffer.GetString(), buffer.GetSize());
    }

    // Without an error, the text for url must already be in tileJSONs_, either from an earlier
    // request or from buildTileJSON() just before; at() throws otherwise.
    void answerTileJSON(RequestKey key, const std::string& url, const Ref& ref, Error error) {
        if (error) {
            answer(key, ref, errorResponse(*error, false));
            return;
        }
        Response response;
        // The response gets its own copy, so it shares nothing with the cache when it leaves this
        // thread.
        response.data = std::make_shared<const std::string>(tileJSONs_.at(url));
        answer(key, ref, response);
    }

    // Separate from sources_ because an empty list is also a valid result of the lookup.
    bool sourcesFetched_ = false;
    std::vector<std::shared_ptr<FileSource>> sources_;
    // Holds headers that decoded and whose compressions are supported. Entries stay as long as
    // this object does, which the at() calls and held references depend on.
    std::map<std::string, pmtiles::Header> headers_;
    std::map<std::string, std::string> tileJSONs_;
    // By archive URL, then by directoryKey(). The values are shared pointers, so a search can hold
    // on to a directory that has left the map.
    std::map<std::string, std::map<std::string, Directory>> directories_;
    // For each archive, directory keys from least to most recently used; the front is the next to
    // go.
    std::map<std::string, std::vector<std::string>> directoryUseOrder_;
    // Declared last so it goes first: cancelling the reads before anything they use.
    std::map<RequestKey, std::unique_ptr<AsyncRequest>> requests_;
};

PMTilesFileSource::PMTilesFileSource(const ResourceOptions& resourceOptions,
                                     const ClientOptions& clientOptions)
    : thread_(std::make_unique<util::Thread<Impl>>("PMTilesFileSource", platform::threadPriorityFile,
                                                   resourceOptions, clientOptions)) {}

// Defined here because destroying thread_ needs the complete Impl, which exists only in this
// source.
PMTilesFileSource::~PMTilesFileSource() = default;

// Does no work on the calling thread beyond creating the request and posting a message. Tiles go
// through the directories, and every other kind of resource is answered with the archive's
// TileJSON.
std::unique_ptr<AsyncRequest> PMTilesFileSource::request(const Resource& resource, Callback callback) {
    auto request = std::make_unique<FileSourceRequest>(std::move(callback));
    // The address serves as a number that tells live requests apart. The worker uses it as a map
    // key and does not dereference it; answers travel through the actor reference instead.
    const auto key = static_cast<Impl::RequestKey>(reinterpret_cast<std::uintptr_t>(request.get()));
    if (resource.kind == Resource::Kind::Tile) {
        thread_->actor().invoke(&Impl::requestTile, key, resource, request->actor());
    } else {
        thread_->actor().invoke(&Impl::requestTileJSON, key, resource, request->actor());
    }
    return request;
}

bool PMTilesFileSource::canRequest(const Resource& resource) const {
    // Looks at the prefix alone. Whether some source can read the archive URL behind it shows only
    // when the first range is read.
    return resource.url.starts_with(pmtilesProtocol);
}

// Posted to the worker because sourceFor() reads the options there. Sources that have already been
// fetched are not looked up again.
void PMTilesFileSource::setResourceOptions(ResourceOptions options) {
    thread_->actor().invoke(&Impl::setResourceOptions, std::move(options));
}

ResourceOptions PMTilesFileSource::getResourceOptions() {
    // Blocks until the worker has answered, so it must not be called on the worker thread itself,
    // and it may wait behind work that is running there.
    return thread_->actor().ask(&Impl::getResourceOptions).get();
}

void PMTilesFileSource::setClientOptions(ClientOptions options) {
    thread_->actor().invoke(&Impl::setClientOptions, std::move(options));
}

ClientOptions PMTilesFileSource::getClientOptions() {
    return thread_->actor().ask(&Impl::getClientOptions).get();
}

} // namespace vlr
