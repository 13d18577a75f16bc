#pragma once
// Putting signatures and stamps on pages by direct manipulation:
// SignaturePanel lists the vault's items and the date, initials and name
// chips, each draggable; SignDropArea is a page's drop target, which shows
// DropToSignHint while a drag hovers over it and reports the drop with the
// dragged copy's top left corner (where the pointer is); stampTextFor gives
// the text of a dropped stamp. Drags stay inside the window: the dragged copy
// is a child of it, so they need no platform drag and drop. Main thread only.
#include "services/signatures/signature_asset.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;

namespace orvel {

enum class SignTextKind { date, initials, name };
QString toString(SignTextKind kind);

// What a drag from the panel carries: a saved item or a stamp kind.
struct SignDragItem {
    std::optional<SignatureAsset> asset;
    std::optional<SignTextKind> kind;
};

// The overlay of a page under a hovering drag; takes no pointer events.
class DropToSignHint : public QWidget {
    Q_OBJECT
public:
    explicit DropToSignHint(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class SignDropArea : public QWidget {
    Q_OBJECT
public:
    explicit SignDropArea(QWidget* parent = nullptr);
    ~SignDropArea() override;

    bool hovered() const { return _hint && _hint->isVisible(); }

    // The areas that take drops, topmost last.
    static QList<SignDropArea*> areas();

signals:
    // at: the dragged copy's top left corner in this area's coordinates.
    void dropped(const orvel::SignDragItem& item, QPointF at);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class SignDragSource;
    void setHovered(bool hovered);

    DropToSignHint* _hint = nullptr;
};

// A tile or chip of the panel: a grab hand over it; dragged, its copy follows
// the pointer at 80 % opacity while it stays in place at 40 %.
class SignDragSource : public QWidget {
    Q_OBJECT
public:
    SignDragSource(SignDragItem item, QWidget* parent = nullptr);
    const SignDragItem& item() const { return _item; }
    bool dragging() const { return _copy != nullptr; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SignDropArea* areaAt(QPoint global) const;
    void endDrag(bool drop, QPoint global);

    SignDragItem _item;
    std::optional<QPoint> _pressed;
    QWidget* _copy = nullptr;
    QPointer<SignDropArea> _over;
};

class SignaturePanel : public QWidget {
    Q_OBJECT
public:
    explicit SignaturePanel(QWidget* parent = nullptr);
    // The vault's list once it arrived.
    const std::optional<QList<SignatureAsset>>& items() const { return _items; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<void> load(QPointer<SignaturePanel> self);
    void showItems();

    bool _started = false;
    std::optional<QList<SignatureAsset>> _items;
    QWidget* _itemsBox = nullptr;
};

// The stamp text of kind: the date at once (the screen's language, "yMMMd");
// for a name or initials, knownName or else the name asked for (passed to
// onName); initials as initialsOf gives them. None when the question was
// cancelled or left empty.
QCoro::Task<std::optional<QString>> stampTextFor(QPointer<QWidget> context, SignTextKind kind,
                                                 std::optional<QString> knownName,
                                                 std::function<void(QString)> onName);

} // namespace orvel
