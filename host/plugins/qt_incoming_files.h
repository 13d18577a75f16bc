#pragma once
// The files handed to the program: its own command line and what later starts
// pass on. Batches that arrive before the application sets its receiver wait.
#include "services/plugins/incoming_files_plugin.h"

#include <QList>

namespace orvel::host {

class QtIncomingFiles : public QObject, public IncomingFilesPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::IncomingFilesPlugin)
public:
    explicit QtIncomingFiles(QObject* parent = nullptr) : QObject(parent) {}

    void setReceiver(std::function<void(QStringList files)> receiver) override
    {
        _receiver = std::move(receiver);
        if (!_receiver) {
            return;
        }
        const QList<QStringList> waiting = std::exchange(_waiting, {});
        for (const QStringList& files : waiting) {
            _receiver(files);
        }
    }

    void deliver(const QStringList& files)
    {
        if (files.isEmpty()) {
            return;
        }
        if (_receiver) {
            _receiver(files);
        } else {
            _waiting.append(files);
        }
    }

private:
    std::function<void(QStringList)> _receiver;
    QList<QStringList> _waiting;
};

} // namespace orvel::host
