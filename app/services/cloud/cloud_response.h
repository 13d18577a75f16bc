#pragma once
// One HTTP answer to a cloud provider's request: the status, the headers
// and the body read into memory (empty when it was streamed into a file).
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace orvel {

struct CloudResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    bool ok() const { return status >= 200 && status <= 299; }
    // The first header of that name, compared without regard to case.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                return value;
            }
        }
        return {};
    }
    QString text() const { return QString::fromUtf8(body); }
};

} // namespace orvel
