#pragma once
// The chrome both editors share: EditorHeader (stop editing, title and status,
// undo, redo, hide keyboard, the busy save button), EditorMessage (the view of
// a file that failed to open), EditorNotice (a band between header and
// document) and editFailureText. Pure views: every action is a callback the
// editor passes in, and an absent callback shows its control disabled.
#include "screens/documents/notice_strip.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <utility>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace orvel {

class KitLabel;
class RoundIconButton;

struct EditorHeaderOptions {
    QString title;
    QString status;
    bool dirty = false;
    std::function<void()> onClose;
    std::function<void()> onUndo;
    std::function<void()> onRedo;
    std::function<void()> onSave;
    bool saving = false;
    bool showRedo = true;
    std::function<void()> onHideKeyboard;
};

// The header's pill: the label in capitals, or a spinner while busy.
class EditorSaveButton : public QAbstractButton {
    Q_OBJECT
public:
    EditorSaveButton(QString label, QWidget* parent = nullptr);
    void setState(bool busy, std::function<void()> onTap);
    bool isBusy() const { return _busy; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _busy = false;
    std::function<void()> _onTap;
    double _turn = 0;
};

class EditorHeader : public QWidget {
    Q_OBJECT
public:
    explicit EditorHeader(EditorHeaderOptions options, QWidget* parent = nullptr);
    void setOptions(EditorHeaderOptions options);
    const EditorHeaderOptions& options() const { return _options; }

    QAbstractButton* closeButton() const;
    QAbstractButton* undoButton() const;
    // Null without showRedo.
    QAbstractButton* redoButton() const;
    // Null without onHideKeyboard.
    QAbstractButton* hideKeyboardButton() const;
    EditorSaveButton* saveButton() const { return _save; }
    // The status line as shown (in capitals).
    QString statusText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    EditorHeaderOptions _options;
    QWidget* _close = nullptr;
    QWidget* _undo = nullptr;
    QWidget* _redo = nullptr;
    QWidget* _hide = nullptr;
    KitLabel* _title = nullptr;
    KitLabel* _status = nullptr;
    EditorSaveButton* _save = nullptr;
    QHBoxLayout* _row = nullptr;
};

// Centred, at most 420 wide: the error icon, title, message, then the actions.
class EditorMessage : public QWidget {
    Q_OBJECT
public:
    EditorMessage(QString title, QString message, QList<QWidget*> actions, QWidget* parent = nullptr);
    QString title() const { return _title; }
    QString message() const { return _message; }

private:
    QString _title;
    QString _message;
};

// A full-width band on the secondary surface with an information icon
// (NoticeStrip in its muted colours).
class EditorNotice : public NoticeStrip {
    Q_OBJECT
public:
    explicit EditorNotice(QString text, QWidget* parent = nullptr);
    const QString& text() const { return message(); }
};

// The body of the editors' bottom sheets: the surface colour with rounded
// top corners and a drag handle.
class EditorSheet : public QWidget {
    Q_OBJECT
public:
    explicit EditorSheet(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The column of an editor's screen, header on top; the editor takes the
// keyboard focus, so that its keys reach it.
QVBoxLayout* editorColumn(QWidget* editor, EditorHeader* header);

// A button of the editors' sheets: kind is the theme's button kind ("filled",
// "text"; none for the plain one), key its object name.
QPushButton* sheetButton(const QString& label, const char* kind, const QString& key);
// Gives button the kind, key and manners of a sheet button; button.
QPushButton* dressSheetButton(QPushButton* button, const char* kind, const QString& key);

// (title, message) for what opening threw: the message by DocEditException code.
std::pair<QString, QString> editFailureText(const QWidget* context, std::exception_ptr error);

} // namespace orvel
