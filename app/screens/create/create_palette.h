#pragma once
// CreatePalette is the left panel of the Create editor: tiles that insert the
// less common block kinds, the signature panel whose items are dragged onto
// pages, and the block list in document order, where a row selects its block
// and a row dragged by its handle moves the block to another place.
// Rebuilt from the controller on every change. Main thread only.
#include "services/create/create_editor_controller.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace orvel {

class CreateBlockList : public QWidget {
    Q_OBJECT
public:
    explicit CreateBlockList(CreateEditorController* controller, QWidget* parent = nullptr);
    void rebuild();
    // The row of block id, for tests and the drag.
    QWidget* row(const QString& id) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int dropIndexAt(int y) const;

    QPointer<CreateEditorController> _controller;
    QVBoxLayout* _rows = nullptr;
    QList<QWidget*> _rowWidgets;
    std::optional<int> _dragFrom;
    std::optional<int> _dropAt; // insertion gap 0..count
};

class CreatePalette : public QWidget {
    Q_OBJECT
public:
    explicit CreatePalette(CreateEditorController* controller, QWidget* parent = nullptr);
    CreateBlockList* blockList() const { return _list; }

private:
    void sync();

    QPointer<CreateEditorController> _controller;
    QList<QWidget*> _inserts;
    CreateBlockList* _list = nullptr;
};

} // namespace orvel
