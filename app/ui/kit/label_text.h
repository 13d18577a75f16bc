#pragma once
// How a control shows a catalogue text. Qt's push buttons, check boxes, radio
// buttons, tool buttons, group boxes and menu actions read "&" as the mark of
// a keyboard mnemonic ("Black & white" shows as "Black _white"): the texts
// pass through asWritten, which doubles it so that it shows as itself. A
// control that cuts its text for lack of room carries the whole text as its
// tooltip (setCutTooltip), and drops it again once the text fits.
#include <QString>

class QAbstractButton;
class QAction;
class QMenu;
class QWidget;

namespace orvel::kit {

// The text with every "&" doubled, for a control that reads mnemonics.
QString asWritten(const QString& text);
// Sets a Qt button's text (and accessible name) as written.
void setTextAsWritten(QAbstractButton* button, const QString& text);
// Adds a menu action whose text is shown as written.
QAction* addActionAsWritten(QMenu* menu, const QString& text);

// Tooltips show as written: Qt draws a tooltip that looks like markup as rich
// text, so plainToolTip gives a text Qt would read so as the same words
// escaped in a paragraph (any other text unchanged), and every tooltip of the
// program is set through setToolTipText (the ctest plain_text checks it).
QString plainToolTip(const QString& text);
void setToolTipText(QWidget* widget, const QString& text);
void setToolTipText(QAction* action, const QString& text);

// The whole text as the tooltip while cut is true; a tooltip this set is
// cleared once the text fits again, one set by the control's owner is kept.
void setCutTooltip(QWidget* control, const QString& text, bool cut);

} // namespace orvel::kit
