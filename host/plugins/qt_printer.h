#pragma once
// Printing on QPrintDialog and QPrinter. The dialog is window-modal and never
// blocks the event loop; after it is accepted the chosen pages are asked for
// one at a time and each is drawn centred and fitted to the printable area,
// at no more than 300 dots per inch.
#include "services/plugins/print_plugin.h"

#include <QPointer>
#include <QWidget>

namespace orvel::host {

class QtPrinter : public QObject, public PrintPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::PrintPlugin)
public:
    explicit QtPrinter(QWidget* parent);

    void print(QString documentName, int pageCount, PageSource pages, std::function<void(Outcome)> done) override;

    // When set, jobs print into this PDF file instead of a printer (tests).
    QString outputFile;

private:
    QPointer<QWidget> _parent;
};

} // namespace orvel::host
