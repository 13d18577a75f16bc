#pragma once
// The two layers that edit text in place on the page: text boxes (a tap opens
// a new box or a stored one, the next tap ends it) and table cells (Tab and
// Enter walk the cells, a tap outside the table ends editing). The field
// sits exactly where the box or cell is painted, its font at the page's
// scale. commit() turns the typing into one edit of the markup session; the
// editor calls it before it changes the tool or the page, or saves.
// Disposal does not commit. Main thread only.
#include "screens/annotate/markup_tool.h"
#include "services/markup/markup_session.h"
#include "services/markup/markup_table.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QTextEdit;

namespace orvel {

class MarkupTextLayer : public QWidget {
    Q_OBJECT
public:
    MarkupTextLayer(MarkupSession* session, int page, double aspect, MarkupTextStyle style, MarkupLiveState* live,
                    std::function<void(MarkupTextStyle)> onStyle, std::optional<QString> initialId,
                    QWidget* parent = nullptr);
    ~MarkupTextLayer() override;

    void commit();
    // The editor's current style; an open box takes it at once.
    void setStyle(const MarkupTextStyle& style);
    bool isOpen() const { return _open != nullptr; }
    QTextEdit* field() const { return _field; }
    void tap(QPointF point);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void open(std::shared_ptr<const TextMarkup> box, bool fresh, bool notify);
    void place();

    QPointer<MarkupSession> _session;
    int _page;
    double _aspect;
    MarkupTextStyle _style;
    QPointer<MarkupLiveState> _live;
    std::function<void(MarkupTextStyle)> _onStyle;
    std::shared_ptr<const TextMarkup> _open;
    bool _fresh = false;
    QTextEdit* _field = nullptr;
};

class MarkupTableLayer : public QWidget {
    Q_OBJECT
public:
    MarkupTableLayer(MarkupSession* session, QString tableId, double aspect, MarkupLiveState* live, int row,
                     int column, std::function<void(int, int)> onCell, std::function<void()> onDone,
                     QWidget* parent = nullptr);
    ~MarkupTableLayer() override;

    void commit();
    bool isDone() const { return _done; }
    QTextEdit* field() const { return _field; }
    int row() const { return _row; }
    int column() const { return _col; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<const TableMarkup> stored() const;
    std::shared_ptr<const TableMarkup> current() const;
    void typed();
    void move(int step);
    void openCell(int row, int column);
    void sync();
    void place();

    QPointer<MarkupSession> _session;
    QString _id;
    double _aspect;
    QPointer<MarkupLiveState> _live;
    std::function<void(int, int)> _onCell;
    std::function<void()> _onDone;
    int _row = 0;
    int _col = 0;
    QList<std::pair<TableCellRef, QString>> _pending;
    QString _lastSeen;
    bool _done = false;
    QTextEdit* _field = nullptr;
};

} // namespace orvel
