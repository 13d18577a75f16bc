#pragma once
// The done sheet: what a finished run made and what to do next. A header
// with the file's thumbnail (or a folder mark for several), "DONE" (or the
// request's title), the name or file count, the size line (before → after
// for one input and one output of another size, else the output size), the
// tool's message and the conversion warnings; then Open / View files; share,
// save (a ZIP for several) and a menu (move, cloud, the file's actions) on a
// row that wraps rather than cut or break a label; "Next" with "Do another"; follow-up chips by the
// outputs' kind; and where the file was saved. compact: no card, at most half the window high and
// scrolling; else a card with a thin border in the success colour.
// Sizes are read in a worker; unreadable files count 0 bytes.
#include "core/document_type.h"
#include "models/tool_id.h"
#include "ui/flow/done_request.h"
#include "ui/kit/kit_icon.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace orvel {

class KitLabel;

struct DoneSheetOptions {
    std::optional<ToolId> toolId;
    QStringList inputs;
    bool compact = false;
    std::function<void()> onDismiss;
};

class DoneSheet : public QWidget {
    Q_OBJECT
public:
    struct Sizes {
        std::optional<qint64> before;
        qint64 after = 0;
    };
    // A follow-up step: the tool it opens, or none for "View" (opens the file).
    struct Next {
        QString label;
        KitIcon icon;
        std::optional<ToolId> tool;
    };

    DoneSheet(DoneRequest request, DoneSheetOptions options = {}, QWidget* parent = nullptr);

    const DoneRequest& request() const { return _request; }
    const QStringList& files() const { return _files; }
    const DoneSheetOptions& options() const { return _options; }
    // Empty until the sizes are read.
    std::optional<Sizes> sizes() const { return _sizes; }
    // The size line on screen (a single space while reading or when the message holds the size).
    QString sizeText() const;
    // The follow-up steps on offer: those of nextsFor that lead somewhere
    // (a tool without a screen of its own is left out).
    QList<Next> nexts() const;

    // Shows the request again with other outputs (a new result in the same place).
    void setRequest(DoneRequest request);

    // The follow-up steps for these outputs, leaving out tool.
    static QList<Next> nextsFor(const QStringList& files, std::optional<ToolId> tool);
    // The size line for these sizes and this many outputs; in a right-to-left
    // catalogue locale each size keeps its own order and the arrow points to the new one.
    static QString sizeLine(const Sizes& sizes, int outputCount, const QString& localeCode = QString());
    static Sizes readSizes(const QStringList& inputs, const QStringList& outputs);

signals:
    void sizesRead();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void readSizesLater();
    void showSizes();
    void openFirst();
    void showFiles();
    void share();
    void save();
    void saveZip();
    void move();
    void another();
    bool single() const { return _files.size() == 1; }

    DoneRequest _request;
    DoneSheetOptions _options;
    QStringList _files;
    std::optional<Sizes> _sizes;
    int _reading = 0;
    bool _counted = false;
    QWidget* _body = nullptr;
    KitLabel* _sizeLabel = nullptr;
    QVBoxLayout* _layout = nullptr;
};

} // namespace orvel
