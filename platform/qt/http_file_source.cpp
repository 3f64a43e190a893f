#include "http_file_source_impl.hpp"

#include <vlr/storage/content_coding.hpp>
#include <vlr/storage/http_caching.hpp>
#include <vlr/storage/provider_url.hpp>
#include <vlr/storage/resource_limits.hpp>
#include <vlr/util/chrono.hpp>
#include <vlr/util/string.hpp>

#include <QMetaObject>
#include <QNetworkProxyFactory>
#include <QString>
#include <QSysInfo>

#include <algorithm>

namespace vlr {

namespace {

// The engine's revision text and the Qt version named in the User-Agent: both
// are fixed texts of the release, so servers see one agent whatever Qt the
// platform package happens to build against.
constexpr const char* engineRevision = "00000000";
constexpr const char* userAgentQtVersion = "6.11.2";

QByteArray userAgent(const ClientOptions& clientOptions) {
    // Computed once per process, from the first source that sends.
    static const QByteArray value = [&] {
        QString text;
        if (!clientOptions.name().empty()) {
            text = QStringLiteral("%1/%2 (%3) VelloraGL/%4 (Qt %5)")
                       .arg(QString::fromStdString(clientOptions.name()),
                            QString::fromStdString(clientOptions.version()), QSysInfo::prettyProductName(),
                            QString::fromLatin1(engineRevision), QString::fromLatin1(userAgentQtVersion));
        } else {
            text = QStringLiteral("VelloraGL/%1 (Qt %2)")
                       .arg(QString::fromLatin1(engineRevision), QString::fromLatin1(userAgentQtVersion));
        }
        return text.toLatin1();
    }();
    return value;
}

// Tolerant parsing encodes what must be encoded and keeps existing escapes.
// Decoding the text first would turn an escaped "&", "=", "/" or "?" (in an
// API key, a font name) into structure of the URL.
QUrl requestUrl(const Resource& resource) {
    return QUrl(QString::fromStdString(resource.url), QUrl::TolerantMode);
}

// Only these schemes are handed to Qt; anything else (file:, qrc:, ftp:)
// would let a style or TileJSON document read what it should not.
bool isAllowedScheme(const QUrl& url) {
    const QString scheme = url.scheme();
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("data"), Qt::CaseInsensitive) == 0;
}

// Qt numbers its connection-level errors (refused, host not found, time-out,
// cancelled, SSL handshake, temporary failure, too many redirects) from 1 to
// 99. The codes above (proxy, content, protocol, server) come with a status.
bool isNetworkLayerError(QNetworkReply::NetworkError error) {
    return error >= 1 && error <= 99;
}

// Qt buffers at most this much of a reply before we read it, so no body grows
// unseen by the size cap and the stall rule.
constexpr qint64 readChunkSize = 64 * 1024;

std::string stalledMessage() {
    return "Connection stalled: fewer than " + std::to_string(HTTPFileSource::stallMinimumBytes) +
           " bytes in " + std::to_string(HTTPFileSource::stallWindow.count()) + " seconds";
}

int statusOf(const QNetworkReply& reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A redirect that Qt may yet follow; its headers are not the answer's.
bool isRedirect(int status) {
    return status >= 300 && status < 400 && status != 304;
}

// One copy of the body for every request that shares the exchange.
std::shared_ptr<const std::string> sharedBytes(const QByteArray& bytes) {
    return std::make_shared<const std::string>(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Grows the body without letting its capacity run past the size cap.
void reserveFor(QByteArray& body, qsizetype needed) {
    if (needed > body.capacity()) {
        const qsizetype cap = static_cast<qsizetype>(maxResourceSize);
        body.reserve(std::min(std::max(needed, 2 * body.capacity()), std::max(needed, cap)));
    }
}

std::uint64_t rangeLength(const std::pair<std::uint64_t, std::uint64_t>& range) {
    if (range.second < range.first) {
        return 0;
    }
    const std::uint64_t span = range.second - range.first;
    return span == UINT64_MAX ? UINT64_MAX : span + 1;
}

} // namespace

HTTPFileSource::Impl::Impl(const ResourceOptions& resourceOptions_, const ClientOptions& clientOptions_)
    : resourceOptions(resourceOptions_)
    , clientOptions(clientOptions_)
    , manager_(new QNetworkAccessManager(this)) {
    // Never follow a redirect from https to http.
    manager_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

HTTPFileSource::Impl::~Impl() = default;

HTTPFileSource::Impl::Key HTTPFileSource::Impl::keyOf(const HTTPRequest& r) const {
    Key key{requestUrl(r.resource).toString(QUrl::FullyEncoded), r.resource.dataRange, {}, {}};
    if (r.resource.priorEtag) {
        key.conditionalHeader = "If-None-Match";
        key.conditionalValue = QByteArray::fromStdString(*r.resource.priorEtag);
    } else if (r.resource.priorModified) {
        key.conditionalHeader = "If-Modified-Since";
        key.conditionalValue = QByteArray::fromStdString(util::formatHTTPDate(*r.resource.priorModified));
    }
    return key;
}

QNetworkRequest HTTPFileSource::Impl::makeNetworkRequest(const HTTPRequest& r) const {
    QNetworkRequest request(requestUrl(r.resource));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setRawHeader("User-Agent", userAgent(clientOptions));
    if (r.resource.dataRange) {
        const std::string range = "bytes=" + util::toString(r.resource.dataRange->first) + "-" +
                                  util::toString(r.resource.dataRange->second);
        request.setRawHeader("Range", QByteArray::fromStdString(range));
        // A compressed range would not be the resource's bytes.
        request.setRawHeader("Accept-Encoding", "identity");
    } else {
        // Naming the codings ourselves stops Qt from decoding: we inflate
        // under the size cap and report damaged or truncated streams, which
        // Qt passes off as success.
        request.setRawHeader("Accept-Encoding", "gzip, deflate");
    }
    const Key key = keyOf(r);
    if (!key.conditionalHeader.isEmpty()) {
        request.setRawHeader(key.conditionalHeader, key.conditionalValue);
    }
    return request;
}

void HTTPFileSource::Impl::request(HTTPRequest* r) {
    if (!isAllowedScheme(requestUrl(r->resource))) {
        // Answered from the event loop: the caller has no handle yet.
        refused_.push_back(r);
        if (refused_.size() == 1) {
            QMetaObject::invokeMethod(this, &Impl::answerRefused, Qt::QueuedConnection);
        }
        return;
    }
    Entry& entry = pending_[keyOf(*r)];
    entry.requests.push_back(r);
    if (entry.requests.size() > 1) {
        return;
    }
    QNetworkReply* reply = manager_->get(makeNetworkRequest(*r));
    entry.reply = reply;
    reply->setReadBufferSize(readChunkSize);
    connect(reply, &QNetworkReply::metaDataChanged, this, &Impl::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &Impl::onData);
    connect(reply, &QNetworkReply::finished, this, &Impl::onReplyFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &Impl::onReplyFinished);

    entry.stallTimer.reset(new QTimer(this));
    entry.stallTimer->setInterval(stallWindow);
    connect(entry.stallTimer.get(), &QTimer::timeout, this,
            [this, guarded = QPointer<QNetworkReply>(reply)] { onStallCheck(guarded); });
    entry.stallTimer->start();
}

void HTTPFileSource::Impl::cancel(HTTPRequest* r) {
    if (auto it = std::find(refused_.begin(), refused_.end(), r); it != refused_.end()) {
        refused_.erase(it);
        return;
    }
    auto entry = pending_.find(keyOf(*r));
    if (entry == pending_.end()) {
        return;
    }
    auto& requests = entry->second.requests;
    const auto it = std::find(requests.begin(), requests.end(), r);
    if (it == requests.end()) {
        return;
    }
    requests.erase(it);
    if (!requests.empty()) {
        return;
    }
    QPointer<QNetworkReply> reply = entry->second.reply;
    pending_.erase(entry);
    if (reply) {
        // Its finished signal then finds no entry and only deletes it.
        reply->abort();
    }
}

HTTPFileSource::Impl::EntryIterator HTTPFileSource::Impl::findEntry(QNetworkReply* reply) {
    return std::find_if(pending_.begin(), pending_.end(),
                        [reply](const auto& entry) { return entry.second.reply == reply; });
}

// Answers what the headers alone decide; false when the entry is answered.
bool HTTPFileSource::Impl::checkHeaders(EntryIterator entry, QNetworkReply* reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isRedirect(status.toInt())) {
        return true;
    }
    if (entry->first.range) {
        if (status.toInt() != 200 && status.toInt() != 206) {
            // The body of an error is never used: do not wait for it to end.
            answer(entry, reply, std::make_shared<const std::string>());
            reply->abort();
            return false;
        }
        return true;
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toULongLong() > maxResourceSize) {
        fail(entry, reply, Response::Error::Reason::Other, resourceTooLargeMessage());
        reply->abort();
        return false;
    }
    return true;
}

void HTTPFileSource::Impl::onMetaData() {
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    const auto entry = findEntry(reply);
    if (reply && entry != pending_.end()) {
        checkHeaders(entry, reply);
    }
}

void HTTPFileSource::Impl::onData() {
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    const auto entry = findEntry(reply);
    if (reply && entry != pending_.end()) {
        readBody(entry, reply);
    }
}

void HTTPFileSource::Impl::readBody(EntryIterator entry, QNetworkReply* reply) {
    if (!checkHeaders(entry, reply)) {
        return;
    }
    Entry& e = entry->second;
    const auto& range = entry->first.range;
    const int status = statusOf(*reply);
    // A 200 carries the whole resource: the range starts `first` bytes in.
    const std::uint64_t start = range && status == 200 ? range->first : 0;
    const std::uint64_t length = range ? rangeLength(*range) : 0;
    while (reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(readChunkSize);
        if (chunk.isEmpty()) {
            break;
        }
        const std::uint64_t chunkStart = e.received;
        e.received += static_cast<std::uint64_t>(chunk.size());
        if (!range) {
            if (e.received > maxResourceSize) {
                fail(entry, reply, Response::Error::Reason::Other, resourceTooLargeMessage());
                reply->abort();
                return;
            }
            reserveFor(e.body, e.body.size() + chunk.size());
            e.body.append(chunk);
            continue;
        }
        if (status != 200 && status != 206) {
            continue;
        }
        const std::uint64_t from = std::max(chunkStart, start);
        const std::uint64_t to = std::min(e.received, start + std::min(length, UINT64_MAX - start));
        if (from < to) {
            reserveFor(e.body, e.body.size() + static_cast<qsizetype>(to - from));
            e.body.append(chunk.constData() + (from - chunkStart), static_cast<qsizetype>(to - from));
        }
        if (static_cast<std::uint64_t>(e.body.size()) > maxResourceSize) {
            fail(entry, reply, Response::Error::Reason::Other, resourceTooLargeMessage());
            reply->abort();
            return;
        }
    }
    if (range && (status == 200 || status == 206) && static_cast<std::uint64_t>(e.body.size()) >= length) {
        // The range is complete: answer now and drop the rest of the body.
        answer(entry, reply, sharedBytes(e.body));
        reply->abort();
    }
}

void HTTPFileSource::Impl::onStallCheck(QNetworkReply* reply) {
    auto entry = findEntry(reply);
    if (!reply || entry == pending_.end()) {
        return;
    }
    // Count what Qt holds but has not yet announced.
    readBody(entry, reply);
    entry = findEntry(reply);
    if (entry == pending_.end()) {
        return;
    }
    Entry& e = entry->second;
    if (e.received - e.receivedAtWindowStart < stallMinimumBytes) {
        fail(entry, reply, Response::Error::Reason::Connection, stalledMessage());
        reply->abort();
        return;
    }
    e.receivedAtWindowStart = e.received;
}

void HTTPFileSource::Impl::onReplyFinished() {
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        return;
    }
    auto entry = findEntry(reply);
    if (entry == pending_.end()) {
        reply->deleteLater();
        return;
    }
    readBody(entry, reply);
    entry = findEntry(reply);
    if (entry == pending_.end()) {
        return;
    }
    finish(entry, reply);
}

void HTTPFileSource::Impl::finish(EntryIterator entry, QNetworkReply* reply) {
    const QByteArray& raw = entry->second.body;
    const int status = statusOf(*reply);
    const bool usesBody = reply->error() == QNetworkReply::NoError && (status == 200 || status == 206);
    if (entry->first.range || !usesBody) {
        answer(entry, reply, sharedBytes(raw));
        return;
    }
    const QByteArray header = reply->rawHeader("Content-Encoding");
    const auto coding = http::parseContentCoding(std::string_view(header.constData(), header.size()));
    if (!coding) {
        fail(entry, reply, Response::Error::Reason::Other,
             "Unsupported Content-Encoding " + header.toStdString());
        return;
    }
    std::string decoded;
    try {
        decoded =
            http::decodeContent(*coding, std::string_view(raw.constData(), raw.size()), maxResourceSize);
    } catch (const std::exception& error) {
        fail(entry, reply, Response::Error::Reason::Other, error.what());
        return;
    }
    answer(entry, reply, std::make_shared<const std::string>(std::move(decoded)));
}

void HTTPFileSource::Impl::answerAll(EntryIterator entry, QNetworkReply* reply,
                                     const std::function<void(HTTPRequest&)>& answerOne) {
    const Key key = entry->first;
    // A callback may cancel or add requests; look the entry up afresh each time.
    while (true) {
        auto it = pending_.find(key);
        if (it == pending_.end() || it->second.reply != reply || it->second.requests.empty()) {
            break;
        }
        HTTPRequest* r = it->second.requests.front();
        it->second.requests.erase(it->second.requests.begin());
        answerOne(*r);
    }
    if (auto it = pending_.find(key); it != pending_.end() && it->second.reply == reply) {
        pending_.erase(it);
    }
    reply->deleteLater();
}

void HTTPFileSource::Impl::answer(EntryIterator entry, QNetworkReply* reply,
                                  const std::shared_ptr<const std::string>& body) {
    answerAll(entry, reply, [&](HTTPRequest& r) { r.handleNetworkReply(reply, body); });
}

void HTTPFileSource::Impl::fail(EntryIterator entry, QNetworkReply* reply, Response::Error::Reason reason,
                                const std::string& message) {
    answerAll(entry, reply, [&](HTTPRequest& r) { r.handleError(reason, message); });
}

void HTTPFileSource::Impl::answerRefused() {
    while (!refused_.empty()) {
        HTTPRequest* r = refused_.front();
        refused_.erase(refused_.begin());
        r->handleError(Response::Error::Reason::Other, "Unsupported URL scheme");
    }
}

namespace {

struct RateLimitHeaders {
    std::optional<std::string> retryAfter;
    std::optional<std::string> rateLimitReset;
};

// Applies the caching headers in the order the server sent them, so the later
// of Cache-Control and Expires decides the expiry.
RateLimitHeaders readHeaders(const QNetworkReply& reply, Response& response) {
    RateLimitHeaders rateLimit;
    for (const auto& [rawName, value] : reply.rawHeaderPairs()) {
        const QString name = QString::fromUtf8(rawName).toLower();
        const std::string text = value.toStdString();
        if (name == QLatin1String("last-modified")) {
            response.modified = http::parseHTTPDate(text);
        } else if (name == QLatin1String("etag")) {
            response.etag = text;
        } else if (name == QLatin1String("cache-control")) {
            const auto directives = http::parseCacheControlHeader(text);
            if (directives.maxAge) {
                response.expires = http::addSeconds(util::now(), *directives.maxAge);
            } else {
                response.expires.reset();
            }
            response.mustRevalidate = directives.mustRevalidate;
        } else if (name == QLatin1String("expires")) {
            response.expires = http::parseHTTPDate(text);
        } else if (name == QLatin1String("retry-after")) {
            rateLimit.retryAfter = text;
        } else if (name == QLatin1String("x-rate-limit-reset")) {
            rateLimit.rateLimitReset = text;
        }
    }
    return rateLimit;
}

void mapStatus(const QNetworkReply& reply, Resource::Kind kind, const RateLimitHeaders& rateLimit,
               const std::shared_ptr<const std::string>& body, Response& response) {
    using Reason = Response::Error::Reason;
    const int status = statusOf(reply);
    const std::string statusMessage = "HTTP status code " + util::toString(static_cast<std::int32_t>(status));
    const auto error = [&](Reason reason, std::string message, std::optional<Timestamp> retryAfter = {}) {
        response.error = std::make_unique<Response::Error>(reason, std::move(message), retryAfter);
    };
    if (status >= 200 && status < 300 && reply.error() != QNetworkReply::NoError) {
        // Qt reports a failure after a good status (a broken transfer); the
        // body is not what the server meant to send.
        error(Reason::Other, reply.errorString().toStdString());
    } else if (status == 200 || status == 206) {
        response.data = body;
    } else if (status == 204) {
        response.noContent = true;
    } else if (status == 304) {
        response.notModified = true;
    } else if (status == 404) {
        if (kind == Resource::Kind::Tile) {
            // A missing tile is an empty tile.
            response.noContent = true;
        } else {
            error(Reason::NotFound, statusMessage);
        }
    } else if (status == 429) {
        error(Reason::RateLimit, statusMessage,
              http::parseRetryAfterTime(rateLimit.retryAfter, rateLimit.rateLimitReset));
    } else if (status >= 500 && status < 600) {
        error(Reason::Server, statusMessage);
    } else {
        error(Reason::Other, statusMessage);
    }
}

} // namespace

HTTPRequest::HTTPRequest(HTTPFileSource::Impl* impl_, const Resource& resource_,
                         FileSource::Callback callback)
    : impl(impl_)
    , resource(resource_)
    , callback_(std::move(callback)) {
    impl->request(this);
}

HTTPRequest::~HTTPRequest() {
    if (!handled_) {
        impl->cancel(this);
    }
}

void HTTPRequest::deliver(const Response& response) {
    // The owner usually destroys this request from inside the callback, and
    // the stored callback with it: call a copy that outlives both.
    const FileSource::Callback answer = callback_;
    if (!response.error) {
        answer(response);
        return;
    }
    // Error texts end up in logs: Qt's may quote the URL, key and all.
    Response redacted = response;
    const std::string& keyParameter = impl->resourceOptions.tileServerOptions().apiKeyParameter();
    redacted.error = std::make_unique<Response::Error>(
        response.error->reason, util::removeURLParameter(response.error->message, keyParameter),
        response.error->retryAfter);
    answer(redacted);
}

void HTTPRequest::handleError(Response::Error::Reason reason, const std::string& message) {
    handled_ = true;
    Response response;
    response.error = std::make_unique<Response::Error>(reason, message);
    deliver(response);
}

void HTTPRequest::handleNetworkReply(QNetworkReply* reply, const std::shared_ptr<const std::string>& body) {
    handled_ = true;
    Response response;
    if (isNetworkLayerError(reply->error())) {
        handleError(Response::Error::Reason::Connection, reply->errorString().toStdString());
        return;
    }
    const RateLimitHeaders rateLimit = readHeaders(*reply, response);
    if (reply->url().scheme() == QLatin1String("data")) {
        response.data = body;
    } else {
        mapStatus(*reply, resource.kind, rateLimit, body, response);
    }
    deliver(response);
}

HTTPFileSource::HTTPFileSource(const ResourceOptions& resourceOptions, const ClientOptions& clientOptions)
    : impl_(std::make_unique<Impl>(resourceOptions, clientOptions)) {}

HTTPFileSource::~HTTPFileSource() = default;

std::unique_ptr<AsyncRequest> HTTPFileSource::request(const Resource& resource, Callback callback) {
    return std::make_unique<HTTPRequest>(impl_.get(), resource, std::move(callback));
}

bool HTTPFileSource::canRequest(const Resource& resource) const {
    return resource.hasLoadingMethod(Resource::NetworkOnly);
}

void HTTPFileSource::setResourceOptions(ResourceOptions options) {
    impl_->resourceOptions = std::move(options);
}

ResourceOptions HTTPFileSource::getResourceOptions() {
    return impl_->resourceOptions;
}

void HTTPFileSource::setClientOptions(ClientOptions options) {
    impl_->clientOptions = std::move(options);
}

ClientOptions HTTPFileSource::getClientOptions() {
    return impl_->clientOptions;
}

} // namespace vlr
