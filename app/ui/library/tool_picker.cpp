/*
 * Offers the tools that accept a file, as direct shortcuts or through a searchable sheet, and
 * opens the chosen one with that file. Both ways end in openWith, which calls the openTool
 * callback of LibraryNavigation. In the sheet, a click on a row only records the tool's id and
 * closes the sheet; showToolPickerForFile opens the tool after its wait has ended.
 */
#include "ui/library/tool_picker.h"

#include "core/bind_task.h"
#include "core/current_l10n.h"
#include "core/document_type.h"
#include "scope/library_navigation.h"
#include "services/library/tools_for_kind.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/tool_icon_badge.h"
#include "ui/library/sheet.h"
#include "ui/theme/theme_scope.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvel {

namespace {

void openWith(QWidget* context, ToolId tool, const QString& file)
{
    // openTool may be unset, in which case choosing a tool does nothing.
    if (const auto& open = LibraryNavigation::of(context).openTool; open && context) {
        open(context, tool, {file});
    }
}

// Decides by the file's kind and extension; the result feeds both the check for offering the
// picker and the picker's own list.
QList<AppTool> toolsOfFile(const QString& file)
{
    return toolsForKind(fileKindOf(file), fileExtensionOf(file));
}

} // namespace

QList<FileAction> toolShortcutsFor(QWidget* context, const QString& file)
{
    const AppLocalizations& l10n = l10nOf(context);
    // The actions can be triggered long after they are built, so they hold a guarded pointer that
    // turns null if the widget is destroyed.
    const QPointer<QWidget> where(context);
    QList<FileAction> actions;
    for (const AppTool& tool : shortcutToolsFor(file)) {
        const ToolId id = tool.id;
        actions << FileAction{toolKitIcon(tool), tool.title(l10n),
                              bindTask(
                                  [](QPointer<QWidget> w, ToolId t, QString f) -> QCoro::Task<void> {
                                      openWith(w, t, f);
                                      co_return;
                                  },
                                  where, id, file)};
    }
    return actions;
}

QList<FileAction> toolPickerActionFor(QWidget* context, const QString& file)
{
    if (toolsOfFile(file).isEmpty()) {
        return {};
    }
    const QPointer<QWidget> where(context);
    // This lambda is no coroutine itself. It passes its captures as arguments to
    // showToolPickerForFile, whose frame then holds its own copies.
    return {FileAction{KitIcon::apps, l10nOf(context).fileToolsUseAnother(),
                       [where, file] { return showToolPickerForFile(where, file); }}};
}

QCoro::Task<void> showToolPickerForFile(QPointer<QWidget> context, QString file)
{
    if (!context) {
        co_return;
    }
    QDialog* sheet = makeSheet(context);
    sheet->setProperty("orvelSheetKind", QStringLiteral("toolPicker"));
    QPointer<QWidget> opener = context;
    // Closing first, and only when the sheet is still on top, makes a quick
    // second tap open nothing.
    auto chosen = std::make_shared<std::optional<ToolId>>();
    auto* picker = new ToolPicker(
        toolsOfFile(file),
        [sheet, chosen](const AppTool& tool) { chooseIfCurrent(sheet, [&] { *chosen = tool.id; }); },
        sheet);
    sheet->layout()->addWidget(picker);
    sheet->resize(440, 560);
    co_await runSheet(context, sheet);
    // The opener may have been destroyed while the sheet was open, so it is tested again.
    if (*chosen && opener) {
        openWith(opener, **chosen, file);
    }
}

ToolPicker::ToolPicker(QList<AppTool> tools, std::function<void(const AppTool&)> onChosen, QWidget* parent)
    : QWidget(parent), _tools(std::move(tools)), _onChosen(std::move(onChosen))
{
    // Built before its sheet is in the window: the catalogue on screen.
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    auto* layout = kit::column(this, {}, 8);
    auto* heading = new PlainLabel(l10n.fileToolsPickerTitle(), this);
    heading->setObjectName(QStringLiteral("toolPickerTitle"));
    heading->setAccessibleName(heading->text());
    heading->setFont(kit::fontOf(ThemeScope::of(this).text.titleMedium, heading->text()));
    layout->addWidget(heading);
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("tool-picker-search"));
    _search->setPlaceholderText(l10n.fileToolsSearchHint());
    _search->setClearButtonEnabled(true);
    layout->addWidget(_search);
    auto* list = new QWidget;
    _rows = kit::column(list, {}, 2);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // The list starts without a parent; setWidget below makes the scroll area its owner.
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    _noMatch = new PlainLabel(l10n.fileToolsNoMatch(), this);
    _noMatch->setObjectName(QStringLiteral("toolPickerNoMatch"));
    _noMatch->setAlignment(Qt::AlignCenter);
    layout->addWidget(_noMatch);
    connect(_search, &QLineEdit::textChanged, this, [this] { rebuild(); });
    // Fills the list for the first time, since textChanged fires only on a later edit.
    rebuild();
}

// Filters the tools by the search text and makes all rows anew. It is called from the constructor
// and the search field, not from a row's click, so the rows can be deleted at once without
// destroying a button that is still emitting its signal.
void ToolPicker::rebuild()
{
    _shown = searchTools(_tools, _search->text());
    // takeAt hands over only the layout item, so its widget is deleted separately. The trailing
    // stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    for (const AppTool& tool : std::as_const(_shown)) {
        auto* row = new QPushButton(kit::asWritten(tool.title(l10n) + u'\n' + tool.subtitle(l10n)));
        row->setObjectName(QStringLiteral("toolPickerRow"));
        row->setFlat(true);
        row->setProperty("toolId", toString(tool.id));
        row->setProperty("orvelButton", QStringLiteral("text"));
        row->setStyleSheet(QStringLiteral("text-align: left; padding: 6px 12px;"));
        // Captures the tool by value, because the next rebuild replaces _shown and a reference
        // into it would dangle.
        connect(row, &QPushButton::clicked, this, [this, tool] {
            if (_onChosen) {
                _onChosen(tool);
            }
        });
        _rows->addWidget(row);
    }
    // Takes the spare height, so that a few rows stay together at the top. The next rebuild
    // removes it along with the rows.
    _rows->addStretch(1);
    _noMatch->setVisible(_shown.isEmpty());
}

} // namespace orvel
