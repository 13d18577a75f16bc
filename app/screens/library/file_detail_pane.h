#pragma once
// The files screen's second pane on a wide window: one library file's name
// and facts, its main actions (open, share, rename, move, delete), a preview
// (the first pages of a PDF or of an office file's cached preview PDF, or the
// image) and the tools suggested for its type. The pane reads its file once;
// the files screen builds a new one whenever the file changes.
// FileDetailEmpty fills the pane while no file is active. Main thread only.
#include "models/tool_category.h"
#include "models/tool_id.h"
#include "services/library/library_service.h"
#include "services/pdf/pdf_service.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace orvel {

struct SuggestedTools {
    ToolCategory category = ToolCategory::convert;
    QList<ToolId> tools;
};

// The category and the tools on offer for the file at path, in order.
SuggestedTools suggestedToolsFor(const QString& path);

class FileDetailPane : public QWidget {
    Q_OBJECT
public:
    // onChanged: after a delete or a move; onRenamed: the file under its new name.
    FileDetailPane(LibraryEntry entry, std::function<void()> onChanged, std::function<void(QString)> onRenamed,
        QWidget* parent = nullptr);

    const LibraryEntry& entry() const { return _entry; }
    // The facts line as shown (upper case).
    QString meta() const;
    const std::optional<PdfInspection>& facts() const { return _facts; }
    bool previewFailed() const { return _previewFailed; }
    // Whether the preview lookup has ended (with pages, a failure or none).
    bool previewSettled() const { return _settled; }
    // The rendered PNG of a page at a width; none until rendered (or failed).
    std::optional<QByteArray> renderedPage(int pageIndex, int width) const;
    // The rendered page decoded; null until rendered (or failed).
    QImage renderedImage(int pageIndex, int width) const;
    // Starts the page's render once and calls done when it has ended.
    void requestPage(int pageIndex, int width, std::function<void()> done);

signals:
    void previewChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void loadPreview();
    void runRename();
    void runMove();
    void runDelete();

    LibraryEntry _entry;
    std::function<void()> _onChanged;
    std::function<void(QString)> _onRenamed;
    std::optional<QString> _previewPdf;
    std::optional<PdfInspection> _facts;
    bool _previewFailed = false;
    bool _settled = false;
    QHash<QPair<int, int>, std::optional<QByteArray>> _renders;
    QHash<QPair<int, int>, QImage> _images;
    QHash<QPair<int, int>, QList<std::function<void()>>> _pending;
    QWidget* _content = nullptr;
};

// The pane while no file is active; the favourites-only variant offers all
// tools, the other one says where results are kept.
class FileDetailEmpty : public QWidget {
    Q_OBJECT
public:
    explicit FileDetailEmpty(bool favoritesOnly, QWidget* parent = nullptr);
};

} // namespace orvel
