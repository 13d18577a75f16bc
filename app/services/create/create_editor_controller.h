#pragma once
// CreateEditorController holds what one open Create editor edits: the
// document, the draft it is saved to, the selection, the properties tab, the
// current page layout and the photos decoded for it. Every edit builds a new
// document, marks the editor dirty, lays the document out again and emits
// changed(). Edits are undone and redone step by step (the name is not an
// edit step); typing into one block's fields makes one step.
//
// dirty follows an edit generation: a save clears it only when nothing was
// edited after the save took its copy, so leaving still asks after an edit
// (or a photo chosen) during a slow save. The save hands the store the
// current document's images, so one chosen meanwhile is kept on disk.
//
// Photos are decoded once per controller, in a worker, at most 1240 pixels
// wide. Asynchronous steps check after every wait that the controller still
// exists and is not disposed, and drop their result otherwise.
// Main thread only.
#include "core/app_exception.h"
#include "services/create/create_document.h"
#include "services/create/create_layout.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace orvel {

class CreateDraftStore;

// The two tabs of the properties panel.
enum class CreatePropsTab { block, page };
// The kinds of the block palette, in palette order.
enum class CreateBlockKind { heading, text, photo, table, chart, divider, pageBreak, spacer };

// Decodes the first frame of an image file, scaled down to at most maxWidth
// pixels wide, EXIF orientation applied. For workers; throws on failure.
QImage decodeCreatePhoto(const QString& file, int maxWidth);

class CreateEditorController : public QObject {
    Q_OBJECT
public:
    static constexpr int maxPhotoWidth = 1240;
    static constexpr int maxStampText = 80;
    static constexpr int maxUndoSteps = 100;

    // Resolves to the picked file, or none when the user cancels.
    using ImagePicker = std::function<QCoro::Task<std::optional<QString>>()>;

    CreateEditorController(CreateDocument document, std::optional<QString> draftId, ImagePicker pickImage,
                           CreateDraftStore* store, QObject* parent = nullptr);
    ~CreateEditorController() override;

    CreateDraftStore* store() const { return _store; }
    const QString& draftId() const { return _draftId; }
    bool persisted() const { return _persisted; }
    bool disposed() const { return _disposed; }
    bool dirty() const { return _dirty; }
    const CreateDocument& document() const { return _document; }
    const std::optional<QString>& selectedId() const { return _selectedId; }
    const std::optional<QString>& selectedStampId() const { return _selectedStampId; }
    CreatePropsTab tab() const { return _tab; }
    const std::optional<CreateLayout>& layout() const { return _layout; }
    const std::optional<AppException>& layoutError() const { return _layoutError; }
    // Grows with every new layout, so views know when to paint pages again.
    quint64 layoutRevision() const { return _layoutRevision; }
    const QHash<QString, QImage>& images() const { return _images; }
    const QSet<QString>& requestedImages() const { return _requestedImages; }

    void dispose();
    // Deletes the draft folder when the draft was never saved.
    QCoro::Task<void> discardUnsaved();

    std::optional<CreateBlock> selected() const;
    std::optional<CreateFrame> frameFor(const QString& id) const;
    // The stamp's height as a fraction of the paper height.
    double stampHeight(const CreateStamp& stamp) const;
    bool canRemoveTrailingPage() const;
    bool canMove(const QString& id, int delta) const;
    // A fresh layout for the export, which owns it.
    CreateLayout layoutForExport() const;

    void select(std::optional<QString> id);
    void selectAt(int page, QPointF point);
    void selectStamp(std::optional<QString> id);
    void showTab(CreatePropsTab tab);

    void rename(const QString& name);
    // control: a step of a control moved in steps (a slider), joined with
    // the steps of the same control right before it into one edit step.
    void setSettings(const CreatePageSettings& settings, const QString& control = {});
    // typing: a text typed into the block's fields, joined with the typing before it.
    void replace(const CreateBlock& block, bool typing = false);
    // A step of the block's control (a slider), joined with the steps of the
    // same control on the same block right before it into one edit step.
    void adjust(const CreateBlock& block, const QString& control);
    void insert(CreateBlockKind kind, const QString& text = {});
    // A copy of block with a new id right after the selection, selected; a
    // framed copy sits a little lower and to the right of the original.
    void insertCopy(const CreateBlock& block);
    // Removes a block (the spec's delete).
    void remove(const QString& id);
    void reorder(int from, int to);
    void move(const QString& id, int delta);
    void placeBlock(const QString& id, int page, std::optional<double> height, double x, double y, double width);
    void moveBlock(const QString& id, int page, double x, double y);
    void clearFrame(const QString& id);
    QCoro::Task<void> choosePhoto(QString id);
    bool addPage();
    bool removeEmptyTrailingPage();

    // point: the stamp's centre as fractions of the paper.
    void dropTextStamp(QPointF point, int page, const QString& text, double width);
    QCoro::Task<void> dropImageStamp(QPointF point, QString file, int page, double aspect, double width);
    void moveStamp(const QString& id, double dx, double dy);
    void resizeStamp(const QString& id, double dw);
    void deleteStamp(const QString& id);

    bool canUndo() const { return !_undo.isEmpty(); }
    bool canRedo() const { return !_redo.isEmpty(); }
    void undo();
    void redo();

    // untitledName names a document whose name is blank.
    QCoro::Task<void> saveDraft(QString untitledName);

signals:
    void changed();

private:
    // mergeKey: an edit with the same key as the one before joins its undo step.
    void setDoc(CreateDocument document, const QString& mergeKey = {});
    void restore(CreateDocument document);
    void replaceBlock(const CreateBlock& block, const QString& mergeKey);
    void relayout();
    void loadImages();
    QCoro::Task<void> decode(QString name);
    void retire(CreateLayout layout);
    std::optional<CreateBlock> block(const QString& id) const;
    int indexOf(const std::optional<QString>& id) const;
    std::optional<CreateStamp> stamp(const QString& id) const;
    void replaceStamp(const CreateStamp& stamp);
    void addStamp(const CreateStamp& stamp);
    CreateStamp stampAt(QPointF point, int page, double aspect, double width, std::optional<QString> image,
                        const QString& text) const;
    CreateFrame frameOf(const CreateBlock& block) const;
    double paperRatio() const; // width / height

    CreateDraftStore* _store;
    ImagePicker _pickImage;
    QString _draftId;
    bool _persisted = false;
    bool _disposed = false;
    CreateDocument _document;
    std::optional<QString> _selectedId;
    std::optional<QString> _selectedStampId;
    CreatePropsTab _tab = CreatePropsTab::block;
    bool _dirty = false;
    quint64 _generation = 0; // counts the edits
    quint64 _layoutRevision = 0;
    std::optional<CreateLayout> _layout;
    std::optional<AppException> _layoutError;
    QHash<QString, QImage> _images;
    QSet<QString> _requestedImages;
    QList<CreateDocument> _undo;
    QList<CreateDocument> _redo;
    QString _lastMergeKey;
    QList<CreateLayout> _retired; // released on the next turn of the event loop
};

} // namespace orvel
