#pragma once
// The screen of "Handwriting to text": one photo read on the device into one
// editable text, copied, shared or saved as a text file into "Exports", under
// a fixed note on what the recogniser reads well. The actions take the
// field's text, trimmed.
#include "screens/ocr/scan_tool_screen.h"

#include <QCoroTask>

#include <optional>

class QPushButton;

namespace orvel {

class ScanText;
class ToolInput;

class HandwritingScreen : public ScanToolScreen {
    Q_OBJECT
public:
    explicit HandwritingScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    const std::optional<QString>& photo() const { return _photo; }
    // None until a reading ended; then whether it found text.
    const std::optional<bool>& found() const { return _found; }
    const std::optional<QString>& saved() const { return _saved; }
    ScanText* textField() const { return _text; }
    // The field's text as the actions use it.
    QString text() const;

    void use(QString file) override;
    QCoro::Task<void> read();
    QCoro::Task<void> save();
    void share();
    void copy();

protected:
    ToolScaffoldOptions sections(const AppLocalizations& l10n) override;
    void clearResult() override;

private:
    void textEdited();
    void enableActions();

    std::optional<QString> _photo;
    std::optional<bool> _found;
    std::optional<QString> _saved;
    ScanText* _text;
    QPointer<QPushButton> _copyButton;
    QPointer<QPushButton> _shareButton;
    QPointer<QPushButton> _saveButton;
};

} // namespace orvel
