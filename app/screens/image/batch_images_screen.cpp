/*
 * The option widgets write each change into the screen's own fields through edited(), and a run
 * builds its request from those fields. Starting a run first checks the typed width, and a small
 * one needs the user's consent before the job is handed to the shared tool runner. The job gets a
 * copy of the request, so later edits do not reach it.
 */
#include "screens/image/batch_images_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "scope/app_services.h"
#include "screens/image/format_picker.h"
#include "screens/pdf/labeled_field.h"
#include "services/image/image_service.h"
#include "services/image/image_tool_runners.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/ascii_digits_formatter.h"
#include "ui/kit/label_text.h"
#include "ui/kit/option_group.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include <limits>

namespace orvel {

namespace {

constexpr int smallWidth = 640;

} // namespace

BatchImagesScreen::BatchImagesScreen(ToolInput* input, QWidget* parent)
    : ImageToolState(ToolId::batchImages, Picking::append, input, parent)
{
}

std::optional<int> BatchImagesScreen::widthOf(const QString& text)
{
    // Empty or unparsable text gives nothing. So does 5000000000, which fits the 64-bit parse but
    // not an int, and would otherwise be cut to a different number.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) {
        return std::nullopt;
    }
    return int(value);
}

bool BatchImagesScreen::asksAboutWidth(std::optional<int> width)
{
    // 639 asks and 640 does not. A missing, zero or negative width passes without a question.
    return width && *width > 0 && *width < smallWidth;
}

ImageToolState::SlotTexts BatchImagesScreen::slotTexts(const AppLocalizations& l10n) const
{
    return {l10n.imgChooseImages(), l10n.imgBatchHint(), KitIcon::image};
}

QString BatchImagesScreen::actionLabel(const AppLocalizations& l10n) const
{
    return l10n.imgBatchProcess(int(files().size()));
}

std::optional<QString> BatchImagesScreen::busyLabel(const AppLocalizations& l10n) const
{
    return l10n.imgBatchProcessing(int(files().size()));
}

void BatchImagesScreen::setFormat(const QString& format)
{
    // The change captures format by reference, so edited() has to run it before returning.
    edited([this, &format] { _format = format; });
}

void BatchImagesScreen::setQuality(int quality)
{
    edited([this, quality] { _quality = quality; });
}

QList<QWidget*> BatchImagesScreen::buildOptions()
{
    const AppLocalizations& l10n = texts();
    auto* width = new LabeledField(l10n.imgBatchMaxWidth(), _width, QStringLiteral("px"));
    _field = width->field();
    _field->setObjectName(QStringLiteral("batchMaxWidth"));
    _field->setInputMethodHints(Qt::ImhDigitsOnly);
    AsciiDigitsFormatter::install(_field);
    connect(_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Text equal to the stored width is not an edit and must not be reported as one.
        if (text != _width) {
            edited([this, &text] { _width = text; });
        }
    });

    // The picker starts from the stored values and reports back through the setters, so changes
    // made in it and calls from code take the same path.
    _picker = new FormatPicker(
        _format, _quality, [this](QString format) { setFormat(format); }, [this](int quality) { setQuality(quality); },
        this);
    _stripBox = new QCheckBox(kit::asWritten(l10n.imgBatchStrip()));
    _stripBox->setObjectName(QStringLiteral("batchStrip"));
    _stripBox->setChecked(_strip);
    connect(_stripBox, &QCheckBox::toggled, this, [this](bool on) { edited([this, on] { _strip = on; }); });

    return {new OptionGroup(l10n.imgResize(), QString(), {width}),
            new OptionGroup(l10n.imgOutput(), QString(), {_picker, _stripBox})};
}

void BatchImagesScreen::refreshOptions()
{
    // The picker exists only once buildOptions has run. Values set before that are kept in the
    // fields and read when it is built.
    if (_picker) {
        _picker->setValues(_format, _quality);
    }
}

void BatchImagesScreen::run()
{
    // The coroutine outlives this call, so nothing here may assume that the job has started or
    // ended.
    unawaited(process(), QStringLiteral("BatchImagesScreen.run"));
}

QCoro::Task<void> BatchImagesScreen::process()
{
    // The screen can be destroyed while the dialog is open, and this pointer then turns null.
    QPointer<BatchImagesScreen> self(this);
    // Read once, so the width the user confirms is the width the job gets, even if the field
    // changes meanwhile.
    const std::optional<int> width = widthOf(_width);
    if (asksAboutWidth(width)) {
        const AppLocalizations& l10n = texts();
        ConfirmOptions options;
        options.message = l10n.imgBatchSmallMessage(*width);
        options.confirmLabel = l10n.safetyContinueAnyway();
        QCoro::Task<bool> asking = confirm(self.data(), l10n.imgBatchSmallTitle(), options);
        const bool yes = co_await std::move(asking);
        // Declining, destroying the screen or hiding it all end the run before any job starts. The
        // null check must come before the visibility check.
        if (!yes || !self || !self->isVisible()) {
            co_return;
        }
    }
    ImageService* images = self->services().images();
    BatchImagesRequest request;
    // The files and the other options are read only now, after the question, and so reflect their
    // state at this moment.
    request.inputs = self->files();
    request.format = self->_format;
    request.maxWidth = width;
    request.quality = self->_quality;
    request.stripMetadata = self->_strip;
    // Captures the service and the request but not the screen, so the work needs no live widget;
    // the image service has to outlive it.
    const Operation operation = [images, request](JobContext context) {
        return runBatchImages(images, request, std::move(context));
    };
    QCoro::Task<bool> running = self->runTool(operation, QStringLiteral("batch-images"));
    // Nothing touches the screen after this wait, so it may be gone by the time the job ends.
    co_await std::move(running);
}

} // namespace orvel
