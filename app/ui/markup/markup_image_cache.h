#pragma once
// MarkupImageCache: the live editor's decoded pictures, per file name at up
// to three width buckets (multiples of 128 device pixels, 128 to 2000). A
// lookup that finds no image at its bucket starts one decode in a worker and
// meanwhile gives the nearest size already loaded; a finished decode emits
// changed(), so the page repaints. Main thread only; owned by the editor
// screen, one per open document.
#include "ui/markup/markup_painter.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace orvel {

class MarkupImageCache : public QObject, public MarkupImageSource {
    Q_OBJECT
public:
    using Resolver = std::function<std::optional<QString>(const QString& name)>;
    explicit MarkupImageCache(Resolver resolver, QObject* parent = nullptr);

    // The editor sets the window's ratio on every build; 1 until then.
    double devicePixelRatio = 1;

    std::optional<QImage> imageFor(const ImageMarkup& markup, QSizeF size) override;
    int bucketFor(double width) const;
    // Drops every image; decodes still running drop their result.
    void dispose();

    // For tests: the buckets loaded for a name, earliest first.
    QList<int> bucketsOf(const QString& name) const;
    bool isPending(const QString& name, int bucket) const { return _pending.contains(keyOf(name, bucket)); }

signals:
    void changed();

private:
    struct Loaded {
        int bucket = 0;
        QImage image;
    };
    static QString keyOf(const QString& name, int bucket) { return name + QLatin1Char('@') + QString::number(bucket); }
    void load(const QString& name, int bucket);
    void store(const QString& name, int bucket, QImage image);

    Resolver _resolver;
    QMap<QString, QList<Loaded>> _images; // each list in load order
    QSet<QString> _pending;
    bool _disposed = false;
};

} // namespace orvel
