#pragma once
// The text editor's paragraph tools, built anew by the editor after every
// change from what the edited paragraph holds and the actions to run. Two
// arrangements: a bar of two rows under the page in a narrow window (style,
// bold, italic, underline and colour; then alignment, add, delete and find),
// where style, colour and alignment are drop-down menus so that each row
// stays one line (a row that does not fit scrolls sideways), and a panel 300
// wide at the page's end side, where colour and alignment lie open. Every
// formatting control is enabled only when format.on; add and find always are,
// delete only when its action is given. No control takes the keyboard focus:
// the paragraph being edited keeps it. Main thread only.
#include "screens/editors/text_editor_state.h"

#include <QWidget>

#include <cstdint>
#include <functional>

namespace orvel {

// What the tools show and run; every action but remove is always given.
struct FormatToolActions {
    TextEditorState::FormatState format;
    // Some paragraph is being edited.
    bool editing = false;
    std::function<void(ParaStyle)> style;
    std::function<void()> bold;
    std::function<void()> italic;
    std::function<void()> underline;
    std::function<void(std::uint32_t)> colour;
    std::function<void(ParaAlign)> align;
    std::function<void()> add;
    // None while the edited paragraph cannot be deleted.
    std::function<void()> remove;
    std::function<void()> find;
};

class FormatTools : public QWidget {
    Q_OBJECT
public:
    enum class Arrangement { bar, panel };
    static constexpr int panelWidth = 300;
    // The colour the bar's colour button shows for a paragraph without one.
    static constexpr std::uint32_t defaultColour = 0xFF141414;

    FormatTools(FormatToolActions actions, Arrangement arrangement, QWidget* parent = nullptr);
    Arrangement arrangement() const { return _arrangement; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildBar();
    QWidget* buildPanel();

    FormatToolActions _actions;
    Arrangement _arrangement;
};

} // namespace orvel
