#pragma once
// MarkupSession: the markup objects of one open document in z-order (bottom
// to top), with unlimited undo and redo, the counter that makes new ids and
// the two folders where the document's pictures live (the working folder of
// this session and the image folder of the sidecar it was loaded from).
// Every change is one edit (objects added, replaced or removed) and emits
// changed() once, synchronously, after the change. Main thread only.
#include "services/markup/markup_objects.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvel {

class MarkupSession : public QObject {
    Q_OBJECT
public:
    explicit MarkupSession(QList<MarkupObjectPtr> objects = {}, QObject* parent = nullptr);

    QList<MarkupObjectPtr> objects() const { return _objects; }
    QList<MarkupObjectPtr> onPage(int page) const;
    MarkupObjectPtr byId(const QString& id) const;
    QString newId();

    void add(MarkupObjectPtr object);
    void replace(MarkupObjectPtr object);
    void remove(const QString& id) { deleteAll({id}); } // the design's `delete`
    void deleteAll(const QStringList& ids);
    void clearPage(int page);
    void undo();
    void redo();
    bool canUndo() const { return !_undo.isEmpty(); }
    bool canRedo() const { return !_redo.isEmpty(); }

    MarkupObjectPtr hitTest(int page, QPointF point, double aspect) const;

    std::optional<QString> imageDir;
    std::optional<QString> savedImageDir;
    // The existing file of a plain picture name: the working folder first,
    // then the saved one; none for any other name.
    std::optional<QString> imageFile(const QString& name) const;
    // The picture names of all picture objects, in object order, once each.
    QStringList imageNames() const;

    OrderedJson toJson() const;
    // Throws MarkupFormatError.
    static std::unique_ptr<MarkupSession> fromJson(const OrderedJson& json);

signals:
    void changed();

private:
    struct Edit {
        QList<std::pair<int, MarkupObjectPtr>> removed;
        QList<std::pair<int, MarkupObjectPtr>> added;
        QList<std::pair<MarkupObjectPtr, MarkupObjectPtr>> replaced;
        bool touches(const QString& id) const;
        void apply(QList<MarkupObjectPtr>& list) const;
        void revert(QList<MarkupObjectPtr>& list) const;
    };
    void perform(Edit edit);

    QList<MarkupObjectPtr> _objects;
    QList<Edit> _undo;
    QList<Edit> _redo;
    qint64 _counter = 0;
};

} // namespace orvel
