#pragma once
// The pieces the text-recognition screens share: ScanText (the editable text
// of one result field, owned by the screen so that typing survives the frame's
// rebuilds), ScanField (a labelled field showing a ScanText), ScanForm (the
// card that stacks them), the photo slot, the actions on a recognised text,
// and copying, sharing and asking for a photo. None holds state of its own
// beyond what the screen passes in.
// Main thread only.
#include "ui/kit/kit_icon.h"

#include <QCoroTask>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace orvel {

class AppLocalizations;
class KitLabel;

// The keyboard a single-line field asks the input method for.
enum class ScanKeyboard { text, name, number };

// The text of one field and its editor. Single-line texts edit in a
// QLineEdit, multi-line ones in a QPlainTextEdit; the editor belongs to home
// (the screen) whenever no ScanField shows it. edited() comes from the user's
// typing only, never from setText.
class ScanText : public QObject {
    Q_OBJECT
public:
    ScanText(QWidget* home, bool multiLine, QString name);

    QString text() const;
    void setText(const QString& text);
    bool multiLine() const { return _plain != nullptr; }
    QWidget* editor() const;
    QLineEdit* lineEdit() const { return _line; }
    QPlainTextEdit* plainEdit() const { return _plain; }
    // Puts the editor back on its home widget, hidden.
    void giveBack();

signals:
    void edited();

private:
    QPointer<QWidget> _home;
    QPointer<QLineEdit> _line;
    QPointer<QPlainTextEdit> _plain;
    bool _setting = false;
};

struct ScanFieldOptions {
    QString label;
    std::function<void()> onChanged;
    std::optional<QString> helpText;
    // Shown in the error colour in place of the help text.
    std::optional<QString> errorText;
    // Visible lines at least: 1 is a single-line field; n > 1 grows to n + 6.
    int lines = 1;
    // Single-line fields only.
    std::optional<ScanKeyboard> keyboard;
};

class ScanField : public QWidget {
    Q_OBJECT
public:
    ScanField(ScanText* text, ScanFieldOptions options, QWidget* parent = nullptr);
    ~ScanField() override;

    ScanText* scanText() const { return _text; }
    const ScanFieldOptions& options() const { return _options; }
    // The line under the field: the error text when set, else the help text.
    QString noteText() const;
    bool showsError() const;
    void setErrorText(std::optional<QString> error);
    // Visible lines of a multi-line field now (its height in lines).
    int visibleLines() const { return _visibleLines; }

private:
    void fitLines();
    void showNote();

    QPointer<ScanText> _text;
    ScanFieldOptions _options;
    KitLabel* _note = nullptr;
    int _visibleLines = 1;
};

// An outlined action button with its icon in the body colour of themed.
QPushButton* scanButton(const QWidget* themed, KitIcon icon, const QString& label, const QString& name, bool enabled,
                        std::function<void()> onPressed);

// The actions on a recognised text in one wrapping row: copy it all, share
// it, save it as a text file (enabled as saveEnabled). names: the object
// names of the three buttons in that order.
struct ScanTextActions {
    QWidget* row = nullptr;
    QPushButton* copy = nullptr;
    QPushButton* share = nullptr;
    QPushButton* save = nullptr;
};
ScanTextActions scanTextActions(const QWidget* themed, const AppLocalizations& l10n, const QStringList& names,
                                bool saveEnabled, std::function<void()> onCopy, std::function<void()> onShare,
                                std::function<void()> onSave);

// The result panel of a recognised text saved as file.
QWidget* scanTextSaved(const AppLocalizations& l10n, const QString& file);

// An AppCard around the children, stacked full width with 12 between two.
QWidget* scanForm(const QList<QWidget*>& children);

// The one photo slot of a recognition screen: the picked file or none, the
// screen's "choose a photo" title, images only, one file. Browsing calls
// onChoose; files given to it otherwise (dropped, recent) call onUse with the
// first. This desktop has no camera, so onTake is taken and not offered.
QList<QWidget*> scanPhotoInput(QWidget* context, const QString& title, bool enabled, std::optional<QString> file,
                               std::function<void()> onChoose, std::function<void()> onTake,
                               std::function<void(QString)> onUse);

// A photo of a document from the picker (on this desktop the image dialog);
// none when cancelled or when context is gone by then.
QCoro::Task<std::optional<QString>> takeScanPhoto(QPointer<QWidget> context);

// Puts text on the clipboard and, while context is shown, says "Copied".
void copyScanText(QPointer<QWidget> context, const QString& text);

// Hands text on as plain text. This desktop has no share sheet: it opens an
// e-mail draft holding the text; throws an AppException when no draft opens.
void shareScanText(QWidget* context, const QString& text);

} // namespace orvel
