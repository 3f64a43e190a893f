/*
 * Reads MBTiles archives through SQLite and answers with TileJSON or with single tiles. request
 * sorts the work on the caller's thread: a tile goes straight to the worker, while any other kind
 * must first name an absolute path that exists. On the worker, readTileJSON opens the archive
 * afresh and describes it, handing out a tiles URL made of the archive's own URL plus a query.
 * Tile requests made from that URL reach readTile, which cuts the query off and keeps the opened
 * archive in archives_ for the next tile. Exceptions while reading become error responses on the
 * worker.
 */
#include <vlr/storage/mbtiles_file_source.hpp>

#include <vlr/storage/file_source_request.hpp>
#include <vlr/storage/sqlite3.hpp>
#include <vlr/storage/thread_options.hpp>
#include <vlr/util/compression.hpp>
#include <vlr/util/thread.hpp>
#include <vlr/util/url.hpp>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

namespace vlr {

namespace {

constexpr std::string_view mbtilesProtocol = "mbtiles://";
// From zoom 32 on the archive's row, 2^z - 1 - y, no longer fits.
constexpr std::uint8_t kMaxZoom = 31;

using Reason = Response::Error::Reason;

Response errorResponse(Reason reason, std::string message, bool noContent = false) {
    Response response;
    response.noContent = noContent;
    response.error = std::make_unique<Response::Error>(reason, std::move(message));
    return response;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Locale-free: the thread's C locale may be Qt's, with a decimal comma.
template <class T> std::optional<T> number(std::string_view text) {
    // Reads a leading number and ignores what follows, so " 12abc" gives 12. Empty text, a leading
    // plus sign or a value outside T's range gives nullopt.
    text = trimmed(text);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) {
        return std::nullopt;
    }
    return value;
}

// An open archive with its tile query prepared once. The database is declared before the
// statement, so it is opened first and closed last.
struct Archive {
    explicit Archive(const std::string& path)
        : db(caskel::sqlite::Database::open(path, caskel::sqlite::ReadOnly))
        , tile(db,
               "SELECT tile_data FROM tiles WHERE zoom_level = ?1 AND tile_column = ?2 AND tile_row = ?3") {}

    caskel::sqlite::Database db;
    caskel::sqlite::Statement tile;
};

} // namespace

// Lives on the "MBTilesFileSource" thread.
class MBTilesFileSource::Impl : public detail::ThreadOptions {
public:
    using Ref = ActorRef<FileSourceRequest>;

    Impl(ResourceOptions resourceOptions, ClientOptions clientOptions)
        : ThreadOptions(std::move(resourceOptions), std::move(clientOptions)) {}

    void requestTile(const Resource& resource, const Ref& ref) {
        ref.invoke(&FileSourceRequest::setResponse, readTile(resource));
    }

    void requestTileJSON(const Resource& resource, const Ref& ref) {
        ref.invoke(&FileSourceRequest::setResponse, readTileJSON(resource));
    }

private:
    // Looks up one tile. A missing row or a NULL blob gives an answer with noContent set and no
    // error; a failing archive gives an error as well.
    Response readTile(const Resource& resource) {
        const std::string full = filePath(resource.url);
        // The query part, such as "?file=1/2/3.png", is not read: the tile's position comes from
        // tileData. Without a '?', substr keeps the whole path.
        const std::string path = full.substr(0, full.find('?'));
        const Resource::TileData tile = resource.tileData.value_or(Resource::TileData{});
        if (tile.z > kMaxZoom) {
            return errorResponse(Reason::Other, "MBTiles tiles stop at zoom 31", true);
        }
        try {
            // The slot starts empty and is filled by the open; if that throws, the handler below
            // removes the slot again.
            auto& archive = archives_[path];
            if (!archive) {
                archive = std::make_unique<Archive>(path);
            }
            // MBTiles counts rows from the south, the request from the north. At zoom 3, y 2
            // becomes 7 - 2 = 5. At zoom 31, 2^31 - 1 is the largest value the 32-bit cast can
            // hold.
            const auto row =
                static_cast<std::int64_t>(static_cast<std::int32_t>(std::pow(2.0, tile.z) - 1)) - tile.y;
            Response response;
            response.noContent = true;
            // Local to the try block, so it is destroyed before the handler erases the archive
            // whose statement it uses.
            caskel::sqlite::Query query(archive->tile);
            query.bind(1, static_cast<std::int64_t>(tile.z));
            query.bind(2, static_cast<std::int64_t>(tile.x));
            query.bind(3, row);
            while (query.run()) {
                const auto blob = query.get<std::optional<std::string>>(0);
                if (!blob) {
                    continue;
                }
                auto data = *blob;
                // Tiles may be stored compressed; the asker gets the unpacked bytes.
                if (util::isCompressed(data)) {
                    data = util::decompress(data, 47);
                }
                response.data = std::make_shared<const std::string>(std::move(data));
                response.noContent = false;
                response.expires = Timestamp::max();
                response.etag = resource.url;
            }
            return response;
        } catch (const std::exception& e) {
            // An archive that fails once (not a database, no tiles table) is opened
            // again next time: the file may have been replaced.
            archives_.erase(path);
            return errorResponse(Reason::Other, std::string("Error reading MBTiles tile: ") + e.what(), true);
        }
    }

    Response readTileJSON(const Resource& resource) {
        try {
            return buildTileJSON(resource);
        } catch (const std::exception& e) {
            return errorResponse(Reason::Other, std::string("Error reading MBTiles metadata: ") + e.what());
        }
    }

    // Merges two layers: the "json" row supplies the base document, and the other metadata rows,
    // completed with computed values, are written over it. Unreadable zooms, an unreadable scale
    // and database errors throw, and readTileJSON turns them into a response.
    static Response buildTileJSON(const Resource& resource) {
        caskel::sqlite::Database db =
            caskel::sqlite::Database::open(filePath(resource.url), caskel::sqlite::ReadOnly);
        rapidjson::Document document;
        std::map<std::string, std::string> metadata;
        {
            caskel::sqlite::Statement statement(db, "SELECT * from metadata");
            caskel::sqlite::Query query(statement);
            // NULL columns read as empty strings. If a name occurs twice, the row read last wins.
            while (query.run()) {
                const std::string name = query.get<std::optional<std::string>>(0).value_or("");
                std::string value = query.get<std::optional<std::string>>(1).value_or("");
                if (name == "json") {
                    document.Parse(value.data(), value.size());
                } else {
                    metadata[name] = std::move(value);
                }
            }
        }
        // Covers a missing "json" row too, since a new document is null and not an object.
        if (document.HasParseError() || !document.IsObject()) {
            document.SetObject();
        }
        auto& allocator = document.GetAllocator();
        // What the archive computes replaces what its "json" row says.
        const auto set = [&](const std::string& name, rapidjson::Value value) {
            // Erase keeps the order of the other members; Remove would not.
            while (document.HasMember(name.c_str())) {
                // Repeated because JSON text may hold the same member name more than once, and one
                // erase would leave the next.
                document.EraseMember(document.FindMember(name.c_str()));
            }
            document.AddMember(rapidjson::Value(name, allocator), value, allocator);
        };

        metadata["tilejson"] = "2.0.0";
        // Set whatever the archive says, because readTile does the row flip itself.
        metadata["scheme"] = "xyz";
        const auto formatEntry = metadata.find("format");
        const std::string format = formatEntry != metadata.end() ? formatEntry->second : "png";
        if (format != "pbf" && !metadata.contains("scale")) {
            metadata["scale"] = "1";
        }
        rapidjson::Value tiles(rapidjson::kArrayType);
        tiles.PushBack(rapidjson::Value(resource.url + "?file={x}/{y}/{z}." + format, allocator), allocator);
        set("tiles", std::move(tiles));

        // If one of the two is missing, both are taken from the tiles. An empty table yields NULL,
        // stored as "", which zoomOf reads as 0.
        if (!metadata.contains("minzoom") || !metadata.contains("maxzoom")) {
            caskel::sqlite::Statement statement(db, "SELECT MIN(zoom_level),MAX(zoom_level) from tiles");
            caskel::sqlite::Query query(statement);
            if (query.run()) {
                metadata["minzoom"] = query.get<std::optional<std::string>>(0).value_or("");
                metadata["maxzoom"] = query.get<std::optional<std::string>>(1).value_or("");
            }
        }
        const auto zoomOf = [&](const char* name) -> std::int64_t {
            const std::string& text = metadata[name];
            if (text.empty()) {
                return 0;
            }
            const auto value = number<std::int64_t>(text);
            if (!value) {
                throw std::runtime_error(std::string("invalid ") + name + " \"" + text + "\"");
            }
            return *value;
        };
        const std::int64_t minZoom = zoomOf("minzoom");
        const std::int64_t maxZoom = zoomOf("maxzoom");
        // Integer division: zooms 0 to 5 give 2.
        const std::int64_t centerZoom = (minZoom + maxZoom) / 2;

        bool centerComputed = false;
        // The map is sorted by name, so "bounds" is handled before "center". That lets a centre
        // computed from the bounds replace the archive's own row, which is then skipped.
        for (const auto& [name, text] : metadata) {
            if (name == "minzoom" || name == "maxzoom") {
                set(name, rapidjson::Value(name == "minzoom" ? minZoom : maxZoom));
            } else if (name == "scale") {
                const auto scale = number<double>(text);
                if (!scale) {
                    throw std::runtime_error("invalid scale \"" + text + "\"");
                }
                set(name, rapidjson::Value(*scale));
            } else if (name == "bounds") {
                std::vector<double> edges;
                // Splits at commas. For the last edge comma is npos, and substr clamps the huge
                // length to the rest of the text. An unreadable edge counts as 0 but keeps its
                // place.
                for (std::size_t start = 0;;) {
                    const std::size_t comma = text.find(',', start);
                    edges.push_back(
                        number<double>(std::string_view(text).substr(start, comma - start)).value_or(0));
                    if (comma == std::string::npos) {
                        break;
                    }
                    start = comma + 1;
                }
                // A row without exactly four edges fails the whole TileJSON, not just its bounds.
                if (edges.size() != 4) {
                    return errorResponse(Reason::Other, "");
                }
                if (format != "pbf") {
                    rapidjson::Value bounds(rapidjson::kArrayType);
                    for (const double edge : edges) {
                        bounds.PushBack(edge, allocator);
                    }
                    set("bounds", std::move(bounds));
                }
                rapidjson::Value center(rapidjson::kArrayType);
                // The edges are west, south, east and north, so "-10,40,30,60" has its centre at
                // 10, 50.
                center.PushBack((edges[0] + edges[2]) * 0.5, allocator);
                center.PushBack((edges[1] + edges[3]) * 0.5, allocator);
                center.PushBack(centerZoom, allocator);
                set("center", std::move(center));
                centerComputed = true;
            } else if (name == "center" && centerComputed) {
                continue;
            } else {
                set(name, rapidjson::Value(text, allocator));
            }
        }

        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        Response response;
        response.data = std::make_shared<const std::string>(buffer.GetString(), buffer.GetSize());
        return response;
    }

    // Keyed by decoded path without the query, so the tiles of one archive share one connection.
    // It has no lock because it is used on the worker thread; an archive stays open until a read
    // fails or the source goes away.
    std::map<std::string, std::unique_ptr<Archive>> archives_;
};

MBTilesFileSource::MBTilesFileSource(const ResourceOptions& resourceOptions,
                                     const ClientOptions& clientOptions)
    : thread_(std::make_unique<util::Thread<Impl>>("MBTilesFileSource", platform::threadPriorityFile,
                                                   resourceOptions, clientOptions)) {}

// Defined here, where Impl and util::Thread are complete; the header just declares them.
MBTilesFileSource::~MBTilesFileSource() = default;

std::string MBTilesFileSource::filePath(const std::string& url) {
    // The min keeps substr from throwing on a URL shorter than the prefix, which gives an empty
    // path. The prefix is cut by length and not compared.
    return util::urlDecode(std::string_view(url).substr(std::min(url.size(), mbtilesProtocol.size())));
}

std::unique_ptr<AsyncRequest> MBTilesFileSource::request(const Resource& resource, Callback callback) {
    auto request = std::make_unique<FileSourceRequest>(std::move(callback));
    // Tiles skip the path checks below, so a wrong path shows up as a read error from the worker.
    if (resource.kind == Resource::Kind::Tile) {
        thread_->actor().invoke(&Impl::requestTile, resource, request->actor());
        return request;
    }
    const std::size_t scheme = resource.url.find("://");
    const std::string rest = scheme == std::string::npos ? std::string() : resource.url.substr(scheme + 3);
    if (rest.empty() || rest.front() != '/') {
        request->actor().invoke(
            &FileSourceRequest::setResponse,
            errorResponse(Reason::Other, "MBTilesFileSource only supports absolute path urls", true));
        return request;
    }
    const std::string path = filePath(resource.url);
    struct stat info {};
    // Singles out a missing file, which would otherwise come back from the worker as
    // Reason::Other. Other stat failures are left for the worker's open to settle.
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
        request->actor().invoke(&FileSourceRequest::setResponse,
                                errorResponse(Reason::NotFound, "path not found: " + path, true));
        return request;
    }
    thread_->actor().invoke(&Impl::requestTileJSON, resource, request->actor());
    return request;
}

bool MBTilesFileSource::canRequest(const Resource& resource) const {
    return resource.url.starts_with(mbtilesProtocol);
}

void MBTilesFileSource::setResourceOptions(ResourceOptions options) {
    thread_->actor().invoke(&Impl::setResourceOptions, std::move(options));
}

ResourceOptions MBTilesFileSource::getResourceOptions() {
    // Blocks the calling thread until the worker has answered.
    return thread_->actor().ask(&Impl::getResourceOptions).get();
}

void MBTilesFileSource::setClientOptions(ClientOptions options) {
    thread_->actor().invoke(&Impl::setClientOptions, std::move(options));
}

ClientOptions MBTilesFileSource::getClientOptions() {
    return thread_->actor().ask(&Impl::getClientOptions).get();
}

} // namespace vlr
