#pragma once
// The screen of the Create PDF tool: the paper size and a starting layout,
// which open the editor on a new document, and the saved drafts, which open
// again in the editor or are deleted. The list is read when the screen opens
// and again whenever the editor or a deletion returns. Main thread only.
#include "services/create/create_draft_store.h"
#include "ui/kit/segment_track.h"

#include <QCoroTask>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>

namespace orvel {

class CreatePdfScreen : public QWidget {
    Q_OBJECT
public:
    explicit CreatePdfScreen(QWidget* parent = nullptr);

    TemplatePaper paper() const { return _paper; }
    const std::optional<QList<CreateDraftInfo>>& drafts() const { return _drafts; }

    QCoro::Task<void> load();
    QCoro::Task<void> open(CreateDocument document, std::optional<QString> draftId);
    QCoro::Task<void> continueDraft(CreateDraftInfo draft);
    QCoro::Task<void> deleteDraft(CreateDraftInfo draft);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void fillDrafts();

    TemplatePaper _paper = TemplatePaper::a4;
    std::optional<QList<CreateDraftInfo>> _drafts;
    bool _loaded = false;
    bool _built = false;
    bool _restyleQueued = false;
    QPointer<QWidget> _page;
    QPointer<QVBoxLayout> _draftsBox;
    QPointer<SegmentTrack> _paperTrack;
};

} // namespace orvel
