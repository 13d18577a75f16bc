#pragma once
// A line (or up to `lines` lines) of painted text in a style function of the
// theme, elided at the end (a single line may be elided in the middle
// instead); re-reads the theme at every paint so that it follows theme
// changes. A text cut for lack of room is the label's tooltip.
#include "ui/theme/text_style.h"

#include <QWidget>

#include <functional>

namespace orvel {

class KitLabel : public QWidget {
    Q_OBJECT
public:
    using StyleOf = std::function<TextStyle(const QWidget*)>;

    KitLabel(QString text, StyleOf style, int lines = 1, Qt::Alignment align = Qt::AlignLeading | Qt::AlignVCenter,
             QWidget* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    TextStyle style() const { return _style(this); }
    // Where a single line that does not fit loses its letters.
    void setElideMode(Qt::TextElideMode mode);
    // The text as painted at the current width.
    QString shownText() const;
    // Whether the text loses letters at the current width.
    bool isCut() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return _lines > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int linesFor(int width) const;
    void showCut();
    QString _text;
    StyleOf _style;
    int _lines;
    Qt::Alignment _align;
    Qt::TextElideMode _elide = Qt::ElideRight;
};

} // namespace orvel
