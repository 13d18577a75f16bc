#pragma once
// A desktop browser row, at least 56 high: the coloured type tag (42 wide),
// the base name over the details line, a favourite star, a cloud mark and a
// trailing control. A click runs the tap action, a right click the context
// menu action with the pointer's window position.
//
// The tag, the texts and the star are painted by the row itself: a list
// builds rows while a user types, and child widgets under the application's
// style sheet cost far more to polish than to paint. Screen readers hear the
// name as the row's accessible name and the details line as its description.
#include <QFont>
#include <QWidget>

#include <functional>

class QPainter;

namespace orvel {

struct TextStyle;

struct DeskFileRowActions {
    std::function<void()> onTap;
    std::function<void()> onLongPress;
    std::function<void(QPoint windowPosition)> onContextMenu;
};

class DeskFileRow : public QWidget {
    Q_OBJECT
public:
    DeskFileRow(const QString& file, const QString& details, DeskFileRowActions actions, bool favorite,
                QWidget* trailing = nullptr, QWidget* cloudMark = nullptr, bool card = false, QWidget* parent = nullptr);

    // The texts as given and shown (the details line upper-cased).
    QString name() const { return _name; }
    QString details() const { return _details; }
    bool favorite() const { return _star != nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    class Part;
    // A painted line's font, text and width with the text shown for them:
    // shaping a text to elide it costs as much as drawing it, and rows are
    // painted again and again while a user types.
    struct ShownLine {
        QFont font;
        QString text;
        qreal natural = -1;
        qreal fontHeight = 0;
        qreal width = -1;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QString shown;
    };

    // The text's width in the font, measured once for both.
    static qreal naturalWidth(ShownLine& line, const QFont& font, const QString& text);
    void paintLine(QPainter& p, ShownLine& line, const QRect& rect, const QString& text, const TextStyle& style,
                   Qt::Alignment align);

    DeskFileRowActions _actions;
    QString _file;
    QString _name;
    QString _details;
    bool _card;
    Part* _tag = nullptr;
    Part* _nameLine = nullptr;
    Part* _detailsLine = nullptr;
    Part* _star = nullptr;
    ShownLine _nameShown;
    ShownLine _detailsShown;
};

// A section heading of the desktop browsers: a mono label with 4 around.
class DeskHeading : public QWidget {
    Q_OBJECT
public:
    explicit DeskHeading(const QString& title, QWidget* parent = nullptr);
};

} // namespace orvel
