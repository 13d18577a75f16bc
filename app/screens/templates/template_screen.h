#pragma once
// TemplateScreen: the lifecycle the template screens share around their
// ToolFrame. The screen builds its page on the first show (after shown()),
// again for a new language, and once after a theme change's burst of
// palette steps (RestyleDebounce). A derived screen gives the build and
// calls _frame.tearDown() in its destructor. Main thread only.
#include "screens/templates/template_scaffold.h"
#include "ui/scaffold/tool_frame.h"

#include <QWidget>

namespace orvel {

class TemplateScreen : public QWidget {
    Q_OBJECT
public:
    ToolScaffold* scaffold() const { return _frame.scaffold(); }

protected:
    explicit TemplateScreen(QWidget* parent);

    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Runs on every show before the build is considered.
    virtual void shown() {}
    // Builds the page; the frame says whether it may happen now.
    virtual void rebuild() = 0;

    ToolFrame _frame{this};

private:
    RestyleDebounce _restyle;
};

} // namespace orvel
