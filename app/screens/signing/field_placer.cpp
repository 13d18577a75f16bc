/*
 * Shows one page of a PDF and lets the user place, move, label and delete signing boxes on it.
 * Boxes are stored as fractions of the page and turned into pixels only for display, so a resize
 * leaves the data alone. Mouse events on the page and its boxes go to FieldPlacer, which changes
 * the shared field list, rebuilds the parts that depend on it and reports through onChanged. The
 * file is read in the background: inspect finds page count and aspects, then render fills an image
 * cache page by page. A counter raised on each file change discards late answers.
 */
#include "screens/signing/field_placer.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "l10n/joined_line.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/signatures/signature_page_parts.h"
#include "services/pdf/page_geometry.h"
#include "services/pdf/pdf_service.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/mono_tag.h"
#include "ui/kit/page_dots.h"
#include "ui/kit/settings_rows.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvel {

// Width and height as fractions of the page. On a page shown at 600 by 800 a signature box starts
// 276 wide and 68 high.
QSizeF defaultBoxSize(SignFieldKind kind)
{
    switch (kind) {
    case SignFieldKind::signature:
        return {0.46, 0.085};
    case SignFieldKind::initials:
        return {0.17, 0.065};
    case SignFieldKind::date:
        return {0.28, 0.04};
    case SignFieldKind::name:
        return {0.34, 0.04};
    case SignFieldKind::text:
        return {0.4, 0.04};
    case SignFieldKind::checkbox:
        return {0.05, 0.035};
    }
    return {0.46, 0.085};
}

// The one source of the kind's wording: chips, box captions and the page's accessible name all go
// through it.
QString signKindLabel(SignFieldKind kind, const AppLocalizations& l10n)
{
    switch (kind) {
    case SignFieldKind::signature:
        return l10n.signKindSign();
    case SignFieldKind::initials:
        return l10n.signKindInitials();
    case SignFieldKind::date:
        return l10n.signKindDate();
    case SignFieldKind::name:
        return l10n.signKindName();
    case SignFieldKind::text:
        return l10n.signKindText();
    case SignFieldKind::checkbox:
        return l10n.signKindCheckbox();
    }
    return l10n.signKindSign();
}

namespace {

// The order of the chips in the row. A new kind can be placed only once it is listed here.
constexpr SignFieldKind placerKinds[] = {SignFieldKind::signature, SignFieldKind::initials, SignFieldKind::date,
                                         SignFieldKind::name,      SignFieldKind::text,     SignFieldKind::checkbox};

// Keeps a box's left or top edge on the page. A box 0.46 wide may start at 0.54 at most. For a box
// larger than the page the limit would be negative, and std::clamp is undefined when its upper
// bound lies under its lower one, so it is raised to 0.
double placerClamp(double value, double high)
{
    return std::clamp(value, 0.0, std::max(0.0, high));
}

// Two is a minimum width: 3 becomes 03, while 120 stays 120.
QString placerTwoDigits(int number)
{
    return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

// These kinds open the editor for label and required when selected; see rebuildEditor.
bool hasCaption(SignFieldKind kind)
{
    return kind == SignFieldKind::text || kind == SignFieldKind::checkbox;
}

// A small outlined chip in monospaced capitals; checked when armed.
class PlacerChip : public QAbstractButton {
public:
    PlacerChip(const QString& text, bool danger, QWidget* parent = nullptr) : QAbstractButton(parent), _danger(danger)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override
    {
        const TextStyle style = kit::mono(this, std::nullopt, 11, 0.6, 700);
        // Measured in the same style that paintEvent draws with. The 24 covers the 10 pixel inset
        // on each side of the text plus a little slack.
        return {int(std::ceil(kit::textWidth(style, text()))) + 24, 30};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const OrvelColors& c = kit::colorsFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor line = _danger ? c.danger : c.ink;
        // A checked chip swaps its colours, with the ink as fill and the background as text; the
        // danger colour then remains only in the outline.
        const QColor fill = isChecked() ? c.ink : c.surface;
        const QColor ink = isChecked() ? c.background : line;
        kit::paintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kit::radius(this, 15), fill, line,
                      kit::borderWidth(this, 1.5));
        kit::drawText(p, QRectF(rect()).adjusted(10, 0, -10, 0), text(), kit::mono(this, ink, 11, 0.6, 700),
                      Qt::AlignCenter);
        if (hasFocus()) {
            p.setPen(QPen(c.accent, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 13, 13);
        }
    }

private:
    bool _danger;
};

// Lays its children out left to right (right to left in such a language),
// wrapping to a new line when the next does not fit.
class PlacerChipRow : public QWidget {
public:
    static constexpr int gap = 6;
    using QWidget::QWidget;
    // Takes ownership of the chip. The explicit show is needed when the row is already visible, as
    // Qt does not show children that are added later, and updateGeometry makes the outer layout
    // ask for the height again.
    void add(QWidget* chip)
    {
        chip->setParent(this);
        _chips.append(chip);
        chip->show();
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }
    // Before the first layout there is no width to wrap at, so 400 is assumed.
    QSize minimumSizeHint() const override { return {100, heightForWidth(width() > 0 ? width() : 400)}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        place(width(), true);
        // The wrapped height becomes the minimum, so the column cannot squeeze a second line away
        // once the row gets narrower.
        setMinimumHeight(place(width(), false));
    }

private:
    // Wraps the chips and returns the height used, moving them only when apply is set, so
    // measuring and placing cannot disagree. At width 200, chips 90, 80 and 70 wide and 30 high
    // give two on the first line and the third at y 36, for a height of 66.
    int place(int width, bool apply) const
    {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        int x = 0, y = 0, lineHeight = 0;
        for (QWidget* chip : _chips) {
            const QSize size = chip->sizeHint();
            // The x > 0 test lets a chip wider than the whole row stay on its line instead of
            // leaving an empty line above it.
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += lineHeight + gap;
                lineHeight = 0;
            }
            if (apply) {
                // Right to left mirrors the same position: at width 200 a chip 80 wide at x 96
                // goes to 24.
                const int left = rtl ? width - x - size.width() : x;
                chip->setGeometry(left, y, size.width(), size.height());
            }
            x += size.width() + gap;
            lineHeight = std::max(lineHeight, size.height());
        }
        return y + lineHeight;
    }
    QList<QWidget*> _chips;
};

class PlacerPageView;

// One box on the shown page: tap selects, drag moves.
class PlacerFieldBox : public QWidget {
public:
    PlacerFieldBox(FieldPlacer* placer, std::shared_ptr<PlacedField> field, PlacerPerson person, bool selected,
                   QWidget* parent)
        : QWidget(parent), _placer(placer), _field(std::move(field)), _person(std::move(person)), _selected(selected)
    {
        setObjectName(QStringLiteral("signPlacerBox"));
        setCursor(Qt::SizeAllCursor);
        setFocusPolicy(Qt::ClickFocus);
        const auto l10n = catalogueOf(placer);
        setAccessibleName(l10n->signPlacerBoxSemantics(caption()));
        auto* remove = new QAction(kit::asWritten(l10n->signPlacerDeleteThisBox()), this);
        remove->setObjectName(QStringLiteral("signPlacerDeleteThisBox"));
        QPointer<FieldPlacer> owner(placer);
        std::weak_ptr<PlacedField> weak = _field;
        connect(remove, &QAction::triggered, this, [owner, weak] {
            if (owner && weak.lock()) {
                owner->remove(weak.lock());
            }
        });
        addAction(remove);
        // With this policy Qt builds the right-click menu from the widget's actions, so the delete
        // action needs no menu code.
        setContextMenuPolicy(Qt::ActionsContextMenu);
    }
    const std::shared_ptr<PlacedField>& field() const { return _field; }
    void setSelected(bool selected)
    {
        _selected = selected;
        update();
    }
    // Person, kind and, if it is not blank, the trimmed label. The same text is painted in the box
    // and given to screen readers.
    QString caption() const
    {
        const auto l10n = catalogueOf(_placer);
        QList<l10n::LinePart> parts{_person.name, l10n::words(signKindLabel(_field->kind, *l10n))};
        if (!_field->label.trimmed().isEmpty()) {
            parts << _field->label.trimmed();
        }
        return l10n::joinIsolated(l10n->localeCode(), parts, QStringLiteral(" · "));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = _person.color.fill;
        fill.setAlphaF(_selected ? 0.22 : 0.10);
        const double border = _selected ? 3 : 2;
        // The pen is centred on the outline, so insetting by half its width keeps the whole border
        // inside the widget, also when selection widens it from 2 to 3.
        const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
        p.setPen(QPen(_person.color.fill, border));
        p.setBrush(fill);
        p.drawRoundedRect(box, 6, 6);
        const TextStyle style = kit::mono(this, _person.color.fill, 9, 0.2, 700);
        const QRectF inside = box.adjusted(border + 3, border / 2, -border - 3, -border / 2);
        p.setClipRect(inside);
        // A box lower than the caption shows its middle rather than losing its top.
        const bool fits = inside.height() >= kit::textHeight(style) + 2;
        kit::drawText(p, fits ? inside.adjusted(0, 0, 0, -2) : inside, caption(), style,
                      Qt::AlignLeading | (fits ? Qt::AlignBottom : Qt::AlignVCenter));
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            QWidget::mousePressEvent(event);
            return;
        }
        // Measured on the page, which stays put while the box moves.
        _last = mapToParent(event->position());
        _placer->select(_field);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Without a left press on this box first there is no start point, and the move is ignored.
        if (!(event->buttons() & Qt::LeftButton) || !_last) {
            return;
        }
        const QPointF now = mapToParent(event->position());
        const QPointF delta = now - *_last;
        // Each move is measured from the previous one, not from the press, because moveBy adds the
        // step to the field's current position.
        _last = now;
        // The placer may rebuild the boxes; this one is then gone, so keep it
        // alive until the call returns.
        QPointer<FieldPlacer> placer(_placer);
        std::shared_ptr<PlacedField> field = _field;
        placer->moveBy(field, delta);
    }
    void mouseReleaseEvent(QMouseEvent*) override { _last.reset(); }

private:
    // A plain pointer is enough, as the box sits below the placer in the widget tree and is
    // deleted with it.
    FieldPlacer* _placer;
    std::shared_ptr<PlacedField> _field;
    PlacerPerson _person;
    bool _selected;
    // The pointer's last position on the page; set only while a left drag is under way.
    std::optional<QPointF> _last;
};

// The page: white with its rendering stretched over it, or grey bars while
// there is none; a press on it (not on a box) is a tap.
class PlacerPageView : public QWidget {
public:
    explicit PlacerPageView(FieldPlacer* placer, QWidget* parent = nullptr) : QWidget(parent), _placer(placer)
    {
        setObjectName(QStringLiteral("signPlacerPage"));
        setCursor(Qt::CrossCursor);
    }
    void setImage(std::optional<QImage> image)
    {
        _image = std::move(image);
        update();
    }
    bool hasImage() const { return _image && !_image->isNull(); }
    // The placer hooks refreshPage in here: boxes are set in pixels and have to be laid out again
    // when the page changes size.
    std::function<void()> onResized;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (hasImage()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(rect(), *_image);
            return;
        }
        const double fractions[] = {1.0, 0.9, 0.96, 0.7};
        // On a page 332 wide this is 300, so the bars are 300, 270, 288 and 210 long, eleven
        // pixels apart from y 24 down.
        const double inner = std::max(0, width() - 32);
        double y = 24;
        for (double share : fractions) {
            p.fillRect(QRectF(16, y, inner * share, 4), QColor(0xD9, 0xD9, 0xD9));
            y += 4 + 7;
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // A right press on a box is ignored by its base class and travels on to the page, so the
        // button has to be checked here too.
        if (event->button() == Qt::LeftButton) {
            _placer->tapPage(event->position());
        }
    }
    void resizeEvent(QResizeEvent*) override
    {
        if (onResized) {
            onResized();
        }
    }

private:
    FieldPlacer* _placer;
    std::optional<QImage> _image;
};

// The room of the page: the page as wide as the width less 40 allows and as
// high as its aspect makes it, or as high as the height less 12 allows, centred.
class PlacerStage : public QWidget {
public:
    PlacerStage(QWidget* page, QWidget* parent = nullptr) : QWidget(parent), _page(page)
    {
        _page->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    void setAspect(double aspect)
    {
        // place() divides by the aspect, so zero, negative and NaN values are replaced by the
        // default.
        _aspect = aspect > 0 ? aspect : FieldPlacer::defaultAspect;
        place();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    // Fits to the width first and falls back to the height if the page would be too tall. A stage
    // of 440 by 412 leaves 400 by 400; at aspect 0.7 the full width would need a height of 571, so
    // the page becomes 280 by 400 at (80, 6).
    void place()
    {
        const double availableWidth = std::max(1, width() - 40);
        const double availableHeight = std::max(1, height() - 12);
        double w = availableWidth;
        double h = w / _aspect;
        if (h > availableHeight) {
            h = availableHeight;
            w = h * _aspect;
        }
        const QRect target(int(std::lround((width() - w) / 2)), int(std::lround((height() - h) / 2)),
                           int(std::lround(w)), int(std::lround(h)));
        // A page resize runs refreshPage, which calls setAspect and comes back here. The unchanged
        // rectangle is what ends that circle.
        if (_page->geometry() != target) {
            _page->setGeometry(target);
        }
    }
    QWidget* _page;
    double _aspect = FieldPlacer::defaultAspect;
};

// The underlined link that asks for another file.
class PlacerLink : public QAbstractButton {
public:
    PlacerLink(const QString& text, QWidget* parent = nullptr) : QAbstractButton(parent)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override
    {
        return {int(std::ceil(kit::textWidth(kit::mono(this, std::nullopt, 11, 0.6, 700), text()))) + 8, 32};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        TextStyle style = kit::mono(this, kit::colorsFor(this).ink, 11, 0.6, 700);
        // The underline is a property of the QFont, so the text is drawn with the painter directly
        // and not through the kit.
        QFont font = kit::fontOf(style, text());
        font.setUnderline(true);
        p.setFont(font);
        p.setPen(style.color);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

FieldPlacer::FieldPlacer(Options options, QWidget* parent) : QWidget(parent), _options(std::move(options))
{
    setObjectName(QStringLiteral("signFieldPlacer"));
    // The layout has to exist before the rebuild calls below, as they fetch it with layout() and
    // cast it to a vertical box. Its spacing of 8 is also counted in the editor's height.
    auto* column = kit::column(this, {}, 8);
    auto* page = new PlacerPageView(this);
    // The page and stage classes are local to this file, so the members hold them as plain widgets
    // and later code casts them back.
    _pageView = page;
    QPointer<FieldPlacer> self(this);
    page->onResized = [self] {
        if (self) {
            self->refreshPage();
        }
    };
    _stage = new PlacerStage(page, this);
    _stage->setObjectName(QStringLiteral("signPlacerStage"));
    column->addWidget(_stage, 1);
    rebuildChips();
    rebuildEditor();
    rebuildBar();
    // Last, because the height depends on whether rebuildEditor made an editor.
    refreshHeight();
}

FieldPlacer::~FieldPlacer() = default;

void FieldPlacer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The file is first read when the placer is first shown, and later shows do not read it again.
    if (!_started) {
        _started = true;
        unawaited(inspect(this, _options.file), QStringLiteral("FieldPlacer.inspect"));
    }
}

// Static with a guarded pointer, because the widget may be deleted while the PDF is being read;
// self is checked again after the wait.
QCoro::Task<void> FieldPlacer::inspect(QPointer<FieldPlacer> self, QString file)
{
    if (!self) {
        co_return;
    }
    // Each inspection takes a new number. If file A is read as 4 and setFile switches to B, the
    // counter goes to 5 and then 6 for B, so A's late answer no longer matches and is dropped.
    const int generation = ++self->_inspection;
    PdfService* pdf = AppScope::of(self).pdf();
    std::optional<PdfInspection> inspection;
    try {
        JobTask<PdfInspection> inspecting = pdf->inspect(file);
        inspection = co_await std::move(inspecting);
    } catch (const std::exception& error) {
        qDebug("field placer: the PDF was not read: %s", error.what());
    }
    if (!self || self->_inspection != generation) {
        co_return;
    }
    // Set after a failure as well: the placer then goes on with one page of the default aspect,
    // and an image may still be requested.
    self->_inspected = true;
    if (inspection && inspection->pageCount > 0) {
        self->_pageCount = inspection->pageCount;
        self->_aspects.clear();
        for (const sheaf::PdfPageInfo& info : inspection->pages) {
            const double aspect = displayAspect(info.rotation, info.height, info.width);
            // A bad aspect is replaced and not skipped, so that the position in the list stays
            // equal to the page number.
            self->_aspects.append(aspect > 0 && std::isfinite(aspect) ? aspect : defaultAspect);
        }
    }
    self->rebuildBar();
    // Ends in requestImage, which refuses to start a rendering until _inspected is set.
    self->refreshPage();
}

QCoro::Task<void> FieldPlacer::render(QPointer<FieldPlacer> self, QString file, int page, int width)
{
    if (!self) {
        co_return;
    }
    // Read but not raised, since several pages can be rendering under the same inspection.
    const int generation = self->_inspection;
    PdfService* pdf = AppScope::of(self).pdf();
    std::optional<QImage> image;
    try {
        JobTask<std::optional<QByteArray>> rendering = pdf->renderPage(file, page, width);
        const std::optional<QByteArray> png = co_await std::move(rendering);
        QImage decoded;
        if (png && decoded.loadFromData(*png, "PNG")) {
            image = decoded;
        }
    } catch (const std::exception& error) {
        qDebug("field placer: page %d was not rendered: %s", page, error.what());
    }
    // When rendering or decoding fails, the empty entry that requestImage made stays in the cache,
    // so the page keeps its grey bars and is not requested again until the file changes.
    if (!self || self->_inspection != generation || !image) {
        co_return;
    }
    self->_images[page] = image;
    // The user may have turned the page during the wait; the image is then only cached. Setting
    // the image alone also leaves the boxes in place, so a drag goes on undisturbed.
    if (self->_page == page) {
        static_cast<PlacerPageView*>(self->_pageView.data())->setImage(image);
    }
}

// Forgets everything derived from the old file, while the placed fields stay as they are in the
// caller's list.
void FieldPlacer::setFile(const QString& file)
{
    if (file == _options.file) {
        return;
    }
    _options.file = file;
    _images.clear();
    _aspects.clear();
    _pageCount = 1;
    _page = 0;
    _inspected = false;
    static_cast<PlacerPageView*>(_pageView.data())->setImage(std::nullopt);
    // Drops inspections and renderings still under way for the old file, even where no new
    // inspection starts below.
    ++_inspection;
    rebuildBar();
    refreshPage();
    // Before the first show nothing has to start here, as showEvent will read the file that is set
    // by then.
    if (_started) {
        unawaited(inspect(this, file), QStringLiteral("FieldPlacer.inspect"));
    }
}

void FieldPlacer::setPeople(QList<PlacerPerson> people, int active)
{
    bool same = active == _options.active && people.size() == _options.people.size();
    for (qsizetype i = 0; same && i < people.size(); ++i) {
        same = people.at(i).name == _options.people.at(i).name && people.at(i).color == _options.people.at(i).color;
    }
    // An unchanged list must stop here, because refreshPage replaces the box widgets and would cut
    // off a drag.
    if (same) {
        return;
    }
    _options.people = std::move(people);
    _options.active = active;
    rebuildChips();
    refreshPage();
}

void FieldPlacer::setEditable(bool editable)
{
    if (editable == _options.editable) {
        return;
    }
    _options.editable = editable;
    // An armed kind would otherwise still be waiting for a tap when editing is turned on again.
    if (!editable) {
        _armed.reset();
    }
    rebuildChips();
    rebuildEditor();
    refreshHeight();
}

// To be called after the list behind _options.fields was changed from outside. A selection that is
// no longer listed is dropped before the chips and editor are rebuilt from it.
void FieldPlacer::fieldsReplaced()
{
    if (!selected()) {
        _selected.reset();
    }
    rebuildChips();
    rebuildEditor();
    refreshHeight();
    refreshPage();
}

// Until the inspection has answered the list is empty, and each page gets the default aspect.
double FieldPlacer::pageAspect(int page) const
{
    return page >= 0 && page < _aspects.size() ? _aspects.at(page) : defaultAspect;
}

std::shared_ptr<PlacedField> FieldPlacer::selected() const
{
    std::shared_ptr<PlacedField> field = _selected.lock();
    // Being alive is not enough: a box widget waiting for deletion can still hold a field that was
    // already removed, so the field must be in the list too.
    if (!field || !_options.fields || !_options.fields->contains(field)) {
        return nullptr;
    }
    return field;
}

bool FieldPlacer::hasImageOf(int page) const
{
    const auto found = _images.find(page);
    // An entry without a value marks a page whose rendering is pending or has failed.
    return found != _images.end() && found->second.has_value();
}

QLineEdit* FieldPlacer::labelField() const
{
    // Found by object name, so the name set in rebuildEditor must match; null while no editor is
    // open.
    return _editor ? _editor->findChild<QLineEdit*>(QStringLiteral("signPlacerLabelField")) : nullptr;
}

QAbstractButton* FieldPlacer::requiredSwitch() const
{
    return _editor ? _editor->findChild<QAbstractButton*>(QStringLiteral("signPlacerRequired")) : nullptr;
}

QList<QWidget*> FieldPlacer::boxes() const
{
    QList<QWidget*> out;
    if (_pageView) {
        // Finds boxes by name among the page's direct children. Only PlacerFieldBox sets that name
        // here, which is what the casts in select and moveBy rely on.
        for (QWidget* child : _pageView->findChildren<QWidget*>(QStringLiteral("signPlacerBox"), Qt::FindDirectChildrenOnly)) {
            out << child;
        }
    }
    return out;
}

int FieldPlacer::activeIndex() const
{
    if (_options.people.isEmpty()) {
        return 0;
    }
    return std::clamp(_options.active, 0, int(_options.people.size()) - 1);
}

const PlacerPerson* FieldPlacer::personOf(int index) const
{
    if (_options.people.isEmpty()) {
        return nullptr;
    }
    // An index out of range gives the nearest person: with two people, 5 means the second. The
    // pointer is valid only until the people list changes.
    return &_options.people.at(std::clamp(index, 0, int(_options.people.size()) - 1));
}

void FieldPlacer::arm(SignFieldKind kind)
{
    if (!_options.editable) {
        return;
    }
    // Choosing the armed kind again disarms it.
    if (_armed == kind) {
        _armed.reset();
    } else {
        _armed = kind;
    }
    rebuildChips();
    refreshPage();
}

// The page arrows pass page plus step unchecked, so the range test here is what stops them at the
// ends. The armed kind and the selection outlast a page turn.
void FieldPlacer::goTo(int page)
{
    if (page < 0 || page >= _pageCount || page == _page) {
        return;
    }
    _page = page;
    rebuildBar();
    refreshPage();
}

void FieldPlacer::tapPage(QPointF point)
{
    if (!_armed || !_options.editable || !_options.fields || !_pageView) {
        return;
    }
    const double pageWidth = _pageView->width();
    const double pageHeight = _pageView->height();
    if (pageWidth <= 0 || pageHeight <= 0) {
        return;
    }
    const QSizeF size = defaultBoxSize(*_armed);
    auto field = std::make_shared<PlacedField>();
    field->person = _options.active;
    field->kind = *_armed;
    field->page = _page;
    field->w = size.width();
    field->h = size.height();
    // Centres the box on the tap and keeps it on the page. On 600 by 800, a tap at (300, 400) with
    // a name box of 0.34 by 0.04 gives x 0.33 and y 0.48; a tap at x 30 would give -0.12 and
    // becomes 0.
    field->x = placerClamp(point.x() / pageWidth - field->w / 2, 1 - field->w);
    field->y = placerClamp(point.y() / pageHeight - field->h / 2, 1 - field->h);
    _options.fields->append(field);
    // One arming places one box. Disarming and selecting come before the rebuilds, because the
    // chips and the editor are built from both.
    _armed.reset();
    _selected = field;
    rebuildChips();
    rebuildEditor();
    refreshHeight();
    refreshPage();
    changed();
}

void FieldPlacer::select(const std::shared_ptr<PlacedField>& field)
{
    // Pressing the box that is already selected changes nothing, so its editor and chips are left
    // alone.
    if (selected() == field) {
        return;
    }
    _selected = field;
    rebuildChips();
    rebuildEditor();
    refreshHeight();
    // The boxes stay (a drag may be starting on one); only their look changes.
    for (QWidget* box : boxes()) {
        auto* fieldBox = static_cast<PlacerFieldBox*>(box);
        fieldBox->setSelected(fieldBox->field() == field);
    }
}

// The step comes in pixels and is stored as a fraction: 30 pixels on a page 600 wide add 0.05. A
// box 0.46 wide at 0.50 would reach 0.55 and is held at 0.54.
void FieldPlacer::moveBy(const std::shared_ptr<PlacedField>& field, QPointF delta)
{
    if (!field || !_pageView || _pageView->width() <= 0 || _pageView->height() <= 0) {
        return;
    }
    field->x = placerClamp(field->x + delta.x() / _pageView->width(), 1 - field->w);
    field->y = placerClamp(field->y + delta.y() / _pageView->height(), 1 - field->h);
    for (QWidget* box : boxes()) {
        auto* fieldBox = static_cast<PlacerFieldBox*>(box);
        if (fieldBox->field() == field) {
            // The existing widget is moved instead of rebuilding the page, since it is the one
            // receiving the drag.
            fieldBox->setGeometry(QRectF(field->x * _pageView->width(), field->y * _pageView->height(),
                                         field->w * _pageView->width(), field->h * _pageView->height())
                                      .toRect());
            fieldBox->update();
        }
    }
    changed();
}

// Clears the selection along with the field. The box whose menu called this is only marked for
// deletion in refreshPage, so it lasts until its action has returned.
void FieldPlacer::remove(const std::shared_ptr<PlacedField>& field)
{
    if (!_options.fields || !field) {
        return;
    }
    _options.fields->removeAll(field);
    _selected.reset();
    rebuildChips();
    rebuildEditor();
    refreshHeight();
    refreshPage();
    changed();
}

// Called for edits made through the placer's own controls. The setters and fieldsReplaced do not
// report, so an owner can call them from its handler without starting a loop.
void FieldPlacer::changed()
{
    if (_options.onChanged) {
        _options.onChanged();
    }
}

void FieldPlacer::refreshHeight()
{
    int height = _options.editable ? editableHeight : readOnlyHeight;
    if (_editor) {
        // The placer grows by the editor's share, so the page keeps its room when the editor
        // opens. Call this after rebuildEditor, as it looks at the current editor.
        height += fillEditorHeight;
    }
    setFixedHeight(height);
}

void FieldPlacer::rebuildChips()
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    const bool hadFocus = _chips && _chips->isAncestorOf(QApplication::focusWidget());
    // The focused chip is about to be replaced, so its name is kept and the new chip with that
    // name gets the focus at the end. Keyboard users would otherwise lose their place on each
    // press.
    const QString focusedName = hadFocus ? QApplication::focusWidget()->objectName() : QString();
    if (_chips) {
        _chips->hide();
        // Deleted later, as the click that led here usually comes from a chip in this very row.
        _chips->deleteLater();
    }
    const auto l10n = catalogueOf(this);
    if (!_options.editable) {
        auto* holder = new QWidget(this);
        holder->setObjectName(QStringLiteral("signPlacerReadOnly"));
        auto* row = kit::row(holder, {});
        const OrvelColors& colors = kit::colorsFor(this);
        row->addWidget(new MonoTag(l10n->signPlacerReadOnly(), colors.inkSoft, colors.surfaceMuted, holder));
        row->addStretch(1);
        _chips = holder;
        column->insertWidget(0, holder);
        return;
    }
    auto* row = new PlacerChipRow(this);
    row->setObjectName(QStringLiteral("signPlacerChips"));
    const PlacerPerson* active = personOf(_options.active);
    QPointer<FieldPlacer> self(this);
    for (SignFieldKind kind : placerKinds) {
        const QString label = signKindLabel(kind, *l10n);
        auto* chip = new PlacerChip(label, false);
        chip->setObjectName(QStringLiteral("signPlacerChip-") + toString(kind));
        chip->setCheckable(true);
        // Clicking toggles a checkable chip by itself; the rebuilt row takes its state from
        // _armed, so at most one chip is checked.
        chip->setChecked(_armed == kind);
        const QString lower = kit::lowerCased(this, label);
        chip->setAccessibleName(active ? l10n->signPlacerAddBoxFor(lower, active->name) : l10n->signPlacerAddBox(lower));
        connect(chip, &QAbstractButton::clicked, this, [self, kind] {
            if (self) {
                self->arm(kind);
            }
        });
        row->add(chip);
    }
    // The delete chip exists only while a box is selected, so the row can grow or shrink by one
    // with the selection.
    if (selected()) {
        auto* chip = new PlacerChip(l10n->signPlacerDeleteBox(), true);
        chip->setObjectName(QStringLiteral("signPlacerDeleteBox"));
        chip->setAccessibleName(l10n->signPlacerDeleteSelected());
        connect(chip, &QAbstractButton::clicked, this, [self] {
            if (self) {
                self->remove(self->selected());
            }
        });
        row->add(chip);
    }
    _chips = row;
    column->insertWidget(0, row);
    if (!focusedName.isEmpty()) {
        if (auto* again = row->findChild<QWidget*>(focusedName)) {
            again->setFocus();
        }
    }
}

void FieldPlacer::rebuildEditor()
{
    const std::shared_ptr<PlacedField> field = selected();
    const bool wanted = _options.editable && field && hasCaption(field->kind);
    // The same field keeps its editor, because a new one would take focus and cursor away from
    // someone typing.
    if (_editor && wanted && _editorFor.lock() == field) {
        return;
    }
    if (_editor) {
        _editor->hide();
        _editor->deleteLater();
        _editor = nullptr;
    }
    _editorFor.reset();
    if (!wanted) {
        return;
    }
    const auto l10n = catalogueOf(this);
    auto* editor = new QWidget(this);
    editor->setObjectName(QStringLiteral("signPlacerFillEditor"));
    // The 8 is the column's spacing: editor and gap together make up the fillEditorHeight that
    // refreshHeight adds.
    editor->setFixedHeight(fillEditorHeight - 8);
    auto* row = kit::row(editor, {}, 10);
    auto* edit = new QLineEdit(editor);
    edit->setObjectName(QStringLiteral("signPlacerLabelField"));
    edit->setPlaceholderText(l10n->signPlacerLabelField());
    edit->setAccessibleName(l10n->signPlacerLabelField());
    edit->setMaxLength(labelLimit);
    // Filled before the signal is connected, so that opening the editor does not count as a
    // change.
    edit->setText(field->label);
    // Held weakly, so an editor awaiting deletion neither keeps a removed field alive nor writes
    // to it.
    std::weak_ptr<PlacedField> weak = field;
    QPointer<FieldPlacer> self(this);
    connect(edit, &QLineEdit::textChanged, this, [self, weak, edit](const QString& text) {
        std::shared_ptr<PlacedField> target = weak.lock();
        if (!self || !target) {
            return;
        }
        // Control characters never reach a caption, typed or pasted.
        QString clean;
        for (QChar ch : text) {
            if (ch.unicode() >= 0x20 && ch.unicode() != 0x7F) {
                clean.append(ch);
            }
        }
        // Setting the cleaned text runs this handler again, and that second pass stores the label,
        // so this one stops. The cursor moves back by the number of characters dropped: from 5 to
        // 4 if one of five was removed.
        if (clean != text) {
            const int cursor = std::max(0, int(edit->cursorPosition() - (text.size() - clean.size())));
            edit->setText(clean);
            edit->setCursorPosition(cursor);
            return;
        }
        target->label = clean;
        // Rebuilds the boxes so the caption follows the typing; the editor itself is not touched.
        self->refreshPage();
        self->changed();
    });
    row->addWidget(edit, 1);
    auto* requiredLabel = new KitLabel(l10n->signPlacerRequired(), [](const QWidget* w) { return kit::bodyStyle(w); });
    row->addWidget(requiredLabel);
    auto* toggle = new SettingsSwitch(field->required, editor);
    toggle->setObjectName(QStringLiteral("signPlacerRequired"));
    toggle->setAccessibleName(l10n->signPlacerRequired());
    connect(toggle, &QAbstractButton::toggled, this, [self, weak](bool on) {
        std::shared_ptr<PlacedField> target = weak.lock();
        if (!self || !target) {
            return;
        }
        // The box does not paint this flag, so the page needs no refresh.
        target->required = on;
        self->changed();
    });
    row->addWidget(toggle);
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Directly under the chips if there are any and above the page.
    column->insertWidget(_chips ? 1 : 0, editor);
    _editor = editor;
    _editorFor = field;
}

void FieldPlacer::rebuildBar()
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (_bar) {
        _bar->hide();
        _bar->deleteLater();
    }
    const auto l10n = catalogueOf(this);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("signPlacerBar"));
    auto* row = kit::row(bar, {}, 8);
    QPointer<FieldPlacer> self(this);
    // Two to eight pages get dots, more get previous and next buttons, and a single page gets
    // neither.
    if (_pageCount >= 2 && _pageCount <= 8) {
        auto* dots = new PageDots(_pageCount, _page, [self](int index) {
            if (self) {
                self->goTo(index);
            }
        });
        dots->setObjectName(QStringLiteral("signPlacerDots"));
        row->addWidget(dots);
    } else if (_pageCount > 8) {
        const PageTurnButtons turns =
            pageTurnButtons(this, QStringLiteral("signPlacerPrev"), QStringLiteral("signPlacerNext"),
                            [self](int step) {
                                if (self) {
                                    self->goTo(self->page() + step);
                                }
                            },
                            {40, 32});
        turns.prev->setEnabled(_page > 0);
        // _page counts from 0: on the last of 12 pages it is 11, and 11 + 1 < 12 fails, so the
        // next button is disabled.
        turns.next->setEnabled(_page + 1 < _pageCount);
        row->addWidget(turns.prev);
        row->addWidget(turns.next);
    }
    if (_pageCount > 1) {
        auto* counter = new KitLabel(l10n->appPageOf(placerTwoDigits(_page + 1), placerTwoDigits(_pageCount)),
                                     [](const QWidget* w) { return kit::mono(w, std::nullopt, 11, 0.6, 600); });
        counter->setObjectName(QStringLiteral("signPlacerCounter"));
        row->addWidget(counter);
    }
    row->addStretch(1);
    auto* change = new PlacerLink(kit::upperCased(this, l10n->signPlacerChange()), bar);
    change->setObjectName(QStringLiteral("signPlacerChange"));
    change->setAccessibleName(l10n->pdfRedactChooseAnother());
    connect(change, &QAbstractButton::clicked, this, [self] {
        if (self && self->_options.onReplace) {
            self->_options.onReplace();
        }
    });
    row->addWidget(change);
    // Appended at the end, which keeps the bar below the stage.
    column->addWidget(bar);
    _bar = bar;
}

void FieldPlacer::refreshPage()
{
    if (!_pageView || !_stage) {
        return;
    }
    // Has to come before the page size is read below, as a new aspect can resize the page.
    static_cast<PlacerStage*>(_stage.data())->setAspect(pageAspect(_page));
    auto* page = static_cast<PlacerPageView*>(_pageView.data());
    const auto found = _images.find(_page);
    page->setImage(found != _images.end() ? found->second : std::nullopt);
    const auto l10n = catalogueOf(this);
    page->setAccessibleName(
        _armed ? l10n->signPlacerPageTap(_page + 1, kit::lowerCased(this, signKindLabel(*_armed, *l10n)))
               : l10n->pdfRotatePageLabel(_page + 1));
    for (QWidget* box : boxes()) {
        box->hide();
        box->deleteLater();
        // Boxes marked for deletion stay children of the page for a while; without their name
        // boxes() no longer finds them.
        box->setObjectName(QString());
    }
    const std::shared_ptr<PlacedField> chosen = selected();
    const double w = _pageView->width();
    const double h = _pageView->height();
    if (_options.fields) {
        for (const std::shared_ptr<PlacedField>& field : *_options.fields) {
            if (field->page != _page) {
                continue;
            }
            const PlacerPerson* person = personOf(field->person);
            // With no people to show, the box gets no name and a theme colour picked by the stored
            // index.
            PlacerPerson shown = person ? *person : PlacerPerson{QString(), kit::colorsFor(this).person(field->person)};
            auto* box = new PlacerFieldBox(this, field, shown, field == chosen, _pageView);
            // Fractions become whole pixels: x 0.33, y 0.48, 0.34 by 0.04 on 600 by 800 gives 204
            // by 32 at (198, 384).
            box->setGeometry(QRectF(field->x * w, field->y * h, field->w * w, field->h * h).toRect());
            box->show();
        }
    }
    requestImage();
}

void FieldPlacer::requestImage()
{
    // An entry in _images stops the request whether it is rendered, pending or failed. A page
    // without a width is left for the refresh that its first resize brings.
    if (!_pageView || !_inspected || _images.count(_page) || _pageView->width() <= 0 || _options.file.isEmpty()) {
        return;
    }
    // Device pixels, limited to 300 to 1000: a page 400 wide on a screen of ratio 2 is rendered at
    // 800. The cache goes by page alone, so after a resize the same image is stretched.
    const int width = std::clamp(int(std::lround(_pageView->width() * _pageView->devicePixelRatioF())), 300, 1000);
    // Marked as pending before the rendering starts, so the refreshes that come during the wait do
    // not start a second one.
    _images[_page] = std::nullopt;
    unawaited(render(this, _options.file, _page, width), QStringLiteral("FieldPlacer.render"));
}

} // namespace orvel
