#pragma once
// The screen of "Extract text": one PDF (its first 20 pages) or one image
// read on the device, the text shown read-only with copy, share and a save
// as a text file into "Exports". A PDF longer than what was read says so.
#include "screens/ocr/scan_tool_screen.h"
#include "services/ocr/ocr_service.h"
#include "ui/scaffold/file_slot.h"

#include <QCoroTask>

#include <optional>

namespace orvel {

class ToolInput;

class ExtractTextScreen : public ScanToolScreen {
    Q_OBJECT
public:
    // Claims a PDF handed over by the launcher, else an image.
    explicit ExtractTextScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    const std::optional<QString>& file() const { return _file; }
    const std::optional<OcrResult>& result() const { return _result; }
    const std::optional<QString>& saved() const { return _saved; }
    FileSlot* fileSlot() const { return _slot; }

    void use(QString file) override;
    QCoro::Task<void> pick();
    QCoro::Task<void> run();
    void copy(const QString& text);
    void share(const QString& text);
    QCoro::Task<void> save(QString text);

protected:
    ToolScaffoldOptions sections(const AppLocalizations& l10n) override;

private:
    std::optional<QString> _file;
    std::optional<OcrResult> _result;
    std::optional<QString> _saved;
    QPointer<FileSlot> _slot;
};

} // namespace orvel
