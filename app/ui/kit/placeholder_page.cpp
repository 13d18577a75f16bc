/*
 * Builds a column of optional and fixed parts once, then fills in the texts through retranslate,
 * both at the end of construction and on each LanguageChange event. The options are kept for the
 * page's life because their functions are called again for every new catalogue. The optional label
 * and button pointers stay null when their option is unset, and later code tests them.
 */
#include "ui/kit/placeholder_page.h"

#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/mono_label.h"

#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

PlaceholderPage::PlaceholderPage(QString title, QWidget* parent)
    : PlaceholderPage(PlaceholderPageOptions{[title](const AppLocalizations&) { return title; }, {}, nullptr, {}},
                      parent)
{
}

PlaceholderPage::PlaceholderPage(PlaceholderPageOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options))
{
    setObjectName(QStringLiteral("PlaceholderPage"));
    auto* layout = kit::column(this, {28, 24, 28, 28}, 12);
    // Reads the member, not the parameter, which has been moved from.
    if (_options.onBack) {
        _back = new QPushButton;
        _back->setObjectName(QStringLiteral("placeholder-back"));
        _back->setProperty("orvelButton", QStringLiteral("text"));
        connect(_back, &QPushButton::clicked, this, [this] { _options.onBack(); });
        layout->addWidget(_back, 0, Qt::AlignLeading);
    }
    // Stretches of 1 above and 2 below set the content above the middle: of 300 spare pixels, 100
    // go above and 200 below.
    layout->addStretch(1);
    if (_options.badge != nullptr) {
        layout->addWidget(_options.badge, 0, Qt::AlignHCenter);
    }
    _title = new KitLabel(QString(), [](const QWidget* w) { return kit::titleStyle(w, true); }, 1,
                          Qt::AlignHCenter | Qt::AlignVCenter);
    layout->addWidget(_title);
    if (_options.subtitle) {
        _subtitle = new KitLabel(QString(), kit::smallStyle, 2, Qt::AlignHCenter | Qt::AlignVCenter);
        layout->addWidget(_subtitle);
    }
    // Kept beside the tag so that retranslate can compare source texts; it must be set before the
    // call below.
    _soonText = catalogueOf(this)->tourTagSoon();
    _soon = new MonoLabel(_soonText);
    layout->addWidget(_soon, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    retranslate();
}

QString PlaceholderPage::title() const
{
    return _title->text();
}

std::optional<QString> PlaceholderPage::subtitle() const
{
    // Gives nullopt only when no subtitle function was set; a function that returns nullopt shows
    // as an empty string.
    return _subtitle ? std::optional<QString>(_subtitle->text()) : std::nullopt;
}

void PlaceholderPage::retranslate()
{
    // Built before it is placed, the page reads the language on screen.
    const auto catalogue = catalogueOf(this);
    if (_back) {
        _back->setText(kit::asWritten(catalogue->uiBackTooltip()));
    }
    _title->setText(_options.title ? _options.title(*catalogue) : QString());
    if (_subtitle) {
        // The label exists only if the function was set, so the call cannot hit an empty
        // std::function.
        _subtitle->setText(_options.subtitle(*catalogue).value_or(QString()));
    }
    // A new tag rather than new text: the tag cases its text as it is made.
    if (const QString soon = catalogue->tourTagSoon(); soon != _soonText) {
        auto* tag = new MonoLabel(soon);
        // replaceWidget hands back the old layout item, which the caller must delete, and leaves
        // the old widget alive, hence the second delete.
        delete layout()->replaceWidget(_soon, tag);
        delete _soon;
        _soon = tag;
        _soonText = soon;
    }
}

void PlaceholderPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void PlaceholderPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kit::roles(this).background);
}

} // namespace orvel
