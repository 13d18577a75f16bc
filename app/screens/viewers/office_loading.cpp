#include "screens/viewers/office_loading.h"

#include "core/formatters.h"
#include "screens/viewers/page_placeholder.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/language_change.h"
#include "ui/kit/pulse.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvel {

namespace {

QLabel* loadingLabel(const QString& text, const TextStyle& style, const QString& name)
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(kit::fontOf(style, text));
    return label;
}

} // namespace

OfficeLoading::OfficeLoading(QString file, bool slides, bool slow, std::function<void()> onLeave, QWidget* parent)
    : QWidget(parent)
    , _slow(slow)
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
    auto* centred = new QVBoxLayout(page);
    centred->addStretch(1);
    auto* column = new QWidget;
    column->setMaximumWidth(360);
    column->setMinimumWidth(200);
    auto* rows = kit::column(column, {0, 24, 0, 24}, 12);
    auto* placeholder = new PagePlaceholder(slides ? 16.0 / 9.0 : 0.72, 10, 360, QSizePolicy::Fixed);
    placeholder->setAccessibleName(QString());
    rows->addWidget(new Pulse(placeholder));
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
}

void OfficeLoading::setSlow(bool slow)
{
    _slow = slow;
    _hint->setVisible(slow);
}

QString OfficeLoading::hintText() const
{
    return _slow ? _hint->text() : QString();
}

} // namespace orvel
