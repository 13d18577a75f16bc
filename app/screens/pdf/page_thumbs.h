#pragma once
// PageThumbs: the page pictures of one opened document for the organize and
// rotate screens. Each source page is rendered at most once, 240 pixels wide,
// through the document's PdfReader (which renders one page at a time) and
// kept for the life of the document, so rows that share a source page share
// one picture and scrolling or reordering never renders twice. A render that
// fails leaves the page without a picture and is not asked again. Owns the
// reader: dispose() (also run by the destructor) releases it. Main thread only.
#include "services/jobs/job_task.h"

#include <QCoroTask>

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>

namespace orvel {

class PdfReader;

class PageThumbs : public QObject {
    Q_OBJECT
public:
    static constexpr int renderWidth = 240;

    enum class State { absent, pending, done, failed };

    explicit PageThumbs(std::shared_ptr<PdfReader> reader, QObject* parent = nullptr);
    ~PageThumbs() override;

    const std::shared_ptr<PdfReader>& reader() const { return _reader; }
    int pageCount() const;
    State state(int index) const;
    // Starts the page's render unless it has one done, under way or failed;
    // gives the state after that.
    State load(int index);
    // The PNG bytes of a rendered page (empty when none).
    QByteArray png(int index) const { return _done.value(index); }
    // The rendered page decoded (null when none); decoded once.
    QImage picture(int index);
    // How many renders were asked of the reader.
    int renderCount() const { return _renders; }
    // Releases the reader; the renders still queued yield nothing. Safe to call more than once.
    JobTask<void> dispose();

signals:
    // A render of index ended, with or without a picture.
    void loaded(int index);

private:
    static QCoro::Task<void> render(QPointer<PageThumbs> self, std::shared_ptr<PdfReader> reader, int index);

    std::shared_ptr<PdfReader> _reader;
    QHash<int, QByteArray> _done;
    QHash<int, QImage> _decoded;
    QSet<int> _pending;
    QSet<int> _failed;
    int _renders = 0;
    bool _disposed = false;
};

} // namespace orvel
