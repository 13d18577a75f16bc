#pragma once
// Printing on QPrintDialog and QPrinter. The dialog and the job are in the
// printer library, data/printer.so beside the program (print_job.h), loaded
// at the first print; when it does not load, the reason is logged once and
// every print fails.
#include "services/plugins/print_plugin.h"

#include <QPointer>
#include <QWidget>

namespace orvel::host {

// data/printer.so in programFolder.
QString printerLibraryPath(const QString& programFolder);
// The printer library to load instead of the one beside the running program
// (tests); it counts only before the first print.
void setPrinterLibrary(const QString& path);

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
