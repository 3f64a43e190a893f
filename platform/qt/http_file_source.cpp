#include "platform/qt/http_file_source_impl.hpp"

#include <vlr/storage/http_caching.hpp>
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
    if (r->resource.dataRange) {
        // Read as the body arrives so that a server ignoring the range
        // never makes us hold more than the range.
        reply->setReadBufferSize(64 * 1024);
        connect(reply, &QNetworkReply::readyRead, this, &Impl::onRangedData);
    }
    connect(reply, &QNetworkReply::finished, this, &Impl::onReplyFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &Impl::onReplyFinished);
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

std::map<HTTPFileSource::Impl::Key, HTTPFileSource::Impl::Entry>::iterator
HTTPFileSource::Impl::findEntry(QNetworkReply* reply) {
    return std::find_if(pending_.begin(), pending_.end(),
                        [reply](const auto& entry) { return entry.second.reply == reply; });
}

void HTTPFileSource::Impl::onRangedData() {
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    const auto entry = findEntry(reply);
    if (!reply || entry == pending_.end()) {
        return;
    }
    const auto range = *entry->first.range;
    const std::uint64_t length = rangeLength(range);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A 200 carries the whole resource: the range starts `first` bytes in.
    const std::uint64_t start = status == 200 ? range.first : 0;
    Entry& e = entry->second;
    while (reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(64 * 1024);
        if (chunk.isEmpty()) {
            break;
        }
        const std::uint64_t chunkStart = e.received;
        e.received += static_cast<std::uint64_t>(chunk.size());
        if (status != 200 && status != 206) {
            continue;
        }
        const std::uint64_t from = std::max(chunkStart, start);
        const std::uint64_t to = std::min(e.received, start + std::min(length, UINT64_MAX - start));
        if (from < to) {
            e.body.append(chunk.constData() + (from - chunkStart), static_cast<qsizetype>(to - from));
        }
    }
    if ((status == 200 || status == 206) && static_cast<std::uint64_t>(e.body.size()) >= length) {
        // The range is complete: answer now and drop the rest of the body.
        const QByteArray body = e.body;
        answer(entry, reply, body);
        reply->abort();
    }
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
    QByteArray body;
    if (entry->first.range) {
        onRangedData();
        entry = findEntry(reply);
        if (entry == pending_.end()) {
            return;
        }
        body = entry->second.body;
    } else {
        body = reply->readAll();
    }
    answer(entry, reply, body);
}

void HTTPFileSource::Impl::answer(std::map<Key, Entry>::iterator entry, QNetworkReply* reply,
                                  const QByteArray& body) {
    const Key key = entry->first;
    // A callback may cancel or add requests; look the entry up afresh each time.
    while (true) {
        auto it = pending_.find(key);
        if (it == pending_.end() || it->second.reply != reply || it->second.requests.empty()) {
            break;
        }
        HTTPRequest* r = it->second.requests.front();
        it->second.requests.erase(it->second.requests.begin());
        r->handleNetworkReply(reply, body);
    }
    if (auto it = pending_.find(key); it != pending_.end() && it->second.reply == reply) {
        pending_.erase(it);
    }
    reply->deleteLater();
}

void HTTPFileSource::Impl::answerRefused() {
    while (!refused_.empty()) {
        HTTPRequest* r = refused_.front();
        refused_.erase(refused_.begin());
        r->handleError(Response::Error::Reason::Other, "Unsupported URL scheme");
    }
}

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

void HTTPRequest::handleError(Response::Error::Reason reason, const std::string& message) {
    handled_ = true;
    Response response;
    response.error = std::make_unique<Response::Error>(reason, message);
    auto copy = callback_;
    copy(response);
}

void HTTPRequest::handleNetworkReply(QNetworkReply* reply, const QByteArray& body) {
    using Reason = Response::Error::Reason;
    handled_ = true;
    Response response;

    const auto error = reply->error();
    if (error >= 1 && error <= 99) {
        response.error =
            std::make_unique<Response::Error>(Reason::Connection, reply->errorString().toStdString());
        auto copy = callback_;
        copy(response);
        return;
    }

    std::optional<std::string> retryAfter;
    std::optional<std::string> rateLimitReset;
    for (const auto& [rawName, value] : reply->rawHeaderPairs()) {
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
            retryAfter = text;
        } else if (name == QLatin1String("x-rate-limit-reset")) {
            rateLimitReset = text;
        }
    }

    const auto bytes = [&] { return std::make_shared<const std::string>(body.constData(), body.size()); };
    if (reply->url().scheme() == QLatin1String("data")) {
        response.data = bytes();
    } else {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const std::string statusMessage =
            "HTTP status code " + util::toString(static_cast<std::int32_t>(status));
        if (status == 200 || status == 206) {
            response.data = bytes();
        } else if (status == 204) {
            response.noContent = true;
        } else if (status == 304) {
            response.notModified = true;
        } else if (status == 404) {
            if (resource.kind == Resource::Kind::Tile) {
                // A missing tile is an empty tile.
                response.noContent = true;
            } else {
                response.error = std::make_unique<Response::Error>(Reason::NotFound, statusMessage);
            }
        } else if (status == 429) {
            response.error = std::make_unique<Response::Error>(
                Reason::RateLimit, statusMessage, http::parseRetryAfterTime(retryAfter, rateLimitReset));
        } else if (status >= 500 && status < 600) {
            response.error = std::make_unique<Response::Error>(Reason::Server, statusMessage);
        } else {
            response.error = std::make_unique<Response::Error>(Reason::Other, statusMessage);
        }
    }
    auto copy = callback_;
    copy(response);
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
