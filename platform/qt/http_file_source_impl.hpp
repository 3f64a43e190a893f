#pragma once

#include "platform/qt/http_file_source.hpp"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <cstdint>
#include <map>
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

    struct Entry {
        QPointer<QNetworkReply> reply;
        std::vector<HTTPRequest*> requests;
        // Ranged requests only: the bytes of the range collected so far, and
        // how many bytes of the body have passed.
        QByteArray body;
        std::uint64_t received = 0;
    };

    Key keyOf(const HTTPRequest& request) const;
    std::map<Key, Entry>::iterator findEntry(QNetworkReply* reply);
    void onRangedData();
    void answer(std::map<Key, Entry>::iterator entry, QNetworkReply* reply, const QByteArray& body);
    void answerRefused();

    std::map<Key, Entry> pending_;
    std::vector<HTTPRequest*> refused_;
    QNetworkAccessManager* manager_;
};

class HTTPRequest final : public AsyncRequest {
public:
    HTTPRequest(HTTPFileSource::Impl* impl, const Resource& resource, FileSource::Callback callback);
    ~HTTPRequest() override;

    void handleNetworkReply(QNetworkReply* reply, const QByteArray& body);
    void handleError(Response::Error::Reason reason, const std::string& message);

    HTTPFileSource::Impl* const impl;
    const Resource resource;

private:
    FileSource::Callback callback_;
    bool handled_ = false;
};

} // namespace vlr
