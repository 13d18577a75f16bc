#pragma once
// The first-page previews of the desktop home, shared by every preview of a
// window (its AppScope owns one): a map in request order from "path|modified ms|pixels" to one
// pending or finished PNG (nothing when no preview could be made). A key
// asked again moves to the newest end; past 60 entries the one asked for
// longest ago leaves. A changed file has a new modification time and so a new
// key; a failed render stays cached under its key. Main thread only.
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace orvel {

class PdfService;

class HomePreviewCache : public QObject {
    Q_OBJECT
public:
    static constexpr int capacity = 60;

    struct Preview {
        bool ready = false;
        std::optional<QByteArray> png;
    };

    static QString keyOf(const QString& path, const QDateTime& modified, int pixels);

    // The shared preview of the key, starting the render of page 0 at most
    // pixels wide when the key is absent.
    std::shared_ptr<const Preview> request(PdfService* pdf, const QString& path, const QDateTime& modified, int pixels);

    bool contains(const QString& key) const { return _entries.contains(key); }
    int size() const { return int(_order.size()); }
    // Renders started since the cache was made (each once per key while it lives).
    int renders() const { return _renders; }
    void clear();

signals:
    void ready(const QString& key);

private:
    QHash<QString, std::shared_ptr<Preview>> _entries;
    QStringList _order;
    int _renders = 0;
};

} // namespace orvel
