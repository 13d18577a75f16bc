/*
 * Opens a PDF, lets the user put signatures, initials and text stamps on its pages, and runs the
 * job that writes the signed copy. The marks live in _placements as shared objects: the boxes on
 * the page edit them in place, and save() gathers them into a request. rebuild() creates the
 * widgets for either the file choice or the open document, and the refresh methods then bring them
 * in line with the state. Changes to the marks are reported through _busy, which can clear the
 * shown result. Coroutines that use the screen after an await test a QPointer first, since the
 * screen may have been closed meanwhile.
 */
#include "screens/signatures/sign_pdf_screen.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/signatures/placed_signature_box.h"
#include "screens/signatures/signature_pad_screen.h"
#include "screens/signatures/signature_page_frame.h"
#include "screens/signatures/signature_page_parts.h"
#include "screens/signatures/signature_panel.h"
#include "screens/signatures/signature_rendering.h"
#include "screens/signatures/signature_vault_screen.h"
#include "screens/signatures/signature_widgets.h"
#include "services/image/image_service.h"
#include "services/io/file_write.h"
#include "services/library/shared_documents_service.h"
#include "services/library/storage_service.h"
#include "services/pdf/page_geometry.h"
#include "services/platform/picker_service.h"
#include "services/signatures/sign_pdf_runners.h"
#include "services/signatures/signature_vault_service.h"
#include "services/signatures/typed_signature.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/ask_pdf_passwords.h"
#include "ui/flow/done_request.h"
#include "ui/flow/result_panel.h"
#include "ui/flow/wrap_row.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/primary_button.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/spinner.h"
#include "ui/scaffold/file_slot.h"
#include "ui/scaffold/frame_changes.h"
#include "ui/scaffold/tool_scaffold.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace orvel {

namespace {

constexpr int signPageMargin = 12;

// A temporary file that the last of its holders removes.
std::shared_ptr<const QString> heldTempFile(QString file)
{
    // The holders are the screen's _drawn list, a save request and the action of the notice that
    // offers to keep a drawing. The file can therefore outlive the screen while a save or that
    // notice still needs it.
    return std::shared_ptr<const QString>(new QString(std::move(file)), [](const QString* held) {
        deleteQuietlyNow(*held);
        delete held;
    });
}
constexpr double defaultPageAspect = SignaturePageFrame::defaultAspect;

// The page as drawn: white, the preview stretched over it, the marks' boxes
// as children. A press on the page itself (not on a box) clears the selection.
class SignPdfPage : public SignDropArea {
public:
    explicit SignPdfPage(QWidget* parent = nullptr) : SignDropArea(parent)
    {
        setObjectName(QStringLiteral("signPdfPage"));
    }
    std::function<void()> onBackground;
    std::function<void()> onResized;
    void setImage(QImage image)
    {
        _image = std::move(image);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override { paintSignaturePage(this, _image); }
    void mousePressEvent(QMouseEvent* event) override
    {
        // Also reached by presses that a box ignored, such as those in the empty margin round its
        // image, since Qt hands an ignored mouse event to the parent.
        if (event->button() == Qt::LeftButton && onBackground) {
            onBackground();
        }
        SignDropArea::mousePressEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        SignDropArea::resizeEvent(event);
        // Box geometry is worked out in page pixels, so it is stale after a resize. The host
        // builds the boxes again from the fractions.
        if (onResized) {
            onResized();
        }
    }

private:
    QImage _image;
};

QIcon signPdfGlyphIcon(SignatureGlyph glyph, const QColor& color)
{
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paintSignatureGlyph(p, glyph, QRectF(3, 3, 30, 30), color);
    p.end();
    // Set only after painting, so the glyph is laid out in raw pixels. At ratio 2 the 36 pixels
    // show as 18, the chips' icon size.
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

QPushButton* signPdfChip(const QString& name, const QString& text, std::optional<SignatureGlyph> glyph, QWidget* context)
{
    auto* chip = new QPushButton(kit::asWritten(text));
    chip->setObjectName(name);
    chip->setMinimumHeight(36);
    chip->setCursor(Qt::PointingHandCursor);
    if (glyph) {
        chip->setIcon(signPdfGlyphIcon(*glyph, kit::colorsFor(context).ink));
        chip->setIconSize(QSize(18, 18));
    }
    return chip;
}

// A stamp of text drawn into a new temporary PNG: its file and aspect. A
// failure is shown over context (while it lives) and leaves it empty.
QCoro::Task<std::optional<std::pair<QString, double>>> textStampFile(QPointer<QWidget> context, QString text)
{
    std::exception_ptr failure;
    try {
        JobTask<QString> naming = AppScope::of(context).storage()->newTempFile(QStringLiteral("stamp.png"));
        const QString target = co_await std::move(naming);
        QCoro::Task<std::pair<QString, double>> drawing = renderTextStamp(text, target);
        std::pair<QString, double> stamp = co_await std::move(drawing);
        co_return stamp;
    } catch (...) {
        // A handler can't contain co_await, so the exception is carried out of the catch block and
        // shown below.
        failure = std::current_exception();
    }
    if (failure && context) {
        QCoro::Task<void> telling = showErrorDialog(context.data(), failure);
        co_await std::move(telling);
    }
    co_return std::nullopt;
}

} // namespace

// hooks() runs while members are still being built. It may only create its lambdas there; they
// read the members when they are called later.
SignPdfScreen::SignPdfScreen(std::optional<QString> file, QWidget* parent)
    : QWidget(parent), _busy(this, hooks()), _frame(this), _startFile(std::move(file))
{
    setObjectName(QStringLiteral("signPdfScreen"));
    connect(&_busy, &BusyState::busyChanged, this, [this](bool) {
        // With a document open only the states are refreshed, which keeps the view and its page
        // image. The file choice has its waiting state fixed when it is built, so it has to be
        // built anew.
        if (_file) {
            refreshOpen();
        } else {
            rebuild();
        }
    });
}

SignPdfScreen::~SignPdfScreen()
{
    _frame.tearDown();
}

BusyState::Hooks SignPdfScreen::hooks()
{
    BusyState::Hooks h;
    h.clearResult = [this] {
        // Cleared at once, so hasUnsavedWork() counts the marks as unsaved straight away. Only the
        // removal of the panel waits for the event loop.
        _result.reset();
        // Also called when a save ends after edits: the block goes then too.
        QPointer<SignPdfScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) {
                self->refreshResult();
            }
        });
    };
    h.busyInputs = [this] { return _file ? QStringList{*_file} : QStringList{}; };
    return h;
}

double SignPdfScreen::pageAspect(int page) const
{
    // The result is above zero in each case: without a document, for a page out of range or for a
    // page with no usable size the default steps in. Callers multiply and divide by it without
    // checking. It is width over height, so an upright page lies below 1.
    if (!_inspection || page < 0 || page >= _inspection->pages.size()) {
        return defaultPageAspect;
    }
    const sheaf::PdfPageInfo& info = _inspection->pages.at(page);
    const double aspect = displayAspect(info.rotation, info.height, info.width);
    return aspect > 0 ? aspect : defaultPageAspect;
}

QString SignPdfScreen::title() const
{
    const AppLocalizations& l10n = l10nOf(this);
    const QString tool = AppTool::byId(ToolId::signPdf).title(l10n);
    if (!_inspection) {
        return tool;
    }
    return l10n.signPdfAppBarTitle(tool, _page + 1, _inspection->pageCount);
}

QWidget* SignPdfScreen::pageArea() const
{
    return _pageArea;
}

QList<PlacedSignatureBox*> SignPdfScreen::boxes() const
{
    QList<PlacedSignatureBox*> out;
    for (const QPointer<PlacedSignatureBox>& box : _boxes) {
        // A box dies with the page widget that owns it, and its QPointer is then empty.
        if (box) {
            out.append(box);
        }
    }
    return out;
}

void SignPdfScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _frame.shown([this] { rebuild(); });
    // A widget can be shown many times, for instance after another screen covered it. The flag
    // keeps the start file from being opened again and the marks from being lost.
    if (!_started) {
        _started = true;
        if (_startFile) {
            // After the first frame, as a file handed over opens.
            QPointer<SignPdfScreen> self(this);
            QTimer::singleShot(0, this, [self, file = *_startFile] {
                if (self) {
                    unawaited(self->open(file), QStringLiteral("SignPdfScreen.open"));
                }
            });
        }
    }
}

void SignPdfScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (!_openView) {
        _frame.changed(event, [this] { rebuild(); });
        return;
    }
    // The open document's page is built beside the frame, which holds
    // nothing then: it follows a new language or theme by the same rule.
    rebuildOnChange(this, event, true, _openRelabel, _openRestyleQueued, [this] { rebuild(); });
}

JobContext SignPdfScreen::readingContext() const
{
    // Uses the passwords given when the file was opened, so drawing a page of a protected PDF
    // doesn't ask for them again.
    return JobContext().withPasswords(_passwords);
}

QCoro::Task<void> SignPdfScreen::open(QString file)
{
    // A second request during an opening is dropped. The flag is set before the first await, so
    // two calls can't both get past this test.
    if (_opening) {
        co_return;
    }
    _opening = true;
    rebuild();
    QPointer<SignPdfScreen> self(this);
    // Fetched before the first await, because the screen may no longer exist when it is needed.
    PdfService* pdf = AppScope::of(this).pdf();
    std::exception_ptr failure;
    bool opened = false;
    try {
        QCoro::Task<std::optional<QMap<QString, QString>>> asking = askPdfPasswords(self.data(), {file});
        const std::optional<QMap<QString, QString>> passwords = co_await std::move(asking);
        // Without an answer to the password question nothing is changed: a document that was open
        // before stays, with its marks, and no error is shown.
        if (passwords && self) {
            const JobContext reading = JobContext().withPasswords(*passwords);
            JobTask<PdfInspection> inspecting = pdf->inspect(file, reading);
            const PdfInspection inspection = co_await std::move(inspecting);
            if (!self) {
                co_return;
            }
            // Refused before anything is placed: the signed copy could not be written.
            if (inspection.permissions && !inspection.permissions->modify) {
                throw AppException(l10nOf(self).signPdfChangesForbidden());
            }
            // Up to here only locals were filled. A refusal, thrown to the handler below,
            // therefore leaves the previous document untouched.
            if (inspection.pageCount < 1) {
                throw AppException(l10nOf(self).coreErrNothingToPlace());
            }
            self->_busy.edited([&] {
                self->_file = file;
                self->_passwords = *passwords;
                self->_inspection = inspection;
                // Starts on the last page: five pages give index 4. The check above ensures that
                // there is at least one, so the index can't be negative.
                self->_page = inspection.pageCount - 1;
                self->_placements.clear();
                self->_selection.reset();
                // Its keys are addresses of marks that were just released. A new mark could get
                // the same address and would inherit the old count.
                self->_stampsBeside.clear();
                self->_image.reset();
            });
            opened = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // Has to come before rebuild(), which reads the flag for the waiting label and the enabled
    // states. It is reset after a failure too, or no further file could be opened.
    self->_opening = false;
    self->rebuild();
    if (failure) {
        QCoro::Task<void> telling = showErrorDialog(self.data(), failure);
        co_await std::move(telling);
        co_return;
    }
    if (opened) {
        // Comes after rebuild(), since the page area that shows the spinner and then the image is
        // created there.
        QCoro::Task<void> rendering = self->render();
        co_await std::move(rendering);
    }
}

QCoro::Task<void> SignPdfScreen::pick()
{
    QPointer<SignPdfScreen> self(this);
    QCoro::Task<std::optional<QString>> picking = AppScope::of(this).picker()->pdf();
    const std::optional<QString> picked = co_await std::move(picking);
    if (picked && self) {
        QCoro::Task<void> opening = self->open(*picked);
        co_await std::move(opening);
    }
}

QCoro::Task<void> SignPdfScreen::render()
{
    if (!_file) {
        co_return;
    }
    // Tells the newest request from older ones. If page 3 is still being drawn under number 5 and
    // the user turns to page 4, that request gets number 6, and the late image of page 3 is
    // dropped because 5 is no longer current.
    const int generation = ++_renderGeneration;
    // No image and no failure is the state in which refreshPage() shows the spinner.
    _image.reset();
    _renderFailed = false;
    refreshPage();
    QPointer<SignPdfScreen> self(this);
    PdfService* pdf = AppScope::of(this).pdf();
    // Copies, because the user may turn the page or open another file while the rendering runs.
    const QString file = *_file;
    const int page = _page;
    std::optional<QByteArray> png;
    bool failed = false;
    try {
        JobTask<std::optional<QByteArray>> rendering = pdf->renderPage(file, page, renderWidth, readingContext());
        png = co_await std::move(rendering);
        // An empty answer counts as a failure, so that the retry button appears instead of an
        // endless spinner.
        failed = !png;
    } catch (...) {
        failed = true;
    }
    if (!self || self->_renderGeneration != generation) {
        co_return;
    }
    if (failed) {
        self->_renderFailed = true;
    } else {
        self->_image = png;
    }
    self->refreshPage();
}

void SignPdfScreen::goTo(int index)
{
    // The arrows ask for the page before or after without checking, so an index outside the
    // document is simply ignored here.
    if (!_inspection || index < 0 || index >= _inspection->pageCount) {
        return;
    }
    _page = index;
    // The selected mark normally sits on the page being left. Keeping it would leave the chip for
    // all pages acting on something out of sight.
    _selection.reset();
    refreshOpen();
    unawaited(render(), QStringLiteral("SignPdfScreen.render"));
}

void SignPdfScreen::addMarks(const QList<SignaturePlacement>& marks, bool selectLast)
{
    _busy.edited([&] {
        for (const SignaturePlacement& mark : marks) {
            // Each mark gets its own shared object. The boxes, the selection and the list then
            // refer to the same one, and it stays at its address when the list grows.
            _placements.append(std::make_shared<SignaturePlacement>(mark));
        }
        if (selectLast && !marks.isEmpty()) {
            _selection = _placements.last();
        }
    });
    refreshOpen();
}

void SignPdfScreen::place(QString file, double aspect, bool initials)
{
    // The aspect is a divisor in the height calculation, so zero and negative values are turned
    // away.
    if (!_inspection || aspect <= 0) {
        return;
    }
    SignaturePlacement mark = cappedMark(file, aspect, initials ? 0.14 : 0.30);
    // Puts the mark near the lower right by sharing out the free room. A width of 0.3 leaves 0.7,
    // so x is 0.63. With image aspect 3 on a page of aspect 0.7 the height is 0.07, and y is 0.93
    // * 0.85, about 0.79.
    mark.x = (1 - mark.w) * 0.9;
    mark.y = std::clamp((1 - mark.heightOn(pageAspect(_page))) * 0.85, 0.0, 1.0);
    addMarks({mark}, true);
}

void SignPdfScreen::placeAt(QString file, double aspect, double width, QPointF at)
{
    if (!_inspection || aspect <= 0) {
        return;
    }
    SignaturePlacement mark = cappedMark(file, aspect, width);
    const double height = mark.heightOn(pageAspect(_page));
    // The point, a fraction of the page, becomes the middle of the mark, which is then kept on the
    // page. A drop at 0.95 with a width of 0.3 would start at 0.80 and is held at 0.70.
    mark.x = clampedOnPage(at.x() - mark.w / 2, 0, 1 - mark.w);
    mark.y = clampedOnPage(at.y() - height / 2, 0, 1 - height);
    addMarks({mark}, true);
}

SignaturePlacement SignPdfScreen::cappedMark(QString file, double aspect, double width) const
{
    // No mark is taller than half the page: a tall image gets narrower.
    const double pageAspect = this->pageAspect(_page);
    // The height as a fraction of the page is width * page aspect / image aspect. An image of
    // aspect 0.25 at width 0.3 on a page of aspect 0.7 would take 0.84 of the height, so the width
    // is cut to 0.5 * 0.25 / 0.7, about 0.18.
    if (width * pageAspect / aspect > 0.5) {
        width = 0.5 * aspect / pageAspect;
    }
    // Only page, file, aspect and width are filled in. The position is left to the caller, which
    // needs the capped width to work it out.
    SignaturePlacement mark;
    mark.page = _page;
    mark.file = file;
    mark.aspect = aspect;
    mark.w = width;
    return mark;
}

QCoro::Task<std::optional<double>> SignPdfScreen::aspectOf(QString file)
{
    QPointer<SignPdfScreen> self(this);
    std::optional<double> aspect;
    try {
        JobTask<ImageSize> sizing = AppScope::of(this).images()->size(file);
        const ImageSize size = co_await std::move(sizing);
        // A size of zero leaves the aspect empty, and so does a failed read. Both end in the same
        // notice below, and callers take the empty value as nothing to place.
        if (size.width > 0 && size.height > 0) {
            aspect = double(size.width) / double(size.height);
        }
    } catch (const std::exception&) {
        aspect.reset();
    }
    if (!aspect && self) {
        showSnack(self.data(), l10nOf(self).signPdfSavedUnreadable());
    }
    co_return aspect;
}

QCoro::Task<void> SignPdfScreen::dropped(SignDragItem item, QPointF at)
{
    if (!_inspection) {
        co_return;
    }
    QPointer<SignPdfScreen> self(this);
    // A dropped item carries either a stored image, which only needs its aspect, or a kind of
    // text, which first has to be asked for and drawn into an image.
    if (item.asset) {
        const SignatureAsset asset = *item.asset;
        QCoro::Task<std::optional<double>> reading = aspectOf(asset.filePath);
        const std::optional<double> aspect = co_await std::move(reading);
        if (self && aspect) {
            self->placeAt(asset.filePath, *aspect, asset.type == SignatureAssetType::initials ? 0.14 : 0.30, at);
        }
        co_return;
    }
    if (!item.kind) {
        co_return;
    }
    const SignTextKind kind = *item.kind;
    QCoro::Task<std::optional<QString>> asking =
        stampTextFor(self.data(), kind, _rememberedName, [self](QString name) {
            if (self) {
                self->_rememberedName = name;
            }
        });
    const std::optional<QString> text = co_await std::move(asking);
    // A cancelled question and an empty text both end the drop without a message.
    if (!self || !text || text->isEmpty()) {
        co_return;
    }
    QCoro::Task<std::optional<std::pair<QString, double>>> stamping = textStampFile(self.data(), *text);
    const std::optional<std::pair<QString, double>> stamp = co_await std::move(stamping);
    if (stamp && self) {
        // Text stamps start narrower than stored images, which get 0.14 or 0.30.
        self->placeAt(stamp->first, stamp->second, kind == SignTextKind::initials ? 0.10 : 0.22, at);
    }
}

QCoro::Task<void> SignPdfScreen::add(SignatureAssetType type)
{
    QPointer<SignPdfScreen> self(this);
    QCoro::Task<std::optional<std::pair<QString, double>>> finding = defaultMark(type);
    const std::optional<std::pair<QString, double>> mark = co_await std::move(finding);
    if (!self) {
        co_return;
    }
    // With a usable default the mark is placed at once. Otherwise the pad opens, and its drawing
    // takes the same route through place().
    if (mark) {
        self->place(mark->first, mark->second, type == SignatureAssetType::initials);
        co_return;
    }
    QCoro::Task<void> drawing = self->drawNew(type);
    co_await std::move(drawing);
}

QCoro::Task<std::optional<std::pair<QString, double>>> SignPdfScreen::defaultMark(SignatureAssetType type)
{
    QPointer<SignPdfScreen> self(this);
    QCoro::Task<std::optional<SignatureAsset>> finding = AppScope::of(this).signatures()->defaultAsset(type);
    const std::optional<SignatureAsset> asset = co_await std::move(finding);
    if (!self || !asset) {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<double>> reading = self->aspectOf(asset->filePath);
    const std::optional<double> aspect = co_await std::move(reading);
    // A default whose image can't be read counts as no default. add() then opens the pad, and
    // initialEveryPage() asks for a name.
    if (!self || !aspect) {
        co_return std::nullopt;
    }
    co_return std::make_pair(asset->filePath, *aspect);
}

QCoro::Task<void> SignPdfScreen::drawNew(SignatureAssetType type)
{
    QPointer<SignPdfScreen> self(this);
    QCoro::Task<std::optional<SignaturePadResult>> drawing =
        SignaturePadScreen::open(self.data(), type, SignatureMode::draw, true);
    const std::optional<SignaturePadResult> made = co_await std::move(drawing);
    if (!made || !self) {
        co_return;
    }
    const std::shared_ptr<const QString> drawn = heldTempFile(made->file);
    // The screen holds the drawing as long as it lives, since the placed mark refers to the file
    // only by its path.
    self->_drawn.append(drawn);
    self->place(made->file, made->aspect, type == SignatureAssetType::initials);
    // Vault and name are fetched while the screen is known to exist. What follows may run after it
    // has closed.
    SignatureVaultService* vault = AppScope::of(self).signatures();
    const QString name = l10nOf(self).signVaultDefaultName(toString(type));
    // The mark is already placed, so a failure to store the drawing is reported but doesn't take
    // it off the page.
    if (made->save) {
        std::exception_ptr failure;
        try {
            QCoro::Task<SignatureAsset> adding = vault->add(made->file, name, type);
            co_await std::move(adding);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && self) {
            QCoro::Task<void> telling = showErrorDialog(self.data(), failure);
            co_await std::move(telling);
        }
        co_return;
    }
    SnackAction keep;
    keep.label = l10nOf(self).uiSave();
    // Holding drawn in the action keeps the file on disk until the notice is gone, even if the
    // screen closes first. The screen itself is needed only for showing an error.
    keep.onPressed = [self, vault, drawn, name, type] {
        // The inner lambda captures nothing and gets all it needs as parameters. A coroutine
        // copies its parameters into its own frame, while captures would vanish with the temporary
        // lambda at the first suspension.
        unawaited(
            [](QPointer<SignPdfScreen> screen, SignatureVaultService* store, std::shared_ptr<const QString> image,
               QString title, SignatureAssetType kind) -> QCoro::Task<void> {
                std::exception_ptr failure;
                try {
                    QCoro::Task<SignatureAsset> adding = store->add(*image, title, kind);
                    co_await std::move(adding);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (failure && screen) {
                    QCoro::Task<void> telling = showErrorDialog(screen.data(), failure);
                    co_await std::move(telling);
                }
            }(self, vault, drawn, name, type),
            QStringLiteral("SignPdfScreen.keepDrawing"));
    };
    showSnack(self.data(), l10nOf(self).signPdfAdded(), keep);
}

QCoro::Task<void> SignPdfScreen::chooseSaved()
{
    QPointer<SignPdfScreen> self(this);
    QCoro::Task<std::optional<SignatureAsset>> picking = SignatureVaultScreen::pickSignature(self.data());
    const std::optional<SignatureAsset> asset = co_await std::move(picking);
    if (!self || !asset) {
        co_return;
    }
    QCoro::Task<std::optional<double>> reading = self->aspectOf(asset->filePath);
    const std::optional<double> aspect = co_await std::move(reading);
    // An unreadable image was already reported by aspectOf(), so nothing more is said here.
    if (self && aspect) {
        self->place(asset->filePath, *aspect, asset->type == SignatureAssetType::initials);
    }
}

QCoro::Task<std::optional<QString>> SignPdfScreen::askName(QString title)
{
    QPointer<SignPdfScreen> self(this);
    PromptOptions options;
    options.initialValue = _rememberedName.value_or(QString());
    options.label = l10nOf(this).signPdfInitialsNameLabel();
    QCoro::Task<std::optional<QString>> asking = promptText(self.data(), title, options);
    const std::optional<QString> answer = co_await std::move(asking);
    // Cancelling and entering only blanks come to the same: no name is returned and the remembered
    // one stays as it was.
    const QString name = answer.value_or(QString()).trimmed();
    if (!self || name.isEmpty()) {
        co_return std::nullopt;
    }
    self->_rememberedName = name;
    co_return name;
}

QCoro::Task<void> SignPdfScreen::stampBeside(bool date)
{
    QPointer<SignPdfScreen> self(this);
    // The stamp goes beside the selected mark or, with none selected, the newest one. The shared
    // pointer keeps this anchor alive through the questions below, even if it is removed from the
    // page meanwhile.
    Mark anchor = _selection ? _selection : (_placements.isEmpty() ? nullptr : _placements.last());
    if (!anchor) {
        showSnack(self.data(), l10nOf(this).signPdfStampNeedsSignature());
        co_return;
    }
    std::optional<QString> text;
    if (date) {
        QCoro::Task<std::optional<QString>> dating = stampTextFor(self.data(), SignTextKind::date, std::nullopt, {});
        text = co_await std::move(dating);
    } else {
        QCoro::Task<std::optional<QString>> naming = askName(l10nOf(this).signPdfStampNameTitle());
        text = co_await std::move(naming);
    }
    if (!self || !text || text->isEmpty()) {
        co_return;
    }
    QCoro::Task<std::optional<std::pair<QString, double>>> stamping = textStampFile(self.data(), *text);
    const std::optional<std::pair<QString, double>> stamp = co_await std::move(stamping);
    if (stamp && self) {
        // Counts the stamps for each anchor: a new key starts at 0, so the first stamp gets index
        // 0 and the next one 1.
        int& count = self->_stampsBeside[anchor.get()];
        const int index = count++;
        // Uses the aspect of the anchor's own page, since the user may have turned to another one
        // by now. addMarks() selects the new stamp, so a further stamp is set beside this one
        // unless another mark is selected first.
        const SignaturePlacement mark =
            markBeside(*anchor, stamp->second, stamp->first, index, self->pageAspect(anchor->page));
        self->addMarks({mark}, true);
    }
}

QCoro::Task<void> SignPdfScreen::initialEveryPage()
{
    if (!_inspection) {
        co_return;
    }
    QPointer<SignPdfScreen> self(this);
    // The services are taken before the first await and used after the screen may have closed, so
    // they have to outlive it.
    AppServices& services = AppScope::of(this);
    SignatureVaultService* vault = services.signatures();
    QCoro::Task<std::optional<std::pair<QString, double>>> finding = defaultMark(SignatureAssetType::initials);
    std::optional<std::pair<QString, double>> initials = co_await std::move(finding);
    if (!self) {
        co_return;
    }
    // Without default initials they are made from a name: typed, drawn, trimmed, and stored in the
    // vault before being placed.
    if (!initials) {
        QCoro::Task<std::optional<QString>> naming = self->askName(l10nOf(self).signPdfInitialsNameTitle());
        const std::optional<QString> name = co_await std::move(naming);
        if (!self) {
            co_return;
        }
        const TypedSignatureLayout layout = layoutTypedSignature(initialsOf(name.value_or(QString())), SignatureHand::script);
        if (layout.isEmpty()) {
            // A name without letters that can be drawn gets a notice. A cancelled question ends
            // quietly.
            if (name) {
                showSnack(self.data(), l10nOf(self).signPadTypeNoLetters());
            }
            co_return;
        }
        std::exception_ptr failure;
        try {
            JobTask<QString> naming2 = services.storage()->newTempFile(QStringLiteral("initials.png"));
            const QString target = co_await std::move(naming2);
            QCoro::Task<QString> drawing = renderTypedSignaturePng(layout, SignaturePadScreen::blueInk, target);
            const QString drawn = co_await std::move(drawing);
            JobTask<ImageService::FileWithAspect> trimming = services.images()->trimSignature(drawn);
            const ImageService::FileWithAspect trimmed = co_await std::move(trimming);
            // The trimmed image is a separate file, so the untrimmed drawing is finished with at
            // this point.
            deleteQuietlyNow(drawn);
            // The initials are stored even if the screen closed during the drawing. Only the
            // wording of the title depends on it.
            const QString title = self ? l10nOf(self).signVaultDefaultName(toString(SignatureAssetType::initials))
                                       : QString();
            QCoro::Task<SignatureAsset> adding = vault->add(trimmed.file, title, SignatureAssetType::initials);
            const SignatureAsset stored = co_await std::move(adding);
            deleteQuietlyNow(trimmed.file);
            // The vault's own file is placed, not the temporary one just deleted. The marks
            // therefore stay readable for as long as the vault keeps the entry.
            initials = std::make_pair(stored.filePath, trimmed.aspect);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (self) {
                QCoro::Task<void> telling = showErrorDialog(self.data(), failure);
                co_await std::move(telling);
            }
            co_return;
        }
        if (!self) {
            co_return;
        }
    }
    // Pages can differ in shape, so each one's aspect is handed over to work out the mark there.
    QList<double> aspects;
    for (int page = 0; page < self->_inspection->pageCount; ++page) {
        aspects.append(self->pageAspect(page));
    }
    QSet<int> marked;
    for (const Mark& mark : self->_placements) {
        // Pages that already hold this image are collected by file. When no marks come back, the
        // user is told so and the existing ones stay as they are.
        if (mark->file == initials->first) {
            marked.insert(mark->page);
        }
    }
    const QList<SignaturePlacement> marks = initialsOnEveryPage(initials->first, aspects, marked, initials->second);
    const AppLocalizations& l10n = l10nOf(self);
    if (marks.isEmpty()) {
        showSnack(self.data(), l10n.signPdfInitialsAlready());
        co_return;
    }
    self->_busy.edited([&] {
        for (const SignaturePlacement& mark : marks) {
            self->_placements.append(std::make_shared<SignaturePlacement>(mark));
        }
        // The new marks are spread over the document, so unlike after a single addition none of
        // them is selected.
        self->_selection.reset();
    });
    self->refreshOpen();
    showSnack(self.data(), l10n.signPdfInitialsAdded(int(marks.size())));
}

QCoro::Task<void> SignPdfScreen::copyToAllPages()
{
    if (!_selection || !_inspection) {
        co_return;
    }
    QPointer<SignPdfScreen> self(this);
    const AppLocalizations& l10n = l10nOf(this);
    ConfirmOptions options;
    options.message = l10n.signPdfAllPagesMessage(_inspection->pageCount);
    options.confirmLabel = l10n.signPdfAllPagesConfirm();
    QCoro::Task<bool> asking = confirm(self.data(), l10n.signPdfAllPagesTitle(), options);
    const bool sure = co_await std::move(asking);
    // The selection is tested again, because it may have changed while the question was open. The
    // mark is read only afterwards, so what is copied is its latest position and size.
    if (!self || !sure || !self->_selection) {
        co_return;
    }
    const SignaturePlacement chosen = *self->_selection;
    self->_busy.edited([&] {
        for (int page = 0; page < self->_inspection->pageCount; ++page) {
            if (page == chosen.page) {
                continue;
            }
            // A page that already has this image is left alone, so repeating the command doesn't
            // stack copies.
            const bool holds = std::any_of(self->_placements.cbegin(), self->_placements.cend(), [&](const Mark& mark) {
                return mark->page == page && mark->file == chosen.file;
            });
            if (holds) {
                continue;
            }
            SignaturePlacement copy = chosen;
            copy.page = page;
            copy.x = clampedOnPage(chosen.x, 0, 1 - chosen.w);
            // The same width gives a different height on a page of another shape. A mark of width
            // 0.3 and aspect 3 is 0.07 tall on a page of aspect 0.7 but 0.14 on one of 1.4, so a y
            // of 0.9 is kept on the first and moved up to 0.86 on the second.
            const double room = std::clamp(1 - chosen.w * self->pageAspect(page) / chosen.aspect, 0.0, 1.0);
            copy.y = clampedOnPage(chosen.y, 0, room);
            self->_placements.append(std::make_shared<SignaturePlacement>(copy));
        }
    });
    self->refreshOpen();
}

// Updates the existing boxes instead of calling refreshBoxes(). It is reached from a box's own
// mouse press, and deleting that box would break the event and the drag that may follow. A null
// mark matches no box and so clears the selection.
void SignPdfScreen::select(const Mark& mark)
{
    _selection = mark;
    for (const QPointer<PlacedSignatureBox>& box : _boxes) {
        if (box) {
            box->rebuild(_pageArea ? QSizeF(_pageArea->size()) : QSizeF(), pageAspect(_page),
                         box->property("orvelMark").value<quintptr>() == quintptr(mark.get()));
        }
    }
    if (_allPagesChip) {
        _allPagesChip->setVisible(bool(_selection));
    }
}

void SignPdfScreen::removeMark(const Mark& mark)
{
    _busy.edited([&] {
        _placements.removeAll(mark);
        // The count is kept by address. Left behind, it would pass to a later mark that happens to
        // be allocated in the same place.
        _stampsBeside.erase(mark.get());
        _selection.reset();
    });
    refreshOpen();
}

bool SignPdfScreen::hasUnsavedWork() const
{
    // A finished save sets _result, so the marks no longer count as unsaved until that result is
    // cleared.
    return !_placements.isEmpty() && !_result;
}

QCoro::Task<bool> SignPdfScreen::confirmLeave()
{
    return confirmDiscardWork(this);
}

// Called at each step of a drag. It doesn't call refreshBoxes(), which would delete the very box
// that is reporting the change. The box has already moved itself.
void SignPdfScreen::marksEdited()
{
    _busy.edited();
    refreshResult();
}

QCoro::Task<void> SignPdfScreen::save()
{
    if (_busy.busy() || !_file || _placements.isEmpty()) {
        co_return;
    }
    SignPdfRequest request;
    request.input = *_file;
    request.passwords = _passwords;
    // Holding the drawings in the request keeps their temporary files on disk until the job lets
    // go of it, even if the screen closes during the save.
    request.heldImages = _drawn;
    for (const Mark& mark : std::as_const(_placements)) {
        // The aspect belongs to the mark's own page, not to the one on display.
        request.place(*mark, pageAspect(mark->page));
    }
    AppServices& services = AppScope::of(this);
    PdfService* pdf = services.pdf();
    SharedDocumentsService* shared = services.shared();
    std::function<JobTask<SignPdfResult>(JobContext)> start = [pdf, shared, request](JobContext job) {
        return runSignPdf(pdf, shared, request, std::move(job));
    };
    // The job never reaches the screen: the signed copy is shown once it is filed.
    QPointer<SignPdfScreen> self(this);
    std::function<void(SignPdfResult)> keep = [self](SignPdfResult made) {
        if (self) {
            self->_result = made.file;
            self->refreshResult();
        }
    };
    QCoro::Task<bool> running = _busy.runKeeping<SignPdfResult>(std::move(start), std::move(keep));
    co_await std::move(running);
}

void SignPdfScreen::rebuild()
{
    if (!_frame.buildNow()) {
        return;
    }
    const std::optional<QString> dismissed = _frame.takeDown(true);
    if (_openView) {
        _openView->hide();
        // Deleted later, because the call may come from a widget inside this view. Hiding it first
        // keeps the old view from showing beside the new one.
        _openView->deleteLater();
        _openView = nullptr;
        _boxes.clear();
    }
    if (_file && _inspection) {
        buildOpen();
        // buildOpen() only creates the widgets. The arrows' states, the page number, the boxes and
        // the save button are filled in here, and the image or spinner by refreshPage().
        refreshOpen();
        refreshPage();
        return;
    }
    AppServices& services = AppScope::of(this);
    const AppLocalizations& l10n = l10nOf(this);
    const AppTool tool = AppTool::byId(ToolId::signPdf);
    const bool waiting = _opening || _busy.busy();
    QPointer<SignPdfScreen> self(this);
    ToolScaffoldOptions o;
    o.title = tool.title(l10n);
    o.tool = tool;
    FileSlotOptions slot;
    slot.label = waiting ? l10n.signPdfOpening() : l10n.signPdfChoosePdfToSign();
    slot.icon = KitIcon::upload;
    slot.enabled = !waiting;
    slot.accepts = Accepts::pdf();
    slot.large = true;
    slot.onPick = [self] {
        QTimer::singleShot(0, self, [self] {
            if (self) {
                unawaited(self->pick(), QStringLiteral("SignPdfScreen.pick"));
            }
        });
    };
    slot.onRecent = [self](QStringList files) {
        // Several files may be handed over, but only the first is opened.
        if (files.isEmpty()) {
            return;
        }
        // open() rebuilds the screen straight away and takes down this slot, so it waits until the
        // slot's own callback has returned.
        QTimer::singleShot(0, self, [self, file = files.first()] {
            if (self) {
                unawaited(self->open(file), QStringLiteral("SignPdfScreen.open"));
            }
        });
    };
    auto* fileSlot = new FileSlot(slot, services.library());
    fileSlot->setObjectName(QStringLiteral("signPdfFileSlot"));
    fileSlot->setEnabled(!waiting);
    o.children << fileSlot;
    o.dismissedResult = dismissed;
    _button = nullptr;
    _frame.mount(std::move(o), {services.jobs(), services.pdf(), services.storage()});
}

QWidget* SignPdfScreen::buildSidePanel()
{
    const AppLocalizations& l10n = l10nOf(this);
    QPointer<SignPdfScreen> self(this);
    // Wraps a chip's action so that it runs after the click has been handled. Whether a job is
    // running is asked at that moment, not at the click. The text is kept as a bare pointer, so it
    // must be a literal or live as long as one.
    const auto later = [self](std::function<QCoro::Task<void>(SignPdfScreen*)> act, const char* what) {
        return [self, act, what] {
            QTimer::singleShot(0, self, [self, act, what] {
                if (self && !self->busy()) {
                    unawaited(act(self), QString::fromLatin1(what));
                }
            });
        };
    };
    auto* side = new QWidget;
    side->setObjectName(QStringLiteral("signPdfSide"));
    side->setFixedWidth(sidePanelWidth);
    auto* column = kit::column(side, {}, 0);
    auto* scroll = new QScrollArea(side);
    scroll->setObjectName(QStringLiteral("signPdfSideScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    auto* stack = kit::column(inner, {0, 16, 0, 16}, 16);
    stack->addWidget(new SignaturePanel(inner));
    // The chips line up with the panel's own 16-point margin.
    auto* chipsRoom = new QWidget(inner);
    auto* chipsMargin = kit::column(chipsRoom, {16, 0, 16, 0});
    auto* chips = new WrapRow(8, 8, chipsRoom);
    chipsMargin->addWidget(chips);
    chips->setObjectName(QStringLiteral("signPdfChips"));
    struct Chip {
        const char* name;
        QString text;
        std::optional<SignatureGlyph> glyph;
        std::function<QCoro::Task<void>(SignPdfScreen*)> act;
    };
    // Each name serves both as the button's object name and as the label of the task it starts.
    const QList<Chip> list{
        {"signPdfChipSignature", l10n.modelSigTypeSignature(), SignatureGlyph::edit,
         [](SignPdfScreen* s) { return s->add(SignatureAssetType::signature); }},
        {"signPdfChipInitials", l10n.modelSigTypeInitials(), SignatureGlyph::shortText,
         [](SignPdfScreen* s) { return s->add(SignatureAssetType::initials); }},
        {"signPdfChipInitialEvery", l10n.signPdfChipInitialEvery(), std::nullopt,
         [](SignPdfScreen* s) { return s->initialEveryPage(); }},
        {"signPdfChipAddName", l10n.signPdfChipAddName(), std::nullopt, [](SignPdfScreen* s) { return s->stampBeside(false); }},
        {"signPdfChipAddDate", l10n.signPdfChipAddDate(), std::nullopt, [](SignPdfScreen* s) { return s->stampBeside(true); }},
        {"signPdfChipDrawNew", l10n.signPdfChipDrawNew(), std::nullopt,
         [](SignPdfScreen* s) { return s->drawNew(SignatureAssetType::signature); }},
        {"signPdfChipVault", l10n.signPdfChipVault(), std::nullopt, [](SignPdfScreen* s) { return s->chooseSaved(); }},
        {"signPdfChipAllPages", l10n.signPdfChipAllPages(), std::nullopt, [](SignPdfScreen* s) { return s->copyToAllPages(); }},
    };
    for (const Chip& chip : list) {
        QPushButton* button = signPdfChip(QString::fromLatin1(chip.name), chip.text, chip.glyph, this);
        connect(button, &QPushButton::clicked, this, later(chip.act, chip.name));
        chips->addWidget(button);
        if (QLatin1String(chip.name) == QLatin1String("signPdfChipAllPages")) {
            // Remembered so that select() and refreshOpen() can show this chip only while a mark
            // is selected.
            _allPagesChip = button;
        }
    }
    stack->addWidget(chipsRoom);
    stack->addStretch(1);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);
    // Starts empty: refreshButton() puts the save button in and replaces it when its label or busy
    // state changes.
    _buttonHolder = new QWidget(side);
    _buttonHolder->setObjectName(QStringLiteral("signPdfActionBar"));
    kit::column(_buttonHolder, {12, 12, 12, 16});
    column->addWidget(_buttonHolder);
    return side;
}

void SignPdfScreen::buildOpen()
{
    const AppLocalizations& l10n = l10nOf(this);
    const OrvelColors& colors = kit::colorsFor(this);
    QPointer<SignPdfScreen> self(this);
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("signPdfOpen"));
    _openView = view;
    auto* column = kit::column(view, {}, 0);

    auto* folder = new RoundIconButton(KitIcon::folder, l10n.pdfRedactChooseAnother(), [self] {
        QTimer::singleShot(0, self, [self] {
            // Checked again when the delayed call runs, since a save or another opening may have
            // begun after the click.
            if (self && !self->busy() && !self->opening()) {
                unawaited(self->pick(), QStringLiteral("SignPdfScreen.pick"));
            }
        });
    });
    folder->setObjectName(QStringLiteral("signPdfChooseAnother"));
    _folderButton = nullptr;
    column->addWidget(signatureHeader(QStringLiteral("signPdf"), title(), {folder}, view));
    _titleLabel = nullptr;
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    column->addLayout(body, 1);

    auto* left = new QWidget(view);
    auto* leftColumn = kit::column(left, {16, 8, 16, 8}, 8);
    _resultHolder = new QWidget(left);
    _resultHolder->setObjectName(QStringLiteral("signPdfResult"));
    kit::column(_resultHolder, {});
    leftColumn->addWidget(_resultHolder);

    auto* page = new SignPdfPage;
    page->onBackground = [self] {
        if (self && self->_selection) {
            self->select(nullptr);
        }
    };
    page->onResized = [self] {
        if (self) {
            self->refreshBoxes();
        }
    };
    connect(page, &SignDropArea::dropped, this, [self, page](const SignDragItem& item, QPointF at) {
        // A page without a size would mean dividing by zero below.
        if (!self || page->width() <= 0 || page->height() <= 0) {
            return;
        }
        // Pixels become fractions, which stay right when the page is shown at another size: a drop
        // at 150, 400 on a page of 600 by 800 is 0.25, 0.5.
        const QPointF fraction(at.x() / page->width(), at.y() / page->height());
        unawaited(self->dropped(item, fraction), QStringLiteral("SignPdfScreen.dropped"));
    });
    _pageArea = page;
    auto* backdrop = new SignaturePageFrame(page, signPageMargin);
    backdrop->setAutoFillBackground(true);
    backdrop->setObjectName(QStringLiteral("signPdfBackdrop"));
    QPalette palette = backdrop->palette();
    palette.setColor(QPalette::Window, colors.well);
    backdrop->setPalette(palette);
    _backdrop = backdrop;
    leftColumn->addWidget(backdrop, 1);

    auto* pageBar = new QWidget(left);
    auto* bar = kit::row(pageBar, {});
    // The arrows point the way the pages turn in the reading direction.
    const PageTurnButtons turns =
        pageTurnButtons(this, QStringLiteral("signPdfPrevPage"), QStringLiteral("signPdfNextPage"), [self](int step) {
            if (self) {
                self->goTo(self->page() + step);
            }
        });
    _prev = turns.prev;
    _next = turns.next;
    auto* label = new PlainLabel(pageBar);
    label->setObjectName(QStringLiteral("signPdfPageLabel"));
    label->setAlignment(Qt::AlignCenter);
    _pageLabel = label;
    bar->addWidget(_prev);
    bar->addWidget(label, 1);
    bar->addWidget(_next);
    leftColumn->addWidget(pageBar);
    body->addWidget(left, 1);

    auto* line = new QFrame(view);
    line->setFixedWidth(2);
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, colors.hairline);
    line->setPalette(linePalette);
    body->addWidget(line);
    body->addWidget(buildSidePanel());
    layout()->addWidget(view);
    view->show();
}

void SignPdfScreen::refreshOpen()
{
    // Callers needn't know which view is up: without an open document there is nothing to refresh,
    // and the pointers used below may be empty.
    if (!_openView || !_inspection) {
        return;
    }
    const AppLocalizations& l10n = l10nOf(this);
    const bool busy = _busy.busy();
    if (auto* titleLabel = _openView->findChild<KitLabel*>(QStringLiteral("signPdfTitle"))) {
        titleLabel->setText(title());
    }
    if (auto* folder = _openView->findChild<QWidget*>(QStringLiteral("signPdfChooseAnother"))) {
        folder->setEnabled(!busy && !_opening);
    }
    _prev->setEnabled(_page > 0);
    _next->setEnabled(_page + 1 < _inspection->pageCount);
    _pageLabel->setText(l10n.pdfAnnotatePageOf(_page + 1, _inspection->pageCount));
    if (_allPagesChip) {
        _allPagesChip->setVisible(bool(_selection));
    }
    if (auto* backdrop = static_cast<SignaturePageFrame*>(_backdrop.data())) {
        // Pages may differ in shape, so the frame is told the aspect at each refresh, before the
        // boxes are measured against the page.
        backdrop->setAspect(pageAspect(_page));
    }
    // Needed even when the page keeps its size, since the marks, the selection or the page number
    // may have changed.
    refreshBoxes();
    refreshResult();
    refreshButton();
}

void SignPdfScreen::refreshButton()
{
    if (!_buttonHolder) {
        return;
    }
    const AppLocalizations& l10n = l10nOf(this);
    const int count = int(_placements.size());
    QPointer<SignPdfScreen> self(this);
    // Without marks the action stays empty, and the label tells the user to add one first.
    std::function<void()> action;
    if (count > 0) {
        action = [self] {
            QTimer::singleShot(0, self, [self] {
                if (self) {
                    unawaited(self->save(), QStringLiteral("SignPdfScreen.save"));
                }
            });
        };
    }
    const QString label = count > 0 ? l10n.signPdfSaveSigned(count) : l10n.signPdfAddToContinue();
    // A button of a holder that a rebuild replaced goes with it: only one in
    // the current holder is kept.
    if (_button && _button->parentWidget() == _buttonHolder.data()
        && _button->property("orvelLabel").toString() == label && _button->isBusy() == _busy.busy()) {
        return;
    }
    // Can be deleted at once, because a click only queues save() and the button's own handler is
    // over by the time that runs. Deleting null, as on the first build, does nothing.
    delete _button.data();
    _button = new PrimaryButton(label, action, KitIcon::arrowForward, _busy.busy());
    _button->setObjectName(QStringLiteral("signPdfSave"));
    _button->setProperty("orvelLabel", label);
    _buttonHolder->layout()->addWidget(_button);
}

void SignPdfScreen::refreshResult()
{
    if (!_resultHolder) {
        return;
    }
    auto* current = _resultHolder->findChild<ResultPanel*>();
    const QString shown = current ? current->property("orvelResult").toString() : QString();
    // The panel carries the path it was built for. The same path means it is up to date, so it
    // isn't replaced at each refresh.
    if (_result && shown == *_result) {
        return;
    }
    if (current) {
        current->hide();
        current->deleteLater();
    }
    if (_result) {
        DoneRequest request;
        request.outputs = {*_result};
        request.message = l10nOf(this).signPdfAlsoSaved();
        request.nextTools = false;
        auto* panel = new ResultPanel(request, _resultHolder);
        panel->setProperty("orvelResult", *_result);
        _resultHolder->layout()->addWidget(panel);
        panel->show();
    }
    // Hidden when empty, so it takes no room above the page.
    _resultHolder->setVisible(bool(_result));
}

void SignPdfScreen::refreshPage()
{
    auto* page = static_cast<SignPdfPage*>(_pageArea.data());
    if (!page) {
        return;
    }
    QImage image;
    if (_image) {
        image.loadFromData(*_image, "PNG");
    }
    // Set even when there is no image yet, so the previous page doesn't stay visible behind the
    // spinner.
    page->setImage(image);
    if (_pageState) {
        _pageState->hide();
        _pageState->deleteLater();
        _pageState = nullptr;
    }
    QWidget* state = nullptr;
    if (_renderFailed) {
        auto* holder = new QWidget(page);
        auto* v = new QVBoxLayout(holder);
        auto* retry = new QPushButton(kit::asWritten(l10nOf(this).smRetry()), holder);
        retry->setObjectName(QStringLiteral("signPdfRetry"));
        retry->setProperty("orvelButton", QStringLiteral("text"));
        QPointer<SignPdfScreen> self(this);
        connect(retry, &QPushButton::clicked, this, [self] {
            // render() takes down the holder of this button straight away, so it runs only after
            // the click has been handled.
            QTimer::singleShot(0, self, [self] {
                if (self) {
                    unawaited(self->render(), QStringLiteral("SignPdfScreen.render"));
                }
            });
        });
        v->addWidget(retry, 0, Qt::AlignCenter);
        state = holder;
    } else if (!_image) {
        auto* holder = new QWidget(page);
        // Lets presses through to the page, so a selection can be cleared while the image is
        // loading. The retry holder doesn't have this, as its button must be clickable.
        holder->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* v = new QVBoxLayout(holder);
        v->addWidget(new Spinner(28, 3, kit::colorsFor(this).accent, holder), 0, Qt::AlignCenter);
        state = holder;
    }
    if (state) {
        state->setObjectName(QStringLiteral("signPdfPageState"));
        state->setGeometry(page->rect());
        state->show();
        // Moved below the boxes, so the marks can still be seen and dragged while the page loads
        // or after it failed.
        state->lower();
        _pageState = state;
    }
}

void SignPdfScreen::refreshBoxes()
{
    auto* page = _pageArea.data();
    for (const QPointer<PlacedSignatureBox>& box : _boxes) {
        // Deleted at once, so this must not be called from inside a box's own event. That is why a
        // tap goes through select() and a removal is delayed.
        delete box.data();
    }
    _boxes.clear();
    if (!page || !_inspection) {
        return;
    }
    if (_pageState) {
        // The spinner or retry button isn't in a layout of the page, so it has to be resized along
        // with it.
        _pageState->setGeometry(page->rect());
    }
    const QSizeF size(page->size());
    const double aspect = pageAspect(_page);
    QPointer<SignPdfScreen> self(this);
    for (const Mark& mark : _placements) {
        if (mark->page != _page) {
            continue;
        }
        PlacedSignatureBox::Options options;
        // The box gets a bare pointer. The callbacks below hold the shared mark, so the placement
        // lives at least as long as the box that edits it.
        options.placement = mark.get();
        options.pageSize = size;
        options.pageAspect = aspect;
        options.selected = mark == _selection;
        options.onTap = [self, mark] {
            if (self) {
                self->select(mark);
            }
        };
        options.onChanged = [self] {
            if (self) {
                self->marksEdited();
            }
        };
        options.onRemove = [self, mark] {
            // Later: the box that asked is deleted by the removal.
            QTimer::singleShot(0, self, [self, mark] {
                if (self) {
                    self->removeMark(mark);
                }
            });
        };
        auto* box = new PlacedSignatureBox(std::move(options), page);
        // The address only identifies the mark: select() compares it to find the box that is to be
        // shown as selected.
        box->setProperty("orvelMark", QVariant::fromValue(quintptr(mark.get())));
        box->show();
        _boxes.append(box);
    }
}

} // namespace orvel
