/*
 * Collects what a photo file carries into a list of facts and starts the run that writes a cleaned
 * copy. A changed selection drops the old facts and queues use() for the next event loop pass; a
 * handed-over photo reaches use() through showEvent() instead. use() reads the file in a job and
 * stores the answer in _facts and _bytes, from which refreshOptions() draws the rows. canRun()
 * needs _facts, so the action stays unavailable until a read has been stored.
 */
#include "screens/image/image_privacy_screen.h"

#include "core/async_tasks.h"
#include "core/formatters.h"
#include "l10n/app_localizations.h"
#include "scope/app_services.h"
#include "services/image/image_service.h"
#include "services/image/image_tool_runners.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/info_row.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/option_group.h"
#include "ui/kit/status_pill.h"
#include "ui/theme/theme_scope.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QTimer>

#include <utility>

namespace orvel {

namespace {

// One yes-or-no fact: "Found" in the warning colour, else "None" in the success colour.
QWidget* flagRow(const QString& label, bool found, const AppLocalizations& l10n, const QWidget* context)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("privacyFlag"));
    auto* layout = kit::row(row, {0, 7, 0, 7});
    layout->addWidget(new KitLabel(label, kit::bodyStyle), 1);
    // The row has no parent yet, so the theme is looked up through context.
    const OrvelColors& colors = OrvelThemeContext::colors(context);
    layout->addWidget(found ? new StatusPill(l10n.imgPrivacyFound(), colors.warning, KitIcon::warning)
                            : new StatusPill(l10n.imgPrivacyNone(), colors.success, KitIcon::checkCircle));
    return row;
}

} // namespace

// The base constructor has already claimed the hand-over, without calling selectionChanged(), so
// this flag is what gets such a photo read. The read can't start here because use() returns at
// once while the screen is hidden.
ImagePrivacyScreen::ImagePrivacyScreen(ToolInput* input, QWidget* parent)
    : ImageToolState(ToolId::imagePrivacy, Picking::one, input, parent)
{
    // A handed-over photo is read right after the screen is first shown.
    _readOnShow = file().has_value();
}

void ImagePrivacyScreen::showEvent(QShowEvent* event)
{
    ImageToolState::showEvent(event);
    // The exchange clears the flag, so showing the screen again later does not repeat the read.
    if (std::exchange(_readOnShow, false)) {
        unawaited(use(*file()), QStringLiteral("ImagePrivacyScreen.use"));
    }
}

ImageToolState::SlotTexts ImagePrivacyScreen::slotTexts(const AppLocalizations& l10n) const
{
    return {l10n.imgChooseAPhoto(), QString(), KitIcon::image};
}

QString ImagePrivacyScreen::actionLabel(const AppLocalizations& l10n) const
{
    return l10n.imgPrivacyCreate();
}

std::optional<QString> ImagePrivacyScreen::subtitle(const AppLocalizations& l10n) const
{
    return l10n.imgPrivacyDescription();
}

QList<std::pair<QString, QString>> ImagePrivacyScreen::shownFacts() const
{
    return _rows;
}

QList<QWidget*> ImagePrivacyScreen::buildOptions()
{
    _inside = new QWidget;
    _insideLayout = kit::column(_inside, {});
    refreshOptions();
    return {_inside};
}

void ImagePrivacyScreen::refreshOptions()
{
    // _inside is null before buildOptions() and again once the frame has deleted the widget, yet
    // edits and busy changes still call this method.
    if (!_inside) {
        return;
    }
    const AppLocalizations& l10n = texts();
    QList<std::pair<QString, QString>> rows;
    if (_facts) {
        rows << std::pair{l10n.imgPrivacyDimensions(), l10n.imgPrivacySize(_facts->width, _facts->height)};
        if (_bytes) {
            rows << std::pair{l10n.imgPrivacyFileSize(), formatBytes(*_bytes)};
        }
        rows << std::pair{l10n.imgPrivacyExif(), _facts->hasExif ? l10n.imgPrivacyFound() : l10n.imgPrivacyNone()};
        rows << std::pair{l10n.imgPrivacyGps(), _facts->hasGps ? l10n.imgPrivacyFound() : l10n.imgPrivacyNone()};
    }
    // Equal rows alone are not enough to skip the work: after the controls are made again, _rows
    // may match while the new column holds 0 items instead of 1, and the group must then be added.
    if (rows == _rows && _insideLayout->count() == (rows.isEmpty() ? 0 : 1)) {
        return;
    }
    _rows = rows;
    // Taking an item out of a layout deletes neither the item nor its widget, so both are deleted
    // here, the widget first because it is reached through the item.
    while (QLayoutItem* item = _insideLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _inside->setHidden(!_facts);
    if (!_facts) {
        return;
    }
    QList<QWidget*> children;
    // These widgets must follow the rows list above, since a change is noticed by comparing that
    // list. A value shown here but missing there would not be redrawn when it alone changes.
    children << new InfoRow(l10n.imgPrivacyDimensions(), l10n.imgPrivacySize(_facts->width, _facts->height));
    if (_bytes) {
        children << new InfoRow(l10n.imgPrivacyFileSize(), formatBytes(*_bytes));
    }
    children << flagRow(l10n.imgPrivacyExif(), _facts->hasExif, l10n, this);
    children << flagRow(l10n.imgPrivacyGps(), _facts->hasGps, l10n, this);
    _insideLayout->addWidget(new OptionGroup(l10n.imgPrivacyInside(), QString(), children));
}

// Runs inside edited(), after the new selection is in place. If A and then B are picked before the
// timers fire, the timer for A finds B selected and does nothing, so B alone is read.
void ImagePrivacyScreen::selectionChanged()
{
    _facts.reset();
    const std::optional<QString> picked = file();
    if (!picked) {
        return;
    }
    // Read once the pick has been laid out.
    QPointer<ImagePrivacyScreen> self(this);
    const QString photo = *picked;
    QTimer::singleShot(0, this, [self, photo] {
        if (self && self->file() == photo) {
            unawaited(self->use(photo), QStringLiteral("ImagePrivacyScreen.use"));
        }
    });
}

// The path is taken by value because the coroutine still needs it after the caller's string may be
// gone. On a hidden screen nothing changes, not even the selection.
QCoro::Task<void> ImagePrivacyScreen::use(QString file)
{
    if (!isVisible()) {
        co_return;
    }
    QPointer<ImagePrivacyScreen> self(this);
    if (this->file() != file) {
        setFiles({file});
    }
    // Facts are dropped even when the same photo is read again, which keeps canRun() false until
    // the new answer arrives.
    edited([this] { _facts.reset(); });
    rebuild();
    ImageService* images = services().images();
    // The job holds the service and the path, not the screen, so reading does not depend on any
    // widget.
    std::function<JobTask<ImageInfo>(JobContext)> start = [images, file](JobContext) { return images->info(file); };
    // The facts are of the photo still picked when the read ends.
    std::function<void(ImageInfo)> keep = [self, file](ImageInfo info) {
        if (self->file() != file) {
            return;
        }
        // Both values are stored before the redraw: rebuild() asks canRun() whether the button
        // gets an action, and that depends on _facts.
        self->_facts = info;
        self->_bytes = QFileInfo(file).size();
        self->refreshOptions();
        self->rebuild();
    };
    QCoro::Task<bool> reading = busyState().runKeeping(std::move(start), std::move(keep));
    co_await std::move(reading);
}

void ImagePrivacyScreen::run()
{
    const std::optional<QString> photo = file();
    if (!photo) {
        return;
    }
    // The request holds its own copy of the path, so a later pick does not alter a run that has
    // already been submitted.
    CleanImageRequest request;
    request.input = *photo;
    ImageService* images = services().images();
    const Operation operation = [images, request](JobContext context) {
        return runCleanImage(images, request, std::move(context));
    };
    unawaited(runTool(operation), QStringLiteral("ImagePrivacyScreen.run"));
}

} // namespace orvel
