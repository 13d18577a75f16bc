#include "plugins/qt_printer.h"

#include "plugins/print_job.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace orvel::host {

namespace {

QString& chosenLibrary()
{
    static QString path;
    return path;
}

// Loaded once, on the main thread, and never unloaded: the dialog's widgets
// and the job's code live in it.
PrinterPrintEntry printerEntry()
{
    static const PrinterPrintEntry entry = [] {
        const QString path =
            chosenLibrary().isEmpty() ? printerLibraryPath(QCoreApplication::applicationDirPath()) : chosenLibrary();
        // Stays loaded when the handle goes: a QLibrary unloads only when told.
        QLibrary loaded(path);
        if (!loaded.load()) {
            qWarning("Orvel cannot print: %s", qPrintable(loaded.errorString()));
            return PrinterPrintEntry(nullptr);
        }
        auto found = reinterpret_cast<PrinterPrintEntry>(loaded.resolve(printerPrintName));
        if (!found) {
            qWarning("Orvel cannot print: %s lacks its entry point", qPrintable(path));
        }
        return found;
    }();
    return entry;
}

} // namespace

QString printerLibraryPath(const QString& programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("data/printer.so"));
}

void setPrinterLibrary(const QString& path)
{
    chosenLibrary() = path;
}

QtPrinter::QtPrinter(QWidget* parent) : QObject(parent), _parent(parent) {}

void QtPrinter::print(QString documentName, int pageCount, PageSource pages, std::function<void(Outcome)> done)
{
    const PrinterPrintEntry entry = pageCount < 1 ? nullptr : printerEntry();
    if (!entry) {
        done(Outcome::failed);
        return;
    }
    entry(_parent, &documentName, pageCount, &pages, &outputFile, &done);
}

} // namespace orvel::host
