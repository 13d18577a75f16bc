#pragma once
// ToolFrame: what a tool screen keeps around the ToolScaffold it builds from
// its state: the scaffold on screen, when to build it (only while shown; a
// hidden screen builds when it is shown again; once more for a new language
// or theme) and the option controls the screen makes once and keeps across
// builds. The controls belong to the screen, not to the scaffold showing
// them; a new language drops them so that the next build makes them again
// with its texts. Held as a member of the screen, whose layout takes the
// scaffold. Main thread only.
#include "ui/scaffold/tool_scaffold.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QEvent;
class QWidget;

namespace orvel {

class ToolFrame {
public:
    // Gives screen the margin-less layout the scaffold is mounted in.
    explicit ToolFrame(QWidget* screen);
    ToolFrame(const ToolFrame&) = delete;
    ToolFrame& operator=(const ToolFrame&) = delete;

    // The scaffold on screen; null when none is, or the screen built a page of its own.
    ToolScaffold* scaffold() const { return qobject_cast<ToolScaffold*>(_mounted.data()); }
    // Whether anything is on screen yet.
    bool built() const { return bool(_mounted); }

    // For the screen's destructor: the scaffold goes, then the option controls.
    void tearDown();
    // Whether a build may happen now; while hidden, the next show builds.
    bool buildNow();
    // Takes the scaffold down before a build, keeping the option controls out
    // of it (and dropping them for a new language). Gives the key of the
    // result the user put away, when relabelling or when always is set.
    std::optional<QString> takeDown(bool always = false);
    // The option controls, made with make when there are none.
    const QList<QWidget*>& options(const std::function<QList<QWidget*>()>& make);
    // Drops the option controls so that the next build makes them again;
    // later, since a control may be the sender of the change that asked.
    // False when none were made.
    bool dropOptions();
    void mount(ToolScaffoldOptions options, ToolScaffoldServices services);
    // Shows a scaffold the screen made itself (one with a back action of its own).
    void mount(ToolScaffold* scaffold);
    // Shows a page the screen built without a scaffold (a hub, not a tool);
    // takeDown and the show, language and theme timing treat it as a scaffold.
    void mountPage(QWidget* page);

    // For the screen's showEvent and changeEvent, with its build.
    void shown(const std::function<void()>& rebuild);
    void changed(QEvent* event, const std::function<void()>& rebuild);

private:
    void keepOptions();

    QWidget* _screen;
    QPointer<QWidget> _mounted;
    QList<QWidget*> _options;
    bool _optionsBuilt = false;
    // The language changed: the next build makes the option controls again.
    bool _relabel = false;
    bool _rebuildOnShow = false;
    bool _restyleQueued = false;
};

} // namespace orvel
