#pragma once
// Pieces the sheets of the edit bar share: a bottom sheet whose body scrolls
// and stays at most 560 wide and centred, an icon painted in a colour of the
// theme, and a sheet button with an icon. All paint from the theme at paint
// time, so they follow a change of theme without being rebuilt.
#include "screens/editors/editor_chrome.h"
#include "ui/kit/kit_icon.h"
#include "ui/theme/orvel_colors.h"

#include <QString>
#include <QVariant>
#include <QWidget>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orvel {

class CenteredColumn;

class ScrollingSheet : public EditorSheet {
    Q_OBJECT
public:
    static constexpr int maxBodyWidth = 560;

    explicit ScrollingSheet(QWidget* parent = nullptr);

    // The body's column, top to bottom.
    QVBoxLayout* column() const { return _column; }
    QScrollArea* scrollArea() const { return _scroll; }
    // Pops the sheet's route with result while it is the navigator's top
    // route; false (and nothing closed) otherwise.
    bool closeIfCurrent(QVariant result);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    QScrollArea* _scroll;
    CenteredColumn* _centred;
    QVBoxLayout* _column;
};

// A KitIcon of side size in the colour that color picks from the theme.
class SheetGlyph : public QWidget {
    Q_OBJECT
public:
    using ColorOf = QColor (*)(const OrvelColors&);
    SheetGlyph(KitIcon icon, int size, ColorOf color, QWidget* parent = nullptr);
    KitIcon icon() const { return _icon; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitIcon _icon;
    ColorOf _color;
};

// sheetButton (editor_chrome.h) with icon before its label, in the label's colour.
QPushButton* sheetIconButton(KitIcon icon, const QString& label, const char* kind, const QString& key);
// The icon such a button shows; none for other buttons.
KitIcon sheetButtonIcon(const QPushButton* button);

} // namespace orvel
