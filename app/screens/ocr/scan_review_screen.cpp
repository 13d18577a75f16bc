#include "screens/ocr/scan_review_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/pdf/images_to_pdf_screen.h"
#include "screens/pdf/kept_scroll.h"
#include "screens/pdf/labeled_field.h"
#include "services/image/image_ops.h"
#include "services/image/image_service.h"
#include "services/io/file_write.h"
#include "services/pdf/pdf_service.h"
#include "services/platform/usage_events.h"
#include "services/scan/scanner_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/done_request.h"
#include "ui/flow/result_panel.h"
#include "ui/kit/column_box.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/option_group.h"
#include "ui/kit/segment_track.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/navigation/workspace_scope.h"
#include "ui/scaffold/tool_scaffold.h"
#include "ui/theme/theme_scope.h"

#include <QImageReader>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// A card's picture, fitted whole into its box on rounded corners.
class ScanCardPicture : public QWidget {
public:
    explicit ScanCardPicture(QImage image, QWidget* parent = nullptr) : QWidget(parent), _image(std::move(image))
    {
        setFixedHeight(ScanReviewScreen::cardPictureHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        p.setClipPath(clip);
        p.fillRect(rect(), OrvelThemeContext::colors(this).surfaceMuted);
        if (_image.isNull()) {
            return;
        }
        const QSizeF shown = QSizeF(_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(),
                            shown.height());
        p.drawImage(target, _image);
    }

private:
    QImage _image;
};

} // namespace

ScanReviewScreen::ScanReviewScreen(QStringList files, QWidget* parent)
    : QWidget(parent), _busy(this, hooks()),
      _editor(
          this, &_busy, [this] { rebuild(); }, [](const AppLocalizations& l10n) { return l10n.pdfScanPageRemoved(); },
          true),
      _leave(
          this, [this] { return _busy.busy() || _importing; }, [this] { return !_saved && !pages().isEmpty(); },
          [](const AppLocalizations& l10n) {
              return LeaveGuard::Question{l10n.pdfScanDiscardTitle(), l10n.pdfScanDiscardMessage()};
          }),
      _frame(this)
{
    setObjectName(QStringLiteral("ScanReviewScreen"));
    _editor.append(files);
    connect(&_busy, &BusyState::busyChanged, this, [this](bool) { rebuild(); });
}

ScanReviewScreen::~ScanReviewScreen()
{
    // A running job may still read the pages' pictures: they are left to it.
    if (!_busy.busy()) {
        _editor.discardAll();
    }
    _frame.tearDown();
}

BusyState::Hooks ScanReviewScreen::hooks()
{
    BusyState::Hooks h;
    h.clearResult = [this] { _saved.reset(); };
    return h;
}

int ScanReviewScreen::pageCount() const
{
    return (int(pages().size()) + _perPage - 1) / _perPage;
}

void ScanReviewScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _leave.install();
    _frame.shown([this] { rebuild(); });
}

void ScanReviewScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    _frame.changed(event, [this] { rebuild(); });
}

void ScanReviewScreen::setPerPage(int perPage)
{
    if (_busy.busy() || (perPage != 1 && perPage != 2 && perPage != 4 && perPage != 6) || perPage == _perPage) {
        return;
    }
    _busy.edited([&] { _perPage = perPage; });
    rebuild();
}

QCoro::Task<void> ScanReviewScreen::addPages()
{
    if (_busy.busy() || _importing) {
        co_return;
    }
    QPointer<ScanReviewScreen> self(this);
    _importing = true;
    rebuild();
    QStringList files;
    std::exception_ptr failure;
    try {
        JobTask<QStringList> importing = AppScope::of(this).scanner()->importFiles();
        files = co_await std::move(importing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        for (const QString& file : files) {
            deleteQuietlyNow(file);
        }
        co_return;
    }
    self->_importing = false;
    if (!files.isEmpty()) {
        self->_editor.append(files);
    }
    self->rebuild();
    if (failure) {
        co_await showErrorDialog(QPointer<QWidget>(self.data()), failure);
    }
}

QCoro::Task<void> ScanReviewScreen::save()
{
    if (pages().isEmpty() || _importing || _busy.busy()) {
        co_return;
    }
    QString name = (_nameField ? _nameField->text() : _name).trimmed();
    if (name.isEmpty()) {
        name = l10nOf(this).pdfScanDefaultName(ImagesToPdfScreen::today());
    }
    QPointer<ScanReviewScreen> self(this);
    AppServices& services = AppScope::of(this);
    ImageService* images = services.images();
    PdfService* pdf = services.pdf();
    const QStringList files = _editor.files();
    const int perPage = _perPage;
    BusyState::Work work = [self, images, pdf, files, perPage, name] {
        return saveJob(self, images, pdf, files, perPage, name);
    };
    co_await _busy.runBusy(std::move(work));
}

JobTask<void> ScanReviewScreen::saveJob(QPointer<ScanReviewScreen> self, ImageService* images, PdfService* pdf,
                                        QStringList files, int perPage, QString name)
{
    JobTask<PagesPdf> writing = ImagePageEditor::writePdf(images, pdf, files, perPage, name, QStringLiteral("Scans"));
    const PagesPdf written = co_await std::move(writing);
    if (self) {
        unawaited(AppScope::of(self.data()).events()->log(QStringLiteral("scan_completed")), QStringLiteral("UsageEvents.log"));
        self->_busy.setState([&] { self->_saved = written.file; });
        self->rebuild();
        if (!written.leftOut.isEmpty()) {
            showSnack(QPointer<QWidget>(self.data()),
                      written.leftOut.join(QStringLiteral(", ")) + QStringLiteral(": ") + written.reason);
        }
    }
}

QImage ScanReviewScreen::picture(const QString& file)
{
    const auto found = _pictures.constFind(file);
    if (found != _pictures.cend()) {
        return *found;
    }
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    const int width = int(std::lround(std::min(cardPictureWidth, std::max(1, this->width())) * devicePixelRatioF()));
    if (size.isValid() && size.width() > width) {
        reader.setScaledSize(QSize(width, std::max(1, int(std::lround(double(size.height()) * width / size.width())))));
    }
    const QImage image = readerFitsPixelBudget(reader, file) ? reader.read() : QImage();
    // Only the pictures of the pages on the list are kept.
    QHash<QString, QImage> kept;
    for (const ImagePdfPage& page : pages()) {
        if (const auto it = _pictures.constFind(page.file); it != _pictures.cend()) {
            kept.insert(page.file, *it);
        }
    }
    kept.insert(file, image);
    _pictures = kept;
    return image;
}

QWidget* ScanReviewScreen::buildCard(int index)
{
    const AppLocalizations& l10n = l10nOf(this);
    QWidget* card = _editor.card(index, l10n.pdfRotatePageLabel(index + 1), QStringLiteral("scan"));
    // The picture goes under the card's title.
    if (auto* column = card->findChild<QVBoxLayout*>(QStringLiteral("scanCardColumn"))) {
        column->insertWidget(1, new ScanCardPicture(picture(pages()[index].file)));
        auto* handles = new QHBoxLayout;
        handles->addStretch();
        auto* up = new QToolButton;
        up->setText(QStringLiteral("↑"));
        up->setObjectName(QStringLiteral("scanMoveUp"));
        up->setToolTip(l10n.pdfScanReorder());
        up->setAccessibleName(l10n.pdfScanReorder());
        up->setEnabled(!_busy.busy() && index > 0);
        auto* down = new QToolButton;
        down->setText(QStringLiteral("↓"));
        down->setObjectName(QStringLiteral("scanMoveDown"));
        down->setToolTip(l10n.pdfScanReorder());
        down->setAccessibleName(l10n.pdfScanReorder());
        down->setEnabled(!_busy.busy() && index + 1 < pages().size());
        QPointer<ScanReviewScreen> self(this);
        for (auto [button, to] : {std::pair{up, index - 1}, std::pair{down, index + 1}}) {
            button->setMinimumSize(48, 48);
            connect(button, &QToolButton::clicked, this, [self, index, to = to] {
                QTimer::singleShot(0, self, [self, index, to] {
                    if (self) {
                        self->_editor.move(index, to);
                    }
                });
            });
            handles->addWidget(button);
        }
        column->insertLayout(1, handles);
    }
    card->setObjectName(QStringLiteral("scanCard%1").arg(index));
    return card;
}

void ScanReviewScreen::rebuild()
{
    if (!_frame.buildNow()) {
        return;
    }
    AppServices& services = AppScope::of(this);
    const AppLocalizations& l10n = l10nOf(this);
    const bool busy = _busy.busy();
    QPointer<ScanReviewScreen> self(this);
    if (_nameField) {
        _name = _nameField->text();
    }
    // A filter, a move or a turn rebuilds the cards: the list stays where the user had it.
    const KeptScroll scrolled = KeptScroll::take(_frame.scaffold());
    const std::optional<QString> dismissed = _frame.takeDown(true);
    if (_name.isEmpty() && !_nameField) {
        _name = l10n.pdfScanDefaultName(ImagesToPdfScreen::today());
    }
    const auto later = [self](std::function<void(ScanReviewScreen*)> act) {
        QTimer::singleShot(0, self, [self, act] {
            if (self) {
                act(self);
            }
        });
    };

    ToolScaffoldOptions o;
    o.title = l10n.pdfScanReview(int(pages().size()));
    o.tool = AppTool::byId(ToolId::scan);
    if (_saved) {
        DoneRequest request;
        request.outputs = {*_saved};
        request.message = l10n.pdfScanSavedIn();
        o.children << new ResultPanel(request);
    }

    auto* filterAll = new QPushButton(kit::asWritten(l10n.pdfScanFilterAll()));
    filterAll->setObjectName(QStringLiteral("scanFilterAll"));
    filterAll->setProperty("orvelButton", QStringLiteral("text"));
    filterAll->setEnabled(!busy && !pages().isEmpty());
    auto* menu = new QMenu(filterAll);
    const QList<std::pair<ScanFilter, QString>> filters{{ScanFilter::original, l10n.pdfScanFilterOriginal()},
                                                        {ScanFilter::document, l10n.pdfScanFilterDocument()},
                                                        {ScanFilter::grayscale, l10n.pdfScanFilterGrayscale()},
                                                        {ScanFilter::blackWhite, l10n.pdfScanFilterBw()}};
    for (const auto& [filter, label] : filters) {
        QAction* entry = menu->addAction(kit::asWritten(l10n.pdfScanAllPagesFilter(label, filter)));
        entry->setObjectName(QStringLiteral("scanAllPages_") + toString(filter));
        connect(entry, &QAction::triggered, this, [later, f = filter] {
            later([f](ScanReviewScreen* s) { unawaited(s->_editor.filterAll(f), QStringLiteral("ScanReviewScreen.filterAll")); });
        });
    }
    menu->addSeparator();
    QAction* resetAll = menu->addAction(kit::asWritten(l10n.pdfScanAllPagesReset()));
    resetAll->setObjectName(QStringLiteral("scanAllPagesReset"));
    connect(resetAll, &QAction::triggered, this, [later] {
        later([](ScanReviewScreen* s) {
            unawaited(s->_editor.filterAll(std::nullopt), QStringLiteral("ScanReviewScreen.filterAll"));
        });
    });
    filterAll->setMenu(menu);

    auto* name = new LabeledField(l10n.pdfScanPdfName(), _name, QStringLiteral(".pdf"));
    _nameField = name->field();
    _nameField->setObjectName(QStringLiteral("scanName"));
    connect(_nameField, &QLineEdit::textEdited, this, [this](const QString& text) { _name = text; });
    o.children << name;

    const SegmentTrack::Entries entries{{1, l10n.pdfImgPerPage(1)}, {2, l10n.pdfImgPerPage(2)},
                                        {4, l10n.pdfImgPerPage(4)}, {6, l10n.pdfImgPerPage(6)}};
    auto* layoutChoice = new ChoiceSegments(_perPage, entries, [later](QVariant value) {
        later([n = value.toInt()](ScanReviewScreen* s) { s->setPerPage(n); });
    });
    layoutChoice->setObjectName(QStringLiteral("scanPerPage"));
    auto* count = new KitLabel(l10n.pdfImgPageCount(pageCount()), kit::smallStyle);
    count->setObjectName(QStringLiteral("scanPageCount"));
    o.children << new OptionGroup(l10n.pdfImgLayoutTitle(), QString(), {layoutChoice, count});

    auto* more = new QPushButton(kit::asWritten(l10n.pdfScanImportMore()));
    more->setObjectName(QStringLiteral("scanImportMore"));
    more->setEnabled(!busy && !_importing);
    connect(more, &QPushButton::clicked, this, [later] {
        later([](ScanReviewScreen* s) { unawaited(s->addPages(), QStringLiteral("ScanReviewScreen.addPages")); });
    });
    // The cards, between the menu that filters them all and the import of
    // more, take the wide layout's pane.
    QList<QWidget*> list{filterAll};
    for (int i = 0; i < pages().size(); ++i) {
        list << buildCard(i);
    }
    list << more;
    o.previewIndex = int(o.children.size());
    o.children << columnBox(list, 12);

    std::function<void()> action;
    if (!pages().isEmpty() && !_importing) {
        action = [self] {
            if (self) {
                unawaited(self->save(), QStringLiteral("ScanReviewScreen.save"));
            }
        };
    }
    _button = new PrimaryButton(l10n.pdfScanSaveAsPdf(), action, KitIcon::pdf, busy);
    _button->setObjectName(QStringLiteral("scanSave"));
    o.primaryAction = _button;
    o.dismissedResult = dismissed;
    Route* route = Route::of(this);
    if (route && route->navigator()) {
        o.onBack = [self] {
            if (self) {
                if (Route* r = Route::of(self); r && r->navigator() && r->isCurrent()) {
                    unawaited(r->navigator()->maybePop(), QStringLiteral("ScanReviewScreen.back"));
                }
            }
        };
    }
    _frame.mount(new ToolScaffold(std::move(o), {services.jobs(), services.pdf(), services.storage()}, route));
    scrolled.restore(_frame.scaffold());
}

QCoro::Task<void> startScan(QPointer<QWidget> context)
{
    if (!context) {
        co_return;
    }
    QStringList files;
    try {
        JobTask<QStringList> importing = AppScope::of(context).scanner()->importFiles();
        files = co_await std::move(importing);
        if (files.isEmpty() || !context) {
            co_return;
        }
        Navigator* navigator = Navigator::of(context);
        if (!navigator) {
            co_return;
        }
        auto* route = new Route(QStringLiteral("scanReview"), new ScanReviewScreen(files));
        route->setArguments(QVariant::fromValue(WorkspaceHidden{}));
        QCoro::Task<QVariant> reviewing = navigator->pushAndWait(route);
        co_await std::move(reviewing);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (context) {
            QCoro::Task<void> telling = showErrorDialog(context, failure);
            // Awaited outside the handler below.
            unawaited(std::move(telling), QStringLiteral("startScan.error"));
        }
    }
}

} // namespace orvel
