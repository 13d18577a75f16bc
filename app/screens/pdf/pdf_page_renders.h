#pragma once
// The viewer's page renders: at most eight (page index, render width) pairs,
// least recently used first out. Misses are asked of the reader in the order
// they happened, one at a time (the reader renders one at a time anyway), so
// an entry dropped before its turn is never rendered; the page comes as bare
// RGB rows (no PNG to compress and decompress), made an image in the worker
// pool. A render that fails or yields nothing is remembered as failed (the
// broken-image icon) until it leaves the cache. Replacing the reader drops
// every entry; answers of an older reader or of a dropped entry are ignored.
// Main thread only.
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>

#include <memory>

namespace orvel {

class PdfReader;

class PdfPageRenders : public QObject {
    Q_OBJECT
public:
    static constexpr int capacity = 8;
    enum class State { pending, done, failed };

    explicit PdfPageRenders(QObject* parent = nullptr);

    // Drops every entry; renders from now on go to reader (none: nothing renders).
    void setReader(std::shared_ptr<PdfReader> reader);
    void clear();

    // The entry of (index, width), asked of the reader on a miss; a hit
    // becomes the most recent. The image is set once done.
    State page(int index, int width, QImage* image = nullptr);
    // The most recent finished image of index at any width, without asking
    // (what stays on screen while a render at a new width is pending).
    QImage shownImage(int index) const;

    int size() const { return int(_entries.size()); }
    // The cached keys, least recent first.
    QList<std::pair<int, int>> keys() const;
    // How often index was handed to the reader.
    int requestsOf(int index) const { return _requests.value(index); }
    int requests() const { return _total; }
    // Decoded bytes held.
    qint64 bytes() const;

signals:
    void rendered(int index, int width);

private:
    struct Entry {
        int index = 0;
        int width = 0;
        State state = State::pending;
        QImage image;
        quint64 id = 0;
    };
    void pump();
    void finish(quint64 generation, quint64 id, QImage image);

    std::shared_ptr<PdfReader> _reader;
    QList<Entry> _entries;
    // Entries waiting for their turn at the reader, first asked first.
    QList<quint64> _waiting;
    bool _inFlight = false;
    QHash<int, int> _requests;
    int _total = 0;
    quint64 _generation = 0;
    quint64 _nextId = 0;
};

} // namespace orvel
