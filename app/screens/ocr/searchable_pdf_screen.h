#pragma once
// The screen of "Make searchable": one scanned PDF, one photo or several
// photos made into a new PDF whose pages carry the recognised text invisibly
// behind their pictures, with the pages and lines it added. A result without
// any text is still a PDF, and the panel says no text could be read.
#include "screens/ocr/scan_tool_screen.h"
#include "services/ocr/ocr_service.h"

#include <QCoroTask>
#include <QStringList>

#include <optional>

namespace orvel {

class FileSlot;
class ToolInput;

class SearchablePdfScreen : public ScanToolScreen {
    Q_OBJECT
public:
    // Claims a PDF handed over by the launcher, else an image.
    explicit SearchablePdfScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    const QStringList& files() const { return _files; }
    const std::optional<SearchableResult>& result() const { return _result; }
    FileSlot* fileSlot() const { return _slot; }

    // The panel's line for a result.
    static QString summaryOf(const SearchableResult& result, const AppLocalizations& l10n);

    QCoro::Task<void> pickOne();
    QCoro::Task<void> pickPhotos();
    // Replaces the whole choice and forgets the result.
    void setFiles(QStringList files);
    QCoro::Task<void> run();

protected:
    ToolScaffoldOptions sections(const AppLocalizations& l10n) override;
    void clearResult() override;

private:
    QStringList _files;
    std::optional<SearchableResult> _result;
    QPointer<FileSlot> _slot;
};

} // namespace orvel
