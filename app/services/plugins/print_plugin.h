#pragma once
// The system print dialog, served on "orvel/printing". The application hands
// over a document as a page count and a source of page pictures; the plugin
// asks for each page it prints, in order, one at a time, and draws it fitted
// to the printer's page. Header-only (see file_selector_plugin.h).
// Each call answers exactly once through done, on the main thread.
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

namespace orvel {

class PrintPlugin {
public:
    static constexpr const char* channel = "orvel/printing";
    enum class Outcome { printed, cancelled, failed };
    // Page (0-based) drawn about widthPx pixels wide; done gets a null image
    // when the page could not be drawn.
    using PageSource = std::function<void(int page, int widthPx, std::function<void(QImage)> done)>;

    virtual ~PrintPlugin() = default;
    // Shows the dialog for documentName of pageCount pages and prints the
    // pages chosen there. failed: the printer would not start or a page could
    // not be drawn (the job is aborted).
    virtual void print(QString documentName, int pageCount, PageSource pages, std::function<void(Outcome)> done) = 0;
};

} // namespace orvel

Q_DECLARE_INTERFACE(orvel::PrintPlugin, "org.orvel.PrintPlugin/1")
