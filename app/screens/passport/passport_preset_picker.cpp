/*
 * Lets the user pick a country preset from a searchable list in a sheet, or type a size of their
 * own. showPassportPresetPicker drives it: it opens the sheet, waits until it closes, and returns
 * the tapped preset. If the tapped row was the custom size entry, it opens a second dialog for
 * width and height and returns the preset made from those instead. Both widgets hand their choice
 * over through a shared optional that stays empty when the user backs out, so an empty result
 * means nothing was chosen.
 */
#include "screens/passport/passport_preset_picker.h"

#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/flow/flow_icons.h"
#include "ui/kit/ascii_digits_formatter.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/sheet_handle.h"
#include "ui/library/sheet.h"
#include "ui/theme/theme_scope.h"

#include <QAbstractButton>
#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace orvel {

namespace {

// One preset: its name over its summary, and a check mark when current. A
// plain button of its own, so the push buttons' padding leaves its two lines alone.
class PresetRow : public QAbstractButton {
public:
    // The two labels and the mark are child widgets that show the row's content; paintEvent adds
    // just the hover fill and the focus outline. The button's own text is set but not drawn.
    PresetRow(const QString& title, const QString& subtitle, bool current, QWidget* parent)
        : QAbstractButton(parent)
    {
        const OrvelTheme& theme = ThemeScope::of(parent);
        setObjectName(QStringLiteral("passportPresetRow"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setText(title);
        setAccessibleName(title + QStringLiteral(", ") + subtitle);
        setCheckable(true);
        setChecked(current); // read as selected
        _hover = withAlpha(theme.scheme.onSurface, 0.06);
        _focus = theme.scheme.primary;
        auto* row = kit::row(this, {12, 8, 12, 8}, 12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new PlainLabel(title, this);
        name->setObjectName(QStringLiteral("passportPresetTitle"));
        name->setFont(kit::fontOf(theme.text.bodyLarge, title));
        auto* summary = new PlainLabel(subtitle, this);
        summary->setObjectName(QStringLiteral("passportPresetSubtitle"));
        summary->setFont(kit::fontOf(theme.text.bodySmall, subtitle));
        summary->setStyleSheet(QStringLiteral("color: %1;").arg(theme.scheme.onSurfaceVariant.name()));
        for (QLabel* label : {name, summary}) {
            // The labels let the mouse through, so the whole row acts as one target for the button
            // beneath them.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(label);
        }
        row->addLayout(texts, 1);
        if (current) {
            auto* mark = new PlainLabel(this);
            mark->setObjectName(QStringLiteral("passportPresetCurrent"));
            mark->setPixmap(flowIcon(KitIcon::check, theme.scheme.primary, 20).pixmap(20, 20));
            mark->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(mark, 0, Qt::AlignVCenter);
        }
        // With a fixed height the row keeps its layout's size hint, and spare room in a short list
        // goes to the stretch below the rows.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    // A tap never unchecks the current row.
    void nextCheckState() override { }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown()) {
            p.setPen(Qt::NoPen);
            p.setBrush(_hover);
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 8, 8);
        }
        if (hasFocus()) {
            p.setPen(QPen(_focus, 1.5));
            p.setBrush(Qt::NoBrush);
            // The outline is centred on the rectangle's edge, so half of its 1.5 px lies outside.
            // The inset of 2.5 and 1.5 leaves 1.75 px free at the sides and 0.75 px at top and
            // bottom, so it isn't cut off.
            p.drawRoundedRect(QRectF(rect()).adjusted(2.5, 1.5, -2.5, -1.5), 8, 8);
        }
    }
    void enterEvent(QEnterEvent* event) override
    {
        // paintEvent reads underMouse(), so the row has to be repainted whenever the pointer comes
        // or goes.
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    static QColor withAlpha(QColor color, double alpha)
    {
        color.setAlphaF(float(alpha));
        return color;
    }

    QColor _hover;
    QColor _focus;
};

QString customFieldNumber(double mm)
{
    // The fields open with whole millimetres, so 50.8 is shown as 51; decimals typed by the user
    // are still accepted by customMillimetres.
    return QString::number(std::round(mm), 'f', 0);
}

std::optional<double> customMillimetres(const QString& typed)
{
    QString text = AsciiDigitsFormatter::normalize(typed.trimmed());
    text.replace(u',', u'.');
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !(value >= 15 && value <= 200)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

PassportPresetSheet::PassportPresetSheet(
    PassportPreset current, std::function<void(const PassportPreset&)> onChosen, QWidget* parent)
    : QWidget(parent)
    , _current(std::move(current))
    , _onChosen(std::move(onChosen))
{
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    const OrvelTheme& theme = ThemeScope::of(this);
    auto* layout = kit::column(this, {}, 8);
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("passport-preset-search"));
    _search->setPlaceholderText(l10n.imgPresetSearch());
    _search->setAccessibleName(l10n.imgPresetSearch());
    _search->setClearButtonEnabled(true);
    _search->addAction(flowIcon(KitIcon::search, theme.scheme.onSurfaceVariant), QLineEdit::LeadingPosition);
    layout->addWidget(_search);
    // Has no parent yet; setWidget below hands it to the scroll area, which then owns it.
    _list = new QWidget;
    _rows = kit::column(_list, {}, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("passportPresetList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(_list);
    layout->addWidget(scroll, 1);
    _noMatch = new PlainLabel(this);
    _noMatch->setObjectName(QStringLiteral("passportPresetNoMatch"));
    _noMatch->setAlignment(Qt::AlignCenter);
    _noMatch->setWordWrap(true);
    _noMatch->setFont(kit::fontOf(theme.text.bodyMedium));
    // The message and the list have the same stretch, and rebuild shows one of them at a time, so
    // whichever is visible fills the space under the search field.
    layout->addWidget(_noMatch, 1);
    connect(_search, &QLineEdit::textChanged, this, [this] { rebuild(); });
    // The first fill comes last because rebuild uses the search field, the rows' layout, the
    // message and the scroll area, found by name.
    rebuild();
}

void PassportPresetSheet::rebuild()
{
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    const QString query = _search->text();
    _shown.clear();
    for (const PassportPreset& preset : PassportPreset::builtIn()) {
        if (preset.matches(query, l10n)) {
            _shown << preset;
        }
    }
    // Empties the layout, including the stretch added at the end of the last run, whose item has
    // no widget, so the first delete does nothing for it. The rows are deleted at once, which
    // works because rebuild runs from the constructor and the search field, not from a row's own
    // click. Calling it from a row's handler would delete the button while it is still sending its
    // signal.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const PassportPreset& preset : std::as_const(_shown)) {
        const QString subtitle = preset.isCustomSizeEntry() ? l10n.imgPresetCustomHint() : preset.summary(l10n);
        auto* row = new PresetRow(preset.displayName(l10n), subtitle, preset == _current, _list);
        row->setProperty("presetName", preset.name);
        // The preset is captured by value, since _shown is cleared and refilled at the next
        // keystroke.
        connect(row, &QAbstractButton::clicked, this, [this, preset] {
            if (_onChosen) {
                _onChosen(preset);
            }
        });
        _rows->addWidget(row);
    }
    _rows->addStretch(1);
    const bool empty = _shown.isEmpty();
    _noMatch->setText(empty ? l10n.imgPresetNoMatch(query) : QString());
    _noMatch->setVisible(empty);
    // The scroll area is looked up by the object name given in the constructor, so the two strings
    // have to stay equal, or an empty list would keep its place beside the message.
    if (auto* scroll = findChild<QScrollArea*>(QStringLiteral("passportPresetList"))) {
        scroll->setVisible(!empty);
    }
}

PassportCustomSizeDialog::PassportCustomSizeDialog(const PassportPreset& current, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("orvelDialog")); // styled as the other dialog routes
    setProperty("orvelDialogKind", QStringLiteral("passportCustomSize"));
    setMinimumWidth(360);
    setMaximumWidth(480);
    setAutoFillBackground(true);
    // The theme and texts come from the parent where there is one, and from the dialog itself
    // otherwise.
    const auto catalogue = catalogueOf(parent ? parent : this);
    const AppLocalizations& l10n = *catalogue;
    const OrvelTheme& theme = ThemeScope::of(parent ? parent : this);
    auto* layout = kit::column(this, {24, 24, 24, 24}, 12);
    auto* heading = new PlainLabel(l10n.imgPresetCustomTitle(), this);
    heading->setObjectName(QStringLiteral("orvelDialogTitle"));
    heading->setFont(kit::fontOf(theme.text.headlineSmall, heading->text()));
    layout->addWidget(heading);

    // Adds a caption and a prefilled edit to the layout, in call order, and returns the edit. It
    // captures the constructor's locals by reference, so it must not be kept beyond it.
    auto field = [&](const QString& label, const QString& key, double mm) {
        auto* caption = new PlainLabel(label, this);
        caption->setFont(kit::fontOf(theme.text.bodySmall, label));
        auto* edit = new QLineEdit(customFieldNumber(mm), this);
        edit->setObjectName(key);
        edit->setAccessibleName(label);
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        caption->setBuddy(edit);
        layout->addWidget(caption);
        layout->addWidget(edit);
        return edit;
    };
    _width = field(l10n.imgPresetWidth(), QStringLiteral("passport-custom-width"), current.widthMm);
    _height = field(l10n.imgPresetHeight(), QStringLiteral("passport-custom-height"), current.heightMm);
    _error = new PlainLabel(this);
    _error->setObjectName(QStringLiteral("passportCustomError"));
    _error->setWordWrap(true);
    _error->setFont(kit::fontOf(theme.text.bodySmall));
    QPalette red = _error->palette();
    red.setColor(QPalette::WindowText, theme.scheme.error);
    _error->setPalette(red);
    _error->hide();
    layout->addWidget(_error);
    // The width field moves on to the height; the height submits.
    connect(_width, &QLineEdit::returnPressed, _height, [this] { _height->setFocus(Qt::TabFocusReason); });
    connect(_height, &QLineEdit::returnPressed, this, [this] { use(); });

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    auto* cancel = new QPushButton(kit::asWritten(l10n.imgCancel()), this);
    cancel->setObjectName(QStringLiteral("passport-custom-cancel"));
    cancel->setProperty("orvelButton", QStringLiteral("text"));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Return in a field would
    // also press one of them, and Cancel comes first. With this off on both buttons, Return does
    // just what the two fields' handlers say.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    auto* useButton = new QPushButton(kit::asWritten(l10n.imgPresetUse()), this);
    useButton->setObjectName(QStringLiteral("passport-custom-use"));
    useButton->setProperty("orvelButton", QStringLiteral("filled"));
    useButton->setAutoDefault(false);
    connect(useButton, &QPushButton::clicked, this, [this] { use(); });
    actions->addWidget(cancel);
    actions->addWidget(useButton);
    layout->addSpacing(8);
    layout->addLayout(actions);
}

QString PassportCustomSizeDialog::errorText() const
{
    // Asks isHidden rather than isVisible, so the message is also reported while the dialog itself
    // is not on screen.
    return _error->isHidden() ? QString() : _error->text();
}

// Both sides have to pass, or there is no preset: "35,5" and "45" give 35.5 x 45 mm, while "10"
// and "45" give nothing because 10 is below the range.
std::optional<PassportPreset> PassportCustomSizeDialog::customSizeOf(const QString& width, const QString& height)
{
    const std::optional<double> w = customMillimetres(width);
    const std::optional<double> h = customMillimetres(height);
    if (!w || !h) {
        return std::nullopt;
    }
    return PassportPreset::custom(*w, *h);
}

void PassportCustomSizeDialog::use()
{
    // Stored before accept(), because the handler on the dialog's finished signal reads chosen().
    // A failed attempt leaves it empty and the dialog open.
    _chosen = customSizeOf(_width->text(), _height->text());
    if (!_chosen) {
        const auto catalogue = catalogueOf(this);
        _error->setText(catalogue->imgPresetRange());
        // Grows the dialog at the first failure only; after that the message already has its room.
        if (_error->isHidden()) {
            // The message needs room the dialog was not sized for: grow it, centred as before.
            _error->show();
            // The message is shown first so that the size hint counts it. A dialog 300 px high
            // whose hint is now 330 grows to 330 and moves up by 15; one that is already high
            // enough stays as it is.
            const int grown = std::max(height(), sizeHint().height());
            setGeometry(x(), y() - (grown - height()) / 2, width(), grown);
        }
        return;
    }
    accept();
}

QCoro::Task<std::optional<PassportPreset>> showPassportPresetPicker(QPointer<QWidget> context, PassportPreset current)
{
    // The context is a QPointer because its widget can go away during the waits below; it is
    // checked again before the second dialog is built on it.
    if (!context) {
        co_return std::nullopt;
    }
    QDialog* sheet = makeSheet(context);
    sheet->setProperty("orvelSheetKind", QStringLiteral("passportPreset"));
    auto* handle = new SheetHandle(16);
    sheet->layout()->addWidget(handle);
    // Closing first, and only while the sheet is on top, makes a quick
    // second tap choose nothing.
    auto chosen = std::make_shared<std::optional<PassportPreset>>();
    // The callback holds its own reference to the shared optional, so the choice has a place to go
    // for as long as the list lives, independent of this coroutine's frame.
    auto* list = new PassportPresetSheet(
        current, [sheet, chosen](const PassportPreset& preset) { chooseIfCurrent(sheet, [&] { *chosen = preset; }); },
        context); // built in the window for its theme and catalogue, then moved into the sheet
    sheet->layout()->addWidget(list);
    // The sheet takes 80 % of the window's height whatever the list holds.
    if (QWidget* window = context->window()) {
        // A window 900 px high gives a sheet of 720; one of 360 would give 288 and gets the
        // minimum of 320 instead.
        const int height = std::max(320, int(window->height() * 0.8));
        const QMargins margins = sheet->layout()->contentsMargins();
        sheet->setMaximumHeight(height);
        // What is left of the sheet after its margins, the handle and the one gap between handle
        // and list. As a minimum it holds the sheet open at that height even when a search leaves
        // few rows.
        list->setMinimumHeight(
            height - margins.top() - margins.bottom() - handle->height() - sheet->layout()->spacing());
    }
    // A QCoro task starts running at once, up to its first wait, so it is kept here and awaited
    // further down. Awaiting it on this line would delay the focus call until the sheet had
    // closed.
    QCoro::Task<int> running = runSheet(context, sheet);
    // The sheet's route focuses the sheet as it opens: typing goes to the search from then on.
    list->searchField()->setFocus(Qt::OtherFocusReason);
    co_await running;
    // An ordinary preset, or no choice at all, is returned as it is; the custom size entry is a
    // mere placeholder and goes on to the dialog.
    if (!*chosen || !context || !(*chosen)->isCustomSizeEntry()) {
        co_return *chosen;
    }

    // Built in the window for its theme and catalogue; the overlay takes it over.
    auto* dialog = new PassportCustomSizeDialog(current, context);
    auto* overlay = new DialogOverlay(context->window(), dialog, true);
    auto result = std::make_shared<std::optional<PassportPreset>>();
    // Copies the size out as the dialog finishes, so the code after the wait doesn't touch the
    // dialog. Cancelling leaves the result empty, and the caller then gets nothing rather than the
    // placeholder entry.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, result](int code) {
        if (code == QDialog::Accepted) {
            *result = dialog->chosen();
        }
    });
    dialog->widthField()->setFocus(Qt::OtherFocusReason);
    // With the prefilled width selected, the first digit typed replaces it.
    dialog->widthField()->selectAll();
    auto closing = overlay->waitClosed();
    co_await std::move(closing);
    co_return *result;
}

} // namespace orvel
