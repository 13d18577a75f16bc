/*
 * Builds the controls for the selected block or the page settings and passes their edits to the
 * editor controller. The controller's changed signal runs sync(), which compares the current state
 * with the one the panel was built from and, if they differ, queues one rebuild(). Text fields and
 * sliders must survive their own edits, so they raise _typing around the controller call, which
 * makes sync() leave the panel standing, and then record the result as already built. Block
 * controls such as toggles, steppers and swatches go through editOf() and setField(), which start
 * from the controller's current block, and show their new state after the rebuild.
 */
#include "screens/create/create_properties.h"

#include "l10n/app_localizations.h"
#include "screens/create/create_chart_dialog.h"
#include "screens/create/create_kinds.h"
#include "screens/pdf/slider_values.h"
#include "services/create/chart_data.h"
#include "ui/catalogue_of.h"
#include "ui/flow/flow_icons.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/label_text.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/segment_track.h"
#include "ui/theme/theme_scope.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace orvel {

namespace {

void addSection(QVBoxLayout* v, const QString& title, QWidget* content)
{
    v->addWidget(createCaptionLabel(title));
    v->addSpacing(2);
    v->addWidget(content);
    v->addSpacing(12);
}

// Puts the widgets side by side at the leading edge; the closing stretch takes the spare width so
// they keep their own sizes. The returned row becomes their parent and deletes them with it.
QWidget* rowOf(QList<QWidget*> widgets, int spacing = 8)
{
    auto* row = new QWidget;
    auto* h = kit::row(row, {}, spacing);
    for (QWidget* w : widgets) {
        h->addWidget(w);
    }
    h->addStretch();
    return row;
}

// A small checkable button whose state is given at build time. It listens to clicked, which
// setChecked() does not emit, so building the panel reports no edit.
QToolButton* toggle(const QString& key, const QString& label, const QString& glyph, bool selected,
                    std::function<void()> onTap)
{
    auto* button = new QToolButton;
    button->setObjectName(key);
    button->setText(kit::asWritten(glyph));
    kit::setToolTipText(button, label);
    button->setAccessibleName(label);
    button->setCheckable(true);
    button->setChecked(selected);
    button->setFixedSize(36, 36);
    QObject::connect(button, &QToolButton::clicked, button, [onTap = std::move(onTap)] { onTap(); });
    return button;
}

// The buttons report a new absolute value, worked out from the one given at build time, and count
// on the panel being built again with the result. With value 8 and min 8 the minus is disabled and
// the plus reports 9. As the buttons are disabled at the limits, a value that starts within min
// and max cannot be stepped outside them.
QWidget* stepper(const QString& prefix, int value, int min, int max, std::function<void(int)> onChanged)
{
    auto* less = new QToolButton;
    less->setObjectName(prefix + QStringLiteral("-less"));
    less->setText(QStringLiteral("−"));
    less->setEnabled(value > min);
    auto* shown = new PlainLabel(QString::number(value));
    shown->setObjectName(prefix + QStringLiteral("-value"));
    shown->setAlignment(Qt::AlignCenter);
    shown->setFixedWidth(40);
    auto* more = new QToolButton;
    more->setObjectName(prefix + QStringLiteral("-more"));
    more->setText(QStringLiteral("+"));
    more->setEnabled(value < max);
    QObject::connect(less, &QToolButton::clicked, less, [onChanged, value] { onChanged(value - 1); });
    QObject::connect(more, &QToolButton::clicked, more, [onChanged, value] { onChanged(value + 1); });
    return rowOf({less, shown, more}, 4);
}

QWidget* alignRow(const AppLocalizations& l10n, CreateAlign current, std::function<void(CreateAlign)> onChanged)
{
    QList<QWidget*> toggles;
    const std::tuple<CreateAlign, QString, QString> entries[] = {
        {CreateAlign::left, l10n.createAlignLeft(), QStringLiteral("⇤")},
        {CreateAlign::center, l10n.createAlignCenter(), QStringLiteral("↔")},
        {CreateAlign::right, l10n.createAlignRight(), QStringLiteral("⇥")}};
    // The toggle whose alignment equals the current one is shown pressed. The tap reports the
    // alignment itself, not the button's pressed state, so the callback can store it directly.
    for (const auto& [align, label, glyph] : entries) {
        toggles.append(toggle(QStringLiteral("create-align-") + toString(align), label, glyph, align == current,
                              [onChanged, align = align] { onChanged(align); }));
    }
    return rowOf(toggles);
}

// A round swatch; the chosen one has a thick accent ring.
class CreateSwatch : public QAbstractButton {
public:
    CreateSwatch(QRgb color, bool chosen, QColor ring, QColor outline)
        : _color(color), _chosen(chosen), _ring(ring), _outline(outline)
    {
        setFixedSize(28, 28);
        setCheckable(true);
        setChecked(chosen);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The ring follows _chosen from build time, not the button's checked state, so it moves
        // when the panel is built again. Half of the 3 px pen lies outside the ellipse, and the 2
        // px inset leaves room for it.
        painter.setBrush(QColor::fromRgba(_color));
        painter.setPen(QPen(_chosen ? _ring : _outline, _chosen ? 3 : 1.5));
        painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }

private:
    QRgb _color;
    bool _chosen;
    QColor _ring;
    QColor _outline;
};

// The row has no parent yet, so the context widget supplies theme and language. A current colour
// that is not among the six leaves all swatches without a ring. The number in the accessible name
// tells the swatches apart for a screen reader.
QWidget* colorRow(const QWidget* context, QRgb current, std::function<void(QRgb)> onChanged)
{
    const OrvelColors& colors = OrvelThemeContext::colors(context);
    QList<QWidget*> swatches;
    for (int i = 0; i < 6; ++i) {
        const QRgb color = createTextColors[i];
        auto* swatch = new CreateSwatch(color, color == current, colors.accent, colors.stroke);
        swatch->setObjectName(QStringLiteral("create-color-%1").arg(i));
        swatch->setAccessibleName(l10nOf(context).createColor() + QStringLiteral(" %1").arg(i + 1));
        QObject::connect(swatch, &QAbstractButton::clicked, swatch, [onChanged, color] { onChanged(color); });
        swatches.append(swatch);
    }
    return rowOf(swatches);
}

// The label shows the value rounded, while the callback gets the slider's own value, so a caller
// that wants whole numbers must round it. percent adds just the sign: the caller scales the value,
// passing a fraction of 0.5 as 50 and dividing by 100 on the way back.
QWidget* slider(const QString& label, double value, double min, double max, std::function<void(double)> onChanged,
                bool percent)
{
    auto* s =
        new LabeledSlider(label, value, min, max, sliderValues::continuous, std::move(onChanged), [percent](double v) {
            return std::optional<QString>(QString::number(std::lround(v))
                                          + (percent ? QStringLiteral("%") : QString()));
        });
    return s;
}

QCheckBox* switchRow(const QString& key, const QString& label, bool on, std::function<void(bool)> onChanged)
{
    auto* box = new QCheckBox(kit::asWritten(label));
    box->setObjectName(key);
    // Set before the connection is made: setChecked() emits toggled, and building the panel would
    // otherwise report an edit.
    box->setChecked(on);
    QObject::connect(box, &QCheckBox::toggled, box, [onChanged = std::move(onChanged)](bool v) { onChanged(v); });
    return box;
}

QString roundedText(std::optional<double> value)
{
    // std::lround has no useful result for infinity or NaN, so these give an empty text, as does a
    // missing value. 12.6 becomes "13".
    return value && std::isfinite(*value) ? QString::number(std::lround(*value)) : QString();
}

// A number in points: applied on Enter or when the field loses focus, only
// when its rounded value changed; anything that is no number goes back.
QWidget* numberField(const QString& suffix, const QString& label, std::optional<double> value,
                     std::function<void(double)> onChanged)
{
    auto* box = new QWidget;
    auto* v = kit::column(box, {}, 2);
    v->addWidget(new PlainLabel(label));
    auto* field = new QLineEdit(roundedText(value));
    field->setObjectName(QStringLiteral("create-frame-") + suffix);
    field->setFixedWidth(84);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The text as built is both what bad input goes back to and what a new entry is compared with.
    const QString shown = field->text();
    QObject::connect(field, &QLineEdit::editingFinished, field, [field, shown, onChanged] {
        bool ok = false;
        const double parsed = field->text().trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(parsed)) {
            field->setText(shown);
            return;
        }
        // Rounded against rounded keeps a hidden fraction alive: a value of 72.4 shows as 72, and
        // leaving the field untouched reads 72, equals the text shown and changes nothing, instead
        // of moving the block to 72. Typing 73 is passed on.
        if (QString::number(std::lround(parsed)) != shown) {
            onChanged(parsed);
        }
    });
    v->addWidget(field);
    return box;
}

// The block id as the controller holds it now, with apply run on its
// content; none when it is no longer the selected block of kind Kind. Edits
// start from here, never from the block the panel was built from, which
// lacks what was typed into the panel since.
template <typename Kind, typename Apply>
std::optional<CreateBlock> editedNow(const CreateEditorController* controller, const QString& id, Apply apply)
{
    const auto current = controller ? controller->selected() : std::nullopt;
    if (!current || current->id != id || !current->is<Kind>()) {
        return std::nullopt;
    }
    // A copy is changed and wrapped in a new block. The controller's own block stays as it is
    // until the caller hands over the result.
    Kind content = *current->as<Kind>();
    apply(content);
    return current->withContent(std::move(content));
}

template <typename Kind>
using CreateEdit = std::function<void(const std::function<void(Kind&)>&)>;

// Hands each edit of the block id to the controller as one edit step.
template <typename Kind>
CreateEdit<Kind> editOf(QPointer<CreateEditorController> controller, QString id)
{
    // The returned function holds a guarded controller pointer and an id, not a block, so it can
    // be called late: with the controller gone, or another block selected, it does nothing.
    return [controller, id](const std::function<void(Kind&)>& apply) {
        if (const auto edited = editedNow<Kind>(controller.data(), id, apply)) {
            controller->replace(*edited);
        }
    };
}

// The callback of a control that sets one field of the block: the field set
// to what the control gives (through convert).
template <typename Kind, typename Field, typename Convert>
auto setField(CreateEdit<Kind> edit, Field Kind::*field, Convert convert)
{
    // Made for callbacks of different argument types. The value is converted before the edit
    // starts: a level control gives a QVariant holding 2, convert makes it the int 2, and the edit
    // writes that into content.level. The stepper's int becomes the type of the field in the same
    // way.
    return [edit, field, convert](const auto& value) {
        const Field converted = Field(convert(value));
        edit([field, converted](Kind& content) { content.*field = converted; });
    };
}

template <typename Kind, typename Field>
auto setField(CreateEdit<Kind> edit, Field Kind::*field)
{
    // For controls that already give a value the field can be made from; the conversion passes it
    // through.
    return setField(std::move(edit), field, [](const auto& value) { return value; });
}

} // namespace

// The controller must not be null here, as its tab is read at once. A tab click goes to the
// controller, and the panel follows when changed arrives, so a tab switched from elsewhere takes
// the same path. The closing sync() queues the first build.
CreateProperties::CreateProperties(CreateEditorController* controller, QWidget* parent)
    : QWidget(parent), _controller(controller)
{
    setObjectName(QStringLiteral("create-properties"));
    const AppLocalizations& l10n = l10nOf(this);
    auto* v = kit::column(this, {12, 12, 12, 0}, 8);
    _tabs = new ChoiceSegments(QVariant::fromValue(int(controller->tab())),
                               {{int(CreatePropsTab::block), l10n.createTabBlock()},
                                {int(CreatePropsTab::page), l10n.createTabPage()}},
                               [this](QVariant value) {
                                   if (_controller) {
                                       _controller->showTab(CreatePropsTab(value.toInt()));
                                   }
                               });
    _tabs->setObjectName(QStringLiteral("create-props-tabs"));
    v->addWidget(_tabs);
    _scroll = new QScrollArea;
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->addWidget(_scroll, 1);
    connect(controller, &CreateEditorController::changed, this, [this] { sync(); });
    sync();
}

// For edits from text fields. _typing holds just for the call, so it covers a changed signal sent
// from within it. Recording the block afterwards matters as much: the next sync() would otherwise
// find a difference and rebuild the panel, taking focus and cursor from the field.
void CreateProperties::typed(const CreateBlock& block)
{
    if (!_controller) {
        return;
    }
    _typing = true;
    _controller->replace(block, true);
    _typing = false;
    _builtBlock = _controller->selected();
}

template <typename Kind>
void CreateProperties::slid(const QString& id, const QString& control, const std::function<void(Kind&)>& apply)
{
    // Starts from the current block, so text typed since the panel was built is kept. Nothing
    // happens if another block has been selected meanwhile.
    const auto edited = editedNow<Kind>(_controller.data(), id, apply);
    if (!edited) {
        return;
    }
    // The slider shows its value itself; building the panel again would take
    // it from under the pointer in the middle of a drag.
    _typing = true;
    _controller->adjust(*edited, control);
    _typing = false;
    // Without this the next changed signal would see the slid value as new and replace the slider
    // after all.
    _builtBlock = _controller->selected();
}

void CreateProperties::sync()
{
    if (!_controller || _controller->disposed()) {
        return;
    }
    // Done even while typing, since selecting a tab leaves the content below it alone.
    _tabs->setSelected(int(_controller->tab()));
    if (_typing) {
        return;
    }
    const CreatePropsTab tab = _controller->tab();
    // Just the data of the tab in view is compared: on the page tab the block counts as none, on
    // the block tab the settings do. Selecting another block while the page tab is open therefore
    // does not rebuild the page controls.
    const auto selected = tab == CreatePropsTab::block ? _controller->selected() : std::nullopt;
    const auto settings = tab == CreatePropsTab::page ? std::optional(_controller->document().settings) : std::nullopt;
    if (_built && tab == _builtTab && selected == _builtBlock && settings == _builtSettings) {
        return;
    }
    // The new state is recorded now, though the build comes later, because rebuild() reads it from
    // these members. If more changes arrive before the timer fires, they update the members and
    // the one queued build uses the latest.
    _builtTab = tab;
    _builtBlock = selected;
    _builtSettings = settings;
    _built = true;
    // After the event that changed it: the control that reported the change
    // is part of what goes.
    if (!_rebuildQueued) {
        _rebuildQueued = true;
        QTimer::singleShot(0, this, [this] {
            _rebuildQueued = false;
            rebuild();
        });
    }
}

void CreateProperties::rebuild()
{
    const int scrolled = _scroll->verticalScrollBar()->value();
    // Compares the block of the content on screen with the one about to be built, to decide
    // whether the scroll position still makes sense. Content without a block id matches a build
    // without a block, so the page settings keep their position as well.
    const bool sameBlock = _content && _content->property("blockId").toString() ==
                                           (_builtBlock ? _builtBlock->id : QString());
    auto* content = new QWidget;
    auto* v = kit::column(content, {0, 4, 4, 16}, 6);
    if (_builtTab == CreatePropsTab::page) {
        buildPage(v);
    } else if (!_builtBlock) {
        auto* hint = new PlainLabel(l10nOf(this).createNothingSelected());
        hint->setObjectName(QStringLiteral("create-nothing-selected"));
        hint->setWordWrap(true);
        v->addWidget(hint);
    } else {
        content->setProperty("blockId", _builtBlock->id);
        buildBlock(v, *_builtBlock);
    }
    v->addStretch();
    // QScrollArea::setWidget() deletes the widget it replaces on the spot. Taking the old content
    // out first lets its deletion wait for the event loop.
    if (QWidget* old = _scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    _scroll->setWidget(content);
    _content = content;
    if (sameBlock) {
        _scroll->verticalScrollBar()->setValue(scrolled);
    }
}

// Builds the parts common to all kinds first, the header and, for a block with a frame, its
// position fields, then the controls of the one kind that matches. A kind without a branch below,
// such as DividerBlock, gets just the common parts.
void CreateProperties::buildBlock(QVBoxLayout* v, const CreateBlock& block)
{
    const AppLocalizations& l10n = l10nOf(this);
    const OrvelColors& colors = OrvelThemeContext::colors(this);
    // Handlers capture the guarded controller and the id, not the block: the reference points into
    // _builtBlock, which typed() and slid() overwrite while these controls are still in use.
    QPointer<CreateEditorController> controller = _controller;
    const QString id = block.id;
    const CreateBlockKind kind = createKindOf(block);

    // Header: kind, move up and down, delete.
    auto* icon = new PlainLabel;
    icon->setPixmap(createKindIcon(kind, colors.ink, 20).pixmap(20, 20));
    auto* title = new PlainLabel(createKindLabel(l10n, kind));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    const auto iconButton = [](const QString& key, const QString& tip, QIcon glyph, bool enabled,
                               std::function<void()> onTap) {
        auto* button = new QToolButton;
        button->setObjectName(key);
        kit::setToolTipText(button, tip);
        button->setAccessibleName(tip);
        button->setIcon(glyph);
        button->setEnabled(enabled);
        QObject::connect(button, &QToolButton::clicked, button, [onTap = std::move(onTap)] { onTap(); });
        return button;
    };
    auto* up = iconButton(QStringLiteral("create-move-up"), l10n.createMoveUp(), flowIcon(KitIcon::chevronBack, colors.ink),
                          _controller->canMove(id, -1), [controller, id] { if (controller) controller->move(id, -1); });
    auto* down = iconButton(QStringLiteral("create-move-down"), l10n.createMoveDown(),
                            flowIcon(KitIcon::chevronForward, colors.ink), _controller->canMove(id, 1),
                            [controller, id] { if (controller) controller->move(id, 1); });
    auto* remove = iconButton(QStringLiteral("create-delete"), l10n.createDeleteBlock(), flowIcon(KitIcon::trash, colors.danger),
                              true, [controller, id] { if (controller) controller->remove(id); });
    auto* header = new QWidget;
    auto* hh = kit::row(header, {});
    hh->addWidget(icon);
    hh->addWidget(title, 1);
    hh->addWidget(up);
    hh->addWidget(down);
    hh->addWidget(remove);
    v->addWidget(header);
    v->addSpacing(8);

    if (block.frame) {
        buildFrame(v, block);
    }
    // Shared by heading and text; apply puts the new text into the right kind of block. The field
    // is at least minLines high and stops growing at twelve lines: with a line spacing of 16 and
    // three lines that is 64 to 208 px. l10n is used while building, not in the handler, so
    // holding it by reference is enough.
    const auto contentField = [this, &l10n, v, id](const QString& text, int minLines, auto apply) {
        auto* field = new QPlainTextEdit(text);
        field->setObjectName(QStringLiteral("create-content"));
        field->setMinimumHeight(field->fontMetrics().lineSpacing() * minLines + 16);
        field->setMaximumHeight(field->fontMetrics().lineSpacing() * 12 + 16);
        // Connected after the text was set, so building the field reports no edit.
        connect(field, &QPlainTextEdit::textChanged, this, [this, field, id, apply] {
            const auto current = _controller ? _controller->selected() : std::nullopt;
            if (current && current->id == id) {
                // Works on the block as it is now, which keeps a style changed since the build,
                // and passes on at most the first 50000 characters.
                typed(apply(*current, field->toPlainText().left(50000)));
            }
        });
        addSection(v, l10n.createContent(), field);
    };

    if (const auto* heading = block.as<HeadingBlock>()) {
        contentField(heading->text, 1, [](const CreateBlock& b, const QString& text) {
            HeadingBlock h = *b.as<HeadingBlock>();
            h.text = text;
            return b.withContent(h);
        });
        const HeadingBlock h = *heading;
        const auto edit = editOf<HeadingBlock>(controller, id);
        // ChoiceSegments reports a QVariant, so the level needs a conversion; alignment and colour
        // arrive in the field's own type and do not.
        addSection(
            v, l10n.createBlockHeading(),
            new ChoiceSegments(h.level, {{1, l10n.createLevel1()}, {2, l10n.createLevel2()}},
                               setField(edit, &HeadingBlock::level, [](QVariant level) { return level.toInt(); })));
        addSection(v, l10n.createAlignment(), alignRow(l10n, h.align, setField(edit, &HeadingBlock::align)));
        addSection(v, l10n.createColor(), colorRow(this, h.color, setField(edit, &HeadingBlock::color)));
    } else if (const auto* text = block.as<TextBlock>()) {
        contentField(text->text, 3, [](const CreateBlock& b, const QString& value) {
            TextBlock t = *b.as<TextBlock>();
            t.text = value;
            return b.withContent(t);
        });
        const TextBlock t = *text;
        const auto edit = editOf<TextBlock>(controller, id);
        // Turns an edit into the callback without arguments that toggle() wants. The edits below
        // flip the value found in the current block and do not look at the button.
        const auto with = [edit](std::function<void(TextBlock&)> apply) { return [edit, apply] { edit(apply); }; };
        addSection(v, l10n.createBlockText(),
                   rowOf({toggle(QStringLiteral("create-bold"), l10n.createBold(), QStringLiteral("B"), t.bold,
                                 with([](TextBlock& c) { c.bold = !c.bold; })),
                          toggle(QStringLiteral("create-italic"), l10n.createItalic(), QStringLiteral("I"), t.italic,
                                 with([](TextBlock& c) { c.italic = !c.italic; })),
                          toggle(QStringLiteral("create-underline"), l10n.createUnderline(), QStringLiteral("U"),
                                 t.underline, with([](TextBlock& c) { c.underline = !c.underline; })),
                          toggle(QStringLiteral("create-bullets"), l10n.createListBullets(), QStringLiteral("•"),
                                 t.list == CreateListStyle::bullet, with([](TextBlock& c) {
                                     // Bullets and numbers share one field, so choosing one drops
                                     // the other. On a bulleted text, tapping numbers gives
                                     // numbered, and tapping numbers again gives none.
                                     c.list = c.list == CreateListStyle::bullet ? CreateListStyle::none : CreateListStyle::bullet;
                                 })),
                          toggle(QStringLiteral("create-numbers"), l10n.createListNumbers(), QStringLiteral("1."),
                                 t.list == CreateListStyle::numbered, with([](TextBlock& c) {
                                     c.list = c.list == CreateListStyle::numbered ? CreateListStyle::none
                                                                                  : CreateListStyle::numbered;
                                 }))},
                         4));
        addSection(v, l10n.createAlignment(), alignRow(l10n, t.align, setField(edit, &TextBlock::align)));
        // The stepper works in whole sizes: a font size of 11.5 shows as 12, and plus then sets
        // 13.
        addSection(v, l10n.createFontSize(),
                   stepper(QStringLiteral("create-size"), int(std::lround(t.fontSize)), 8, 72,
                           setField(edit, &TextBlock::fontSize)));
        addSection(v, l10n.createColor(), colorRow(this, t.color, setField(edit, &TextBlock::color)));
    } else if (const auto* photo = block.as<PhotoBlock>()) {
        const PhotoBlock p = *photo;
        const auto edit = editOf<PhotoBlock>(controller, id);
        auto* choose = new QPushButton(kit::asWritten(p.image ? l10n.createPhotoReplace() : l10n.createPhotoChoose()));
        choose->setObjectName(QStringLiteral("create-choose-photo"));
        // Choosing runs as a coroutine of the controller and is tied to it, not to this button,
        // which may be replaced before the choice is made.
        connect(choose, &QPushButton::clicked, this, [controller, id] {
            if (controller) {
                QCoro::connect(controller->choosePhoto(id), controller.data(), [] {});
            }
        });
        addSection(v, l10n.createBlockPhoto(), rowOf({choose}));
        // The width is stored as a fraction and shown in percent: 0.5 stands at 50, and the lower
        // end of 10 stores 0.1.
        v->addWidget(slider(
            l10n.createWidth(), p.widthFraction * 100, 10, 100,
            [this, id](double value) {
                slid<PhotoBlock>(id, QStringLiteral("width"),
                                 [value](PhotoBlock& c) { c.widthFraction = value / 100; });
            },
            true));
        v->addSpacing(12);
        addSection(v, l10n.createAlignment(), alignRow(l10n, p.align, setField(edit, &PhotoBlock::align)));
        auto* caption = new QLineEdit(p.caption);
        caption->setObjectName(QStringLiteral("create-caption"));
        // textEdited reports what the user types, not text set by code. The caption goes into a
        // copy of the current photo, so a photo replaced since the build is not put back.
        connect(caption, &QLineEdit::textEdited, this, [this, id](const QString& value) {
            const auto current = _controller ? _controller->selected() : std::nullopt;
            if (current && current->id == id && current->is<PhotoBlock>()) {
                PhotoBlock c = *current->as<PhotoBlock>();
                c.caption = value;
                typed(current->withContent(c));
            }
        });
        addSection(v, l10n.createCaption(), caption);
    } else if (const auto* table = block.as<TableBlock>()) {
        const TableBlock t = *table;
        const auto edit = editOf<TableBlock>(controller, id);
        const int rows = int(t.cells.size());
        const int columns = t.columns();
        // The cells as they are now: typing since the build stays.
        addSection(v, l10n.createRows(),
                   stepper(QStringLiteral("create-rows"), rows, 1, TableBlock::maxRows,
                           [edit](int n) { edit([n](TableBlock& c) { c = c.resized(n, c.columns()); }); }));
        addSection(v, l10n.createColumns(),
                   stepper(QStringLiteral("create-columns"), columns, 1, TableBlock::maxColumns,
                           [edit](int n) { edit([n](TableBlock& c) { c = c.resized(int(c.cells.size()), n); }); }));
        v->addWidget(switchRow(QStringLiteral("create-header-row"), l10n.createHeaderRow(), t.headerRow,
                               setField(edit, &TableBlock::headerRow)));
        auto* grid = new QWidget;
        auto* g = new QGridLayout(grid);
        g->setContentsMargins(0, 0, 0, 0);
        g->setSpacing(2);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                auto* cell = new QLineEdit(t.cells[r].value(c));
                // The name holds the table's size as well as the cell's place, both counted at
                // build time: in a table of 3 rows and 2 columns the first cell of the second row
                // is create-cell-3x2-1-0. After a resize the cells have new names.
                cell->setObjectName(QStringLiteral("create-cell-%1x%2-%3-%4").arg(rows).arg(columns).arg(r).arg(c));
                cell->setFixedWidth(92);
                connect(cell, &QLineEdit::textEdited, this, [this, r, c](const QString& value) {
                    const auto current = _controller ? _controller->selected() : std::nullopt;
                    const TableBlock* now = current ? current->as<TableBlock>() : nullptr;
                    // The row and column were fixed when the cell was built, so they are checked
                    // against the table as it is now, which may have become smaller or given way
                    // to another kind of block.
                    if (!now || r >= now->cells.size() || c >= now->columns()) {
                        return;
                    }
                    TableBlock edited = *now;
                    edited.cells[r][c] = value;
                    typed(current->withContent(edited));
                });
                g->addWidget(cell, r, c);
            }
        }
        // The grid keeps its own size, as the area is not told to resize it, and scrolls inside a
        // fixed height of 260 px. Four columns of 92 with gaps of 2 are 374 px wide, so a wide
        // table scrolls sideways here instead of widening the panel.
        auto* cells = new QScrollArea;
        cells->setWidget(grid);
        cells->setFixedHeight(260);
        cells->setFrameShape(QFrame::NoFrame);
        v->addSpacing(8);
        v->addWidget(cells);
    } else if (const auto* chart = block.as<ChartBlock>()) {
        const ChartBlock ch = *chart;
        const auto edit = editOf<ChartBlock>(controller, id);
        auto* editData = new QPushButton(kit::asWritten(l10n.createChartEdit()));
        editData->setObjectName(QStringLiteral("create-chart-edit"));
        // The dialog is handled by a coroutine of the panel, and the connection is tied to the
        // panel rather than to this button.
        connect(editData, &QPushButton::clicked, this, [this, id] { QCoro::connect(editChart(id), this, [] {}); });
        addSection(v, l10n.createBlockChart(), rowOf({editData}));
        addSection(v, l10n.createChartKind(),
                   new ChoiceSegments(
                       int(ch.kind),
                       {{int(CreateChartKind::bar), l10n.createChartBar()},
                        {int(CreateChartKind::line), l10n.createChartLine()},
                        {int(CreateChartKind::pie), l10n.createChartPie()}},
                       setField(edit, &ChartBlock::kind, [](QVariant kind) { return CreateChartKind(kind.toInt()); })));
        v->addWidget(switchRow(QStringLiteral("create-chart-legend"), l10n.createChartLegend(), ch.showLegend,
                               setField(edit, &ChartBlock::showLegend)));
        v->addSpacing(8);
        auto* palettes = new QWidget;
        auto* pv = kit::column(palettes, {});
        // The order matters: the index is what the block stores as its palette and what
        // chartPalette() is asked for, so a name must stand at the index of its colours.
        const QString names[] = {l10n.createPaletteBrand(), l10n.createPaletteSafe(), l10n.createPaletteBlues()};
        for (int i = 0; i < 3; ++i) {
            auto* row = new QToolButton;
            row->setObjectName(QStringLiteral("create-chart-palette-%1").arg(i));
            row->setCheckable(true);
            row->setChecked(ch.palette == i);
            row->setText(kit::asWritten((ch.palette == i ? QStringLiteral("◉  ") : QStringLiteral("○  ")) + names[i]));
            // Five squares of 12 px, one every 14: the last starts at 56 and ends at 68. The
            // pixmap is made transparent first so that the gaps show the button behind them.
            QPixmap squares(5 * 14, 12);
            squares.fill(Qt::transparent);
            QPainter painter(&squares);
            for (int k = 0; k < 5; ++k) {
                painter.fillRect(QRect(k * 14, 0, 12, 12), QColor::fromRgba(chartPalette(i).value(k)));
            }
            // Painting has to end before the pixmap is copied into the icon.
            painter.end();
            row->setIcon(QIcon(squares));
            row->setIconSize(squares.size());
            row->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            // The icon normally comes before the text; the reversed direction puts the colour
            // squares after the name.
            row->setLayoutDirection(Qt::RightToLeft);
            row->setAutoRaise(true);
            connect(row, &QToolButton::clicked, this, [edit, i] { edit([i](ChartBlock& c) { c.palette = i; }); });
            pv->addWidget(row);
        }
        addSection(v, l10n.createChartColors(), palettes);
        v->addWidget(slider(
            l10n.createWidth(), ch.widthFraction * 100, 20, 100,
            [this, id](double value) {
                slid<ChartBlock>(id, QStringLiteral("width"),
                                 [value](ChartBlock& c) { c.widthFraction = value / 100; });
            },
            true));
        v->addWidget(slider(
            l10n.createChartHeight(), ch.height, 120, 600,
            [this, id](double value) {
                // Heights are stored as whole numbers, so 233.6 becomes 234; the width above keeps
                // its fraction.
                slid<ChartBlock>(id, QStringLiteral("height"),
                                 [value](ChartBlock& c) { c.height = double(std::lround(value)); });
            },
            false));
        v->addSpacing(12);
        addSection(v, l10n.createAlignment(), alignRow(l10n, ch.align, setField(edit, &ChartBlock::align)));
    } else if (const auto* spacer = block.as<SpacerBlock>()) {
        v->addWidget(slider(
            l10n.createHeight(), spacer->height, 4, 200,
            [this, id](double value) {
                slid<SpacerBlock>(id, QStringLiteral("height"),
                                  [value](SpacerBlock& c) { c.height = double(std::lround(value)); });
            },
            false));
    }
}

// The block must have a frame; buildBlock() checks that before calling. x and width are stored as
// fractions of the paper's width and y as a fraction of its height, while the fields show points:
// with a W of 600 an x of 0.25 shows as 150, and typing 120 stores 0.2. The frame's height is in
// points already and is passed on without scaling.
void CreateProperties::buildFrame(QVBoxLayout* v, const CreateBlock& block)
{
    const AppLocalizations& l10n = l10nOf(this);
    const CreateFrame frame = *block.frame;
    const CreatePageSettings& settings = _controller->document().settings;
    const double W = settings.paperWidth();
    const double H = settings.paperHeight();
    QPointer<CreateEditorController> controller = _controller;
    const QString id = block.id;
    // placeBlock() takes the whole frame, so a field passes its own new value together with the
    // other three as they were when the panel was built. The page is left unchanged.
    const auto place = [controller, id, frame](std::optional<double> height, double x, double y, double width) {
        if (controller) {
            controller->placeBlock(id, frame.page, height, x, y, width);
        }
    };
    // A frame may have no height of its own. The field then shows the height of the block's first
    // box in the layout, or stays empty if there is none yet. This is for display: the other
    // fields pass on frame.height, still unset, so moving such a block does not fix its height.
    // Typing a height does.
    std::optional<double> shownHeight = frame.height;
    if (!shownHeight && _controller->layout()) {
        const auto boxes = _controller->layout()->boxesOf(id);
        if (!boxes.isEmpty()) {
            shownHeight = boxes.first().rect.height();
        }
    }
    auto* fields = new QWidget;
    auto* g = new QGridLayout(fields);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(8);
    g->addWidget(numberField(QStringLiteral("x"), l10n.createFrameX(), frame.x * W,
                             [place, frame, W](double v) { place(frame.height, v / W, frame.y, frame.width); }), 0, 0);
    g->addWidget(numberField(QStringLiteral("y"), l10n.createFrameY(), frame.y * H,
                             [place, frame, H](double v) { place(frame.height, frame.x, v / H, frame.width); }), 0, 1);
    g->addWidget(numberField(QStringLiteral("w"), l10n.createFrameWidth(), frame.width * W,
                             [place, frame, W](double v) { place(frame.height, frame.x, frame.y, v / W); }), 1, 0);
    // Photos and dividers get no height field; their other fields pass on the frame's height as it
    // is.
    if (!block.is<PhotoBlock>() && !block.is<DividerBlock>()) {
        g->addWidget(numberField(QStringLiteral("h"), l10n.createFrameHeight(), shownHeight,
                                 [place, frame](double v) { place(v, frame.x, frame.y, frame.width); }), 1, 1);
    }
    // An empty third column takes the spare width and keeps the fields together at the leading
    // edge.
    g->setColumnStretch(2, 1);
    v->addWidget(createCaptionLabel(l10n.createPositionSize()));
    v->addWidget(fields);
    auto* back = new QPushButton(kit::asWritten(l10n.createBackToFlow()));
    back->setObjectName(QStringLiteral("create-back-to-flow"));
    connect(back, &QPushButton::clicked, this, [controller, id] {
        if (controller) {
            controller->clearFrame(id);
        }
    });
    v->addSpacing(8);
    v->addWidget(rowOf({back}));
    v->addSpacing(12);
}

void CreateProperties::buildPage(QVBoxLayout* v)
{
    const AppLocalizations& l10n = l10nOf(this);
    const CreatePageSettings built = _controller->document().settings;
    QPointer<CreateEditorController> controller = _controller;
    const auto set = [controller](CreatePageSettings settings) {
        if (controller) {
            controller->setSettings(settings);
        }
    };
    addSection(v, l10n.createPageSize(),
               new ChoiceSegments(int(built.paper),
                                  {{int(TemplatePaper::a4), l10n.createPaperA4()},
                                   {int(TemplatePaper::usLetter), l10n.createPaperLetter()}},
                                  [set, built](QVariant paper) {
                                      CreatePageSettings s = built;
                                      s.paper = TemplatePaper(paper.toInt());
                                      set(s);
                                  }));
    v->addWidget(slider(
        l10n.createMargins(), built.margin, 24, 108,
        [this](double value) {
            if (!_controller) {
                return;
            }
            // The settings as they are now, the panel left standing (as for a
            // block's slider).
            CreatePageSettings s = _controller->document().settings;
            // The margin is stored as a whole number, matching what the slider shows.
            s.margin = double(std::lround(value));
            _typing = true;
            _controller->setSettings(s, QStringLiteral("margin"));
            _typing = false;
            // Read back from the controller, so the next sync() compares with what it really holds
            // and does not rebuild the panel under the slider.
            _builtSettings = _controller->document().settings;
        },
        false));
    v->addSpacing(12);
    // Makes the header and the footer field; the flag picks which of the two settings the typed
    // text goes into. As in typed(), the panel stays standing during the edit so that the field
    // keeps its focus and cursor.
    const auto textSetting = [this, v](const QString& key, const QString& title, const QString& value, bool header) {
        auto* field = new QLineEdit(value);
        field->setObjectName(key);
        connect(field, &QLineEdit::textEdited, this, [this, header](const QString& text) {
            if (!_controller) {
                return;
            }
            // The settings as they are now, so fast typing brings back no older value.
            CreatePageSettings s = _controller->document().settings;
            (header ? s.header : s.footer) = text;
            _typing = true;
            _controller->setSettings(s);
            _typing = false;
            _builtSettings = _controller->document().settings;
        });
        addSection(v, title, field);
    };
    textSetting(QStringLiteral("create-header"), l10n.createHeaderText(), built.header, true);
    textSetting(QStringLiteral("create-footer"), l10n.createFooterText(), built.footer, false);
    v->addWidget(switchRow(QStringLiteral("create-page-numbers"), l10n.createPageNumbers(), built.pageNumbers,
                           [set, built](bool on) {
                               CreatePageSettings s = built;
                               s.pageNumbers = on;
                               set(s);
                           }));
}

QCoro::Task<void> CreateProperties::editChart(QString id)
{
    QPointer<CreateProperties> self(this);
    // The dialog works on a copy of the chart as it is when the button is pressed. If the
    // selection has moved on to another block by then, no dialog opens.
    const auto block = _controller ? _controller->selected() : std::nullopt;
    if (!block || block->id != id || !block->is<ChartBlock>()) {
        co_return;
    }
    auto showing = showCreateChartDialog(QPointer<QWidget>(this), *block->as<ChartBlock>());
    const std::optional<ChartBlock> edited = co_await showing;
    // The panel or the controller may be gone by the time the dialog closes, and a dialog closed
    // without a result leaves the chart unchanged. The selection may have changed too, so the
    // block is looked up by its id in the document; if it was deleted meanwhile, nothing is
    // replaced.
    if (!self || !edited || !self->_controller) {
        co_return;
    }
    // The block as it is now, with the chart's fields from the dialog.
    for (const CreateBlock& b : self->_controller->document().blocks) {
        if (b.id == id) {
            self->_controller->replace(b.withContent(*edited));
        }
    }
}

} // namespace orvel
