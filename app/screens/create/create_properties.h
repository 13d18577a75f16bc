#pragma once
// CreateProperties is the right panel of the Create editor: the Block tab
// edits the selected block, the Page tab the document's page settings. It
// owns no document state: every control reads the controller and turns an
// edit into one controller call. The panel is built again when the tab, the
// selection or the block change from elsewhere; typing into one of its own
// fields or moving one of its sliders never rebuilds it, so the cursor stays
// where it is and a drag goes on. Every edit starts from the block as the
// controller holds it at that moment. Main thread only.
#include "services/create/create_editor_controller.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace orvel {

class ChoiceSegments;

class CreateProperties : public QWidget {
    Q_OBJECT
public:
    explicit CreateProperties(CreateEditorController* controller, QWidget* parent = nullptr);

private:
    void sync();
    void rebuild();
    void buildBlock(QVBoxLayout* v, const CreateBlock& block);
    void buildFrame(QVBoxLayout* v, const CreateBlock& block);
    void buildPage(QVBoxLayout* v);
    // An edit typed into a field of this panel: no rebuild follows.
    void typed(const CreateBlock& block);
    // A slider's step on the block id: joined with the slider's steps before
    // it into one edit step, and no rebuild follows.
    template <typename Kind>
    void slid(const QString& id, const QString& control, const std::function<void(Kind&)>& apply);
    QCoro::Task<void> editChart(QString id);

    QPointer<CreateEditorController> _controller;
    ChoiceSegments* _tabs = nullptr;
    QScrollArea* _scroll = nullptr;
    QPointer<QWidget> _content;
    bool _typing = false;
    // What the content was built from.
    CreatePropsTab _builtTab = CreatePropsTab::block;
    std::optional<CreateBlock> _builtBlock;
    std::optional<CreatePageSettings> _builtSettings;
    bool _built = false;
    bool _rebuildQueued = false;
};

} // namespace orvel
