#pragma once
// One HTTP request of a cloud provider as a plain value, so a request
// builder can make it afresh for a retry: method, address, headers and a
// body held in memory or streamed from a local file (read from its start
// each time the request is sent).
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

namespace orvel {

struct CloudRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    // No body when neither is set.
    std::optional<QByteArray> body;
    QString bodyFile;

    CloudRequest& header(QByteArray name, QByteArray value)
    {
        headers.append({std::move(name), std::move(value)});
        return *this;
    }
};

} // namespace orvel
