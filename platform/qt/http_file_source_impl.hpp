#pragma once

#include <vlr/storage/http_file_source.hpp>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlr {

class HTTPRequest;

class HTTPFileSource::Impl : public QObject {
    Q_OBJECT

public:
    Impl(const ResourceOptions& resourceOptions, const ClientOptions& clientOptions);
    ~Impl() override;

    void request(HTTPRequest* request);
    void cancel(HTTPRequest* request);
    QNetworkRequest makeNetworkRequest(const HTTPRequest& request) const;

    ResourceOptions resourceOptions;
    ClientOptions clientOptions;

public slots:
    void onReplyFinished();

private:
    // Requests share an exchange only when the server would see the same
    // request: URL, range and conditional header alike. Otherwise one asker
    // without a copy could be answered "not modified" for another's.
    struct Key {
        QString url;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
        QByteArray conditionalHeader;
        QByteArray conditionalValue;

        friend bool operator<(const Key& a, const Key& b) {
            return std::tie(a.url, a.range, a.conditionalHeader, a.conditionalValue) <
                   std::tie(b.url, b.range, b.conditionalHeader, b.conditionalValue);
        }
    };

    // The stall timer may be dropped from inside its own timeout.
    struct TimerDeleter {
        void operator()(QTimer* timer) const {
            timer->stop();
            timer->deleteLater();
        }
    };

    struct Entry {
        QPointer<QNetworkReply> reply;
        std::vector<HTTPRequest*> requests;
        // The body as it arrived (still coded), or for ranged requests the
        // bytes of the range collected so far.
        QByteArray body;
        // Bytes of the body that have passed, and how many had at the start
        // of the current stall window.
        std::uint64_t received = 0;
        std::uint64_t receivedAtWindowStart = 0;
        std::unique_ptr<QTimer, TimerDeleter> stallTimer;
    };
    using EntryIterator = std::map<Key, Entry>::iterator;

    Key keyOf(const HTTPRequest& request) const;
    EntryIterator findEntry(QNetworkReply* reply);
    bool checkHeaders(EntryIterator entry, QNetworkReply* reply);
    void onMetaData();
    void onData();
    void readBody(EntryIterator entry, QNetworkReply* reply);
    void onStallCheck(QNetworkReply* reply);
    void finish(EntryIterator entry, QNetworkReply* reply);
    // Hands every request of the entry to `answerOne`, then forgets the entry.
    void answerAll(EntryIterator entry, QNetworkReply* reply,
                   const std::function<void(HTTPRequest&)>& answerOne);
    void answer(EntryIterator entry, QNetworkReply* reply, const std::shared_ptr<const std::string>& body);
    void fail(EntryIterator entry, QNetworkReply* reply, Response::Error::Reason reason,
              const std::string& message);
    void answerRefused();

    std::map<Key, Entry> pending_;
    std::vector<HTTPRequest*> refused_;
    QNetworkAccessManager* manager_;
};

class HTTPRequest final : public AsyncRequest {
public:
    HTTPRequest(HTTPFileSource::Impl* impl, const Resource& resource, FileSource::Callback callback);
    ~HTTPRequest() override;

    void handleNetworkReply(QNetworkReply* reply, const std::shared_ptr<const std::string>& body);
    void handleError(Response::Error::Reason reason, const std::string& message);

    HTTPFileSource::Impl* const impl;
    const Resource resource;

private:
    void deliver(const Response& response);

    FileSource::Callback callback_;
    bool handled_ = false;
};

} // namespace vlr
