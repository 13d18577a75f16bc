#include "screens/viewers/office_loading.h"

#include "core/formatters.h"
#include "screens/viewers/page_placeholder.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/language_change.h"
#include "ui/kit/look_change.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/pulse.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace orvel {

namespace {

constexpr int columnWidth = 360;
constexpr int columnMargin = 24;
constexpr int narrowestColumn = 200;
// The smallest placeholder height the fit keeps; below it the view scrolls.
constexpr int smallestPage = 72;

QLabel* loadingLabel(const QString& text, const TextStyle& style, const QString& name)
{
    auto* label = new PlainLabel(text);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(kit::fontOf(style, text));
    return label;
}

} // namespace

OfficeLoading::OfficeLoading(QString file, bool slides, bool slow, std::function<void()> onLeave, QWidget* parent)
    : QWidget(parent), _slow(slow), _aspect(slides ? 16.0 / 9.0 : 0.72)
{
    setObjectName(QStringLiteral("OfficeLoading"));
    setAccessibleName(catalogueOf(this)->uiLoading());
    const auto l10n = catalogueOf(this);
    auto* outer = kit::column(this, {});
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* centred = kit::column(page, {}, 0);
    centred->addStretch(1);
    auto* column = new QWidget;
    column->setFixedWidth(columnWidth);
    _column = column;
    auto* rows = kit::column(column, {0, columnMargin, 0, columnMargin}, 12);
    _rows = rows;
    auto* placeholder = new PagePlaceholder(_aspect, 10, columnWidth, QSizePolicy::Fixed);
    placeholder->setAccessibleName(QString());
    _placeholder = placeholder;
    _pulse = new Pulse(placeholder);
    rows->addWidget(_pulse, 0, Qt::AlignHCenter);
    const QFileInfo info(file);
    QLabel* name = loadingLabel(info.fileName(), kit::titleStyle(this), QStringLiteral("OfficeLoadingName"));
    name->setMaximumHeight(int(kit::textHeight(kit::titleStyle(this), 2)) + 4);
    rows->addWidget(name);
    if (info.exists()) {
        rows->addWidget(loadingLabel(formatBytes(info.size()), kit::smallStyle(this), QStringLiteral("OfficeLoadingSize")));
    }
    QLabel* preparing = loadingLabel(slides ? l10n->viewerOfficePreparingSlides() : l10n->viewerOfficePreparing(),
                                     kit::bodyStyle(this), QStringLiteral("OfficeLoadingText"));
    rows->addWidget(preparing);
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    rows->addWidget(bar);
    _hint = loadingLabel(l10n->viewerOfficeLargeHint(), kit::smallStyle(this), QStringLiteral("OfficeLoadingHint"));
    _hint->setVisible(_slow);
    rows->addWidget(_hint);
    auto* cancel = new QPushButton(kit::asWritten(l10n->uiCancel()));
    cancel->setObjectName(QStringLiteral("OfficeLoadingCancel"));
    cancel->setProperty("orvelButton", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, [onLeave] {
        if (onLeave) {
            onLeave();
        }
    });
    rows->addWidget(cancel, 0, Qt::AlignHCenter);
    whenLanguageChanges(this, [this, preparing, cancel, slides] {
        const auto strings = catalogueOf(this);
        setAccessibleName(strings->uiLoading());
        preparing->setText(slides ? strings->viewerOfficePreparingSlides() : strings->viewerOfficePreparing());
        _hint->setText(strings->viewerOfficeLargeHint());
        cancel->setText(kit::asWritten(strings->uiCancel()));
    });
    centred->addWidget(column, 0, Qt::AlignHCenter);
    centred->addStretch(1);
    scroll->setWidget(page);
    // A theme or a language measures the rows anew.
    whenLookChanges(this, [this] { fitPlaceholder(); });
}

void OfficeLoading::setSlow(bool slow)
{
    _slow = slow;
    _hint->setVisible(slow);
    fitPlaceholder();
}

void OfficeLoading::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitPlaceholder();
}

void OfficeLoading::fitPlaceholder()
{
    // The scroll area fills the view without a frame, so the view's own size
    // is its room. The column keeps one width, so its texts wrap as measured.
    const int width = std::clamp(this->width(), narrowestColumn, columnWidth);
    _column->setFixedWidth(width);
    // What the rows other than the placeholder take at that width, as the
    // column's own layout measures them (wrapped texts, spacing, margins).
    const int tallest = int(width / _aspect);
    _placeholder->setFixedSize(width, tallest);
    _pulse->setFixedSize(width, tallest);
    const int measured = _rows->totalHeightForWidth(width);
    const int others = (measured >= 0 ? measured : _rows->totalSizeHint().height()) - tallest;
    const int room = height() - others;
    const int pageHeight = std::clamp(room, std::min(smallestPage, tallest), tallest);
    const int pageWidth = std::min(width, int(pageHeight * _aspect));
    _placeholder->setFixedSize(pageWidth, int(pageWidth / _aspect));
    // The pulse holds the page at its size, so the column's layout never squeezes it.
    _pulse->setFixedSize(_placeholder->size());
    // The page's layout would measure the column's wrapped texts at its own
    // width, not the column's, and squeeze it; the column's height is fixed
    // at what it measured at its width.
    _column->setFixedHeight(others + _pulse->height());
}

QString OfficeLoading::hintText() const
{
    return _slow ? _hint->text() : QString();
}

} // namespace orvel
