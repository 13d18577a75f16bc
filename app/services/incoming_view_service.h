#pragma once
// Open-with requests on the named channel "orvel/viewer". Its opened-file hook
// (set by the service graph) is called with each opened file and its view
// source. Stand-in: the channel itself comes with the platform services.
#include <QMap>
#include <QString>

#include <functional>

namespace orvel {

class IncomingViewService {
public:
    IncomingViewService(QString channel, QMap<QString, QString> sourcesByPath)
        : _channel(std::move(channel)), _sourcesByPath(std::move(sourcesByPath))
    {
    }

    const QString& channel() const { return _channel; }

    // file, and the address of its view source.
    std::function<void(const QString& file, const QString& source)> onOpened;

private:
    QString _channel;
    QMap<QString, QString> _sourcesByPath;
};

} // namespace orvel
