#pragma once
// Accepts files dragged onto the window it watches and hands the existing
// local files among them to the handler; folders and remote addresses are
// left out, and a drag that carries none of them is refused.
#include "services/plugins/drop_plugin.h"

#include <QPointer>
#include <QWidget>

namespace orvel::host {

class QtFileDrop : public QObject, public DropPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::DropPlugin)
public:
    explicit QtFileDrop(QWidget* window);
    void setDropHandler(std::function<void(QStringList files)> handler) override { _handler = std::move(handler); }

    static QStringList droppableFiles(const QList<QUrl>& urls);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _window;
    std::function<void(QStringList)> _handler;
};

} // namespace orvel::host
