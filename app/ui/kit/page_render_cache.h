#pragma once
// The preview pane's memo of page renders and page counts. Renders go through
// PdfService::renderPage (the engine's lanes work off the main thread) and
// the PNG is decoded in the thread pool; at most two run at a time and the
// most recently asked page starts first, so a fast scroll never queues the
// whole document. The pages of its file and width waiting next to it (up to
// maxRun in all) go with it as one PdfService::renderPages stream, one open
// for the run, which also gives the page count; a page the stream cannot draw
// fails alone and those after it wait for renders of their own. Decoded pages are kept up to a byte limit (least
// recently used go first and render again when asked for again); a failed render is remembered and not retried. Main
// thread only.
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

namespace orvel {

class PdfService;

class PageRenderCache : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 defaultByteLimit = 48ll * 1024 * 1024;
    static constexpr int maxInFlight = 2;
    static constexpr int maxRun = 8;

    enum class State { pending, done, failed };

    explicit PageRenderCache(PdfService* pdf, qint64 byteLimit = defaultByteLimit, QObject* parent = nullptr);

    static QString keyOf(const QString& path, int page, int pixelWidth);

    // The state of a render, starting it when it was never asked for (or
    // was evicted). The image is set once done.
    State request(const QString& path, int page, int pixelWidth, QImage* image = nullptr);
    // Page count of a PDF: pending reads count as 1, failures as 1.
    int pageCount(const QString& path);
    bool pageCountKnown(const QString& path) const { return _counts.contains(path) && _counts[path] > 0; }

    void clear();
    qint64 bytes() const { return _bytes; }
    qint64 byteLimit() const { return _limit; }
    int inFlight() const { return _inFlight; }
    int queued() const { return int(_queue.size()); }

signals:
    void started(const QString& key);
    void rendered(const QString& key);
    void pageCountRead(const QString& path);

private:
    struct Entry {
        State state = State::pending;
        QImage image;
        qint64 bytes = 0;
        quint64 used = 0;
        QString path;
        int page = 0;
        int width = 0;
    };
    void pump();
    // The pages of the entry's file and width that wait in the queue next to
    // its page, with it, in page order; taken out of the queue.
    QList<int> takeRun(const Entry& entry);
    static QCoro::Task<void> renderRun(QPointer<PageRenderCache> self, PdfService* pdf, QString path, QList<int> pages,
                                       int width, quint64 generation);
    void finish(const QString& key, quint64 generation, std::optional<QImage> image);
    void store(const QString& key, std::optional<QImage> image);
    void evict(const QString& keep);

    PdfService* _pdf;
    qint64 _limit;
    qint64 _bytes = 0;
    quint64 _clock = 0;
    quint64 _generation = 0;
    int _inFlight = 0;
    QHash<QString, Entry> _entries;
    QStringList _queue;
    // 0 while the read is pending, -1 once it failed.
    QHash<QString, int> _counts;
};

} // namespace orvel
