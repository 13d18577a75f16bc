/*
 * Keeps a list of image pages and turns edits to them into new image files. An edit renders the
 * page's source with its current look (filter, quarter turns, brightness, contrast), runs under
 * the shared BusyState and swaps the result in through takeRenders(); a Renders holder deletes
 * results that were not taken. Pages are found again by key after a wait, since indexes shift. A
 * removed page keeps its files until the undo time passes or another removal comes. card() builds
 * the controls, whose buttons act on the next event loop turn, and the screen is redrawn through
 * _refresh.
 */
#include "screens/pdf/image_page_editor.h"

#include "core/async_tasks.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/image/image_service.h"
#include "services/image/image_tool_runners.h"
#include "services/io/file_write.h"
#include "services/pdf/pdf_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/notice_host.h"
#include "ui/kit/app_card.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/labeled_slider.h"

#include <QFileInfo>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace orvel {

ImagePageEditor::ImagePageEditor(QWidget* screen, BusyState* busy, std::function<void()> refresh,
                                 std::function<QString(const AppLocalizations&)> removedText, bool ownsSources)
    : QObject(screen), _screen(screen), _busy(busy), _refresh(std::move(refresh)), _removedText(std::move(removedText)),
      _ownsSources(ownsSources), _settle(new QTimer(this))
{
    _settle->setSingleShot(true);
    _settle->setInterval(settleMs);
    // The page is looked up by key when the timer fires, because it may have moved or gone since
    // the slider changed.
    connect(_settle, &QTimer::timeout, this, [this] {
        const int index = indexOfKey(_settleKey);
        if (index >= 0) {
            unawaited(edit(index), QStringLiteral("ImagePageEditor.edit"));
        }
    });
}

ImagePageEditor::~ImagePageEditor()
{
    // A page still waiting for its undo has files that no list entry leads to any more. The pages
    // in the list are left alone; discardAll() is the call for those.
    discardRemoved();
}

QStringList ImagePageEditor::files() const
{
    QStringList out;
    for (const ImagePdfPage& page : _pages) {
        out << page.file;
    }
    return out;
}

int ImagePageEditor::selected() const
{
    return _pages.isEmpty() ? 0 : std::clamp(_selected, 0, int(_pages.size()) - 1);
}

int ImagePageEditor::indexOfKey(int key) const
{
    for (int i = 0; i < _pages.size(); ++i) {
        if (_pages[i].key == key) {
            return i;
        }
    }
    return -1;
}

// Works while a render runs, unlike move() and remove(): the existing pages keep their keys, and
// edit() looks its page up again. The first added page becomes the selected one, so adding two
// files to a list of three selects index 3. The caller has to refresh the screen.
void ImagePageEditor::append(const QStringList& files)
{
    if (files.isEmpty()) {
        return;
    }
    _busy->edited([&] {
        _selected = int(_pages.size());
        for (const QString& file : files) {
            // File and source start as the same path. applyRender() compares the two, so the first
            // render does not delete the source.
            _pages.append(ImagePdfPage{file, file, ScanFilter::original, 0, 0, 0, false, _nextKey++});
        }
    });
}

bool ImagePageEditor::select(int index)
{
    if (index < 0 || index >= _pages.size() || index == _selected) {
        return false;
    }
    _selected = index;
    return true;
}

// _adjustToggled marks this page for its next card() build, which animates the panel once. Being
// busy does not matter here, as no image changes.
void ImagePageEditor::toggleAdjust(int index)
{
    if (index < 0 || index >= _pages.size()) {
        return;
    }
    _pages[index].adjustOpen = !_pages[index].adjustOpen;
    _adjustToggled = _pages[index].key;
    _refresh();
}

// Only stores the values; no render starts and no refresh runs, so a slider being dragged is not
// rebuilt under the mouse. The render follows when the slider is released or settles.
void ImagePageEditor::setAdjusting(int index, double brightness, double contrast)
{
    if (_busy->busy() || index < 0 || index >= _pages.size()) {
        return;
    }
    _pages[index].brightness = std::clamp(brightness, -1.0, 1.0);
    _pages[index].contrast = std::clamp(contrast, -1.0, 1.0);
}

// Changes one page's look and renders it from the source, returning whether the run completed.
// With nothing but an index it renders the values setAdjusting() stored. The new look is written
// to the page before the wait and put back if the run does not complete.
QCoro::Task<bool> ImagePageEditor::edit(int index, int addTurns, std::optional<ScanFilter> filter, bool reset)
{
    if (_busy->busy() || index < 0 || index >= _pages.size()) {
        co_return false;
    }
    QPointer<ImagePageEditor> self(this);
    ImagePdfPage& page = _pages[index];
    const ImagePdfPage before = page;
    if (reset) {
        page.brightness = 0;
        page.contrast = 0;
    }
    // A given filter wins even with reset; reset alone goes back to the original filter and leaves
    // the turns as they are.
    page.filter = filter.value_or(reset ? ScanFilter::original : page.filter);
    // Brings the turns into 0 to 3, for negative ones too: 3 plus 1 gives 0, while 0 minus 1
    // leaves a remainder of -1, which becomes 3.
    page.quarterTurns = ((page.quarterTurns + addTurns) % 4 + 4) % 4;
    RenderScanPageRequest request;
    request.look = lookOf(page);
    const int key = page.key;
    ImageService* images = AppScope::of(_screen).images();
    // Shared by the work and the callback. If no page takes a render, the last owner of the holder
    // to go deletes its file.
    auto renders = std::make_shared<Renders>();
    BusyState::ContextWork work = [images, request, key, renders](JobContext context) {
        return holdRender(images, request, key, renders, std::move(context));
    };
    std::function<void()> done = [self, renders] {
        if (self) {
            self->takeRenders(*renders);
        }
    };
    QCoro::Task<bool> running = _busy->runBusyInContext(std::move(work), done);
    const bool completed = co_await std::move(running);
    if (!self) {
        co_return completed;
    }
    // A list edited meanwhile (pages added) still takes the render of a page it keeps.
    if (completed && !renders->pages.isEmpty()) {
        // A render still in the holder means done has not run yet. takeRenders() empties the
        // holder, so a render cannot be applied twice.
        self->_busy->setState(done);
    }
    const int now = self->indexOfKey(key);
    // Only the four look values go back; the page's place and its open panel stay as they are now.
    if (!completed && now >= 0) {
        ImagePdfPage& back = self->_pages[now];
        back.filter = before.filter;
        back.quarterTurns = before.quarterTurns;
        back.brightness = before.brightness;
        back.contrast = before.contrast;
    }
    self->_refresh();
    co_return completed;
}

// Every call restarts the single-shot timer, so a run of key presses or wheel steps gives one
// render, after the last. The slider is remembered so that the card rebuilt by the render can
// return the keyboard to it.
void ImagePageEditor::settleAdjusting(int key, bool brightness)
{
    _settleKey = key;
    _keyboardSlider = std::make_pair(key, brightness);
    _settle->start();
}

void ImagePageEditor::focusWhenShown(QWidget* control)
{
    // Takes the focus at the first show, or on the next turn when shown already.
    class OnShow : public QObject {
    public:
        // Owned by the control, so it also goes away with a control that is never shown.
        explicit OnShow(QWidget* control) : QObject(control), _control(control)
        {
            control->installEventFilter(this);
            QTimer::singleShot(0, this, [this] { take(); });
        }

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Show) {
                QTimer::singleShot(0, this, [this] { take(); });
            }
            return false;
        }

    private:
        void take()
        {
            // While the control is hidden the watcher stays and waits for the next show event.
            if (_control->isVisible()) {
                _control->setFocus(Qt::OtherFocusReason);
                deleteLater();
            }
        }
        QWidget* _control;
    };
    new OnShow(control);
}

// card() installs this filter on slider handles only, so the cast to QWidget holds.
bool ImagePageEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Tabbing or clicking away from a shown slider ends its hold on the
    // keyboard; a rebuild that hides or deletes it does not.
    if (event->type() == QEvent::FocusOut && static_cast<QWidget*>(watched)->isVisible()) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason
            || reason == Qt::ShortcutFocusReason) {
            _keyboardSlider.reset();
        }
    }
    return QObject::eventFilter(watched, event);
}

void ImagePageEditor::applyRender(int index, const QString& rendered)
{
    ImagePdfPage& page = _pages[index];
    const QString previous = page.file;
    page.file = rendered;
    // The source must stay, as every later render starts from it; an earlier render is of no more
    // use once the page shows the new one.
    if (previous != page.source) {
        deleteQuietlyNow(previous);
    }
}

// Deletes the files no page took, for instance when the run did not complete or the editor was
// gone. takeRenders() empties the list before it hands files to pages.
ImagePageEditor::Renders::~Renders()
{
    for (const FilteredScanPage& page : pages) {
        deleteQuietlyNow(page.file);
    }
}

ScanPageLook ImagePageEditor::lookOf(const ImagePdfPage& page)
{
    return ScanPageLook{page.source, page.filter, page.quarterTurns, page.brightness, page.contrast};
}

void ImagePageEditor::takeRenders(Renders& renders)
{
    // Emptying the holder first passes the files on, so its destructor does not delete one now in
    // use and a second call finds nothing.
    for (const FilteredScanPage& render : std::exchange(renders.pages, {})) {
        const int index = indexOfKey(render.key);
        if (index < 0) {
            // The page went meanwhile; its render has no one to show it.
            deleteQuietlyNow(render.file);
            continue;
        }
        ImagePdfPage& page = _pages[index];
        // The page takes the look that was really rendered. After filterAll() this is the first
        // moment the page changes; edit() has set the same values already.
        page.filter = render.look.filter;
        page.brightness = render.look.brightness;
        page.contrast = render.look.contrast;
        applyRender(index, render.file);
    }
}

JobTask<void> ImagePageEditor::holdRender(ImageService* images, RenderScanPageRequest request, int key,
                                          std::shared_ptr<Renders> renders, JobContext context)
{
    const ScanPageLook look = request.look;
    JobTask<QString> rendering = runRenderScanPage(images, std::move(request), std::move(context));
    const QString rendered = co_await std::move(rendering);
    renders->pages.append(FilteredScanPage{key, look, rendered});
}

JobTask<void> ImagePageEditor::holdFiltered(ImageService* images, FilterScanPagesRequest request,
                                            std::shared_ptr<Renders> renders, JobContext context)
{
    JobTask<QList<FilteredScanPage>> filtering = runFilterScanPages(images, std::move(request), std::move(context));
    const QList<FilteredScanPage> rendered = co_await std::move(filtering);
    renders->pages.append(rendered);
}

// Renders all pages in one busy run. Unlike edit() it leaves the pages untouched until
// takeRenders(), so a run that does not complete needs nothing put back.
QCoro::Task<bool> ImagePageEditor::filterAll(std::optional<ScanFilter> filter)
{
    if (_busy->busy() || _pages.isEmpty()) {
        co_return false;
    }
    QPointer<ImagePageEditor> self(this);
    FilterScanPagesRequest request;
    request.filter = filter;
    for (const ImagePdfPage& page : _pages) {
        request.pages.append({page.key, lookOf(page)});
    }
    ImageService* images = AppScope::of(_screen).images();
    auto renders = std::make_shared<Renders>();
    BusyState::ContextWork work = [images, request, renders](JobContext context) {
        return holdFiltered(images, request, renders, std::move(context));
    };
    std::function<void()> done = [self, renders] {
        if (self) {
            self->takeRenders(*renders);
        }
    };
    QCoro::Task<bool> running = _busy->runBusyInContext(std::move(work), done);
    const bool completed = co_await std::move(running);
    if (self && completed && !renders->pages.isEmpty()) {
        self->_busy->setState(done);
    }
    if (self) {
        self->_refresh();
    }
    co_return completed;
}

void ImagePageEditor::move(int from, int to)
{
    if (_busy->busy() || from < 0 || from >= _pages.size() || to < 0 || to >= _pages.size() || from == to) {
        return;
    }
    // The selection follows the page, not the place: with A, B, C and A selected, moving 0 to 2
    // gives B, C, A and selects 2.
    const int selectedKey = _pages[selected()].key;
    _busy->edited([&] {
        _pages.move(from, to);
        _selected = indexOfKey(selectedKey);
    });
    _refresh();
}

void ImagePageEditor::discard(const ImagePdfPage& page) const
{
    page.discard();
    // The source is deleted only if the editor was told it owns the sources; otherwise it stays
    // with whoever supplied it.
    if (_ownsSources && !page.source.isEmpty()) {
        deleteQuietlyNow(page.source);
    }
}

void ImagePageEditor::discardRemoved()
{
    if (_removed) {
        discard(_removed->second);
        _removed.reset();
    }
}

// Deletes the files of the listed pages and of the one waiting for its undo. It neither refreshes
// the screen nor reports an edit.
void ImagePageEditor::discardAll()
{
    for (const ImagePdfPage& page : std::as_const(_pages)) {
        discard(page);
    }
    _pages.clear();
    discardRemoved();
}

// Takes a page out of the list but keeps its files while the undo is offered. Only one removal can
// be undone at a time, and _removedToken ties the notice and the timer to theirs, so those of an
// earlier removal do nothing.
void ImagePageEditor::remove(int index)
{
    if (_busy->busy() || index < 0 || index >= _pages.size()) {
        return;
    }
    // A page removed before and not brought back is gone for good now.
    discardRemoved();
    _busy->edited([&] {
        _removed = std::make_pair(index, _pages.takeAt(index));
        // With three pages and index 2 selected, removing 0 selects 1, which is the same page;
        // removing 2 itself is clamped to 1, the new last page.
        if (index < _selected) {
            --_selected;
        }
        _selected = _pages.isEmpty() ? 0 : std::clamp(_selected, 0, int(_pages.size()) - 1);
    });
    _refresh();
    const int token = ++_removedToken;
    QPointer<ImagePageEditor> self(this);
    NoticeHost* notices = NoticeHost::of(_screen);
    if (notices) {
        notices->hideCurrent();
    }
    const AppLocalizations& l10n = l10nOf(_screen);
    showSnack(QPointer<QWidget>(_screen), _removedText(l10n), SnackAction{l10n.signPadUndo(), [self, token] {
                  if (!self || self->_removedToken != token || !self->_removed) {
                      return;
                  }
                  const std::pair<int, ImagePdfPage> removed = *std::exchange(self->_removed, std::nullopt);
                  self->_busy->edited([&] {
                      const int place = std::min(removed.first, int(self->_pages.size()));
                      self->_pages.insert(place, removed.second);
                      self->_selected = place;
                  });
                  self->_refresh();
              }});
    // Remembered so that the timer hides this notice and not one shown later by something else.
    QPointer<QFrame> shown = notices ? notices->current() : nullptr;
    // The notice offers its undo for four seconds.
    QTimer::singleShot(undoMs, this, [self, token, notices = QPointer<NoticeHost>(notices), shown] {
        if (!self || self->_removedToken != token) {
            return;
        }
        if (notices && shown && notices->current() == shown) {
            notices->hideCurrent();
        }
        self->discardRemoved();
    });
}

// Builds the controls of one page from its present state. Most changes show only once the screen
// builds the card again after _refresh(). prefix goes in front of the object names, and the caller
// has to give the returned widget a parent.
QWidget* ImagePageEditor::card(int index, const QString& title, const QString& prefix, const QString& rotateTip)
{
    const AppLocalizations& l10n = l10nOf(_screen);
    const ImagePdfPage& page = pages()[index];
    const bool enabled = !_busy->busy();
    QPointer<ImagePageEditor> self(this);
    // Handlers wait one event loop turn, because the act may call _refresh() and destroy the very
    // button whose signal is running.
    const auto later = [self](std::function<void(ImagePageEditor*)> act) {
        QTimer::singleShot(0, self, [self, act] {
            if (self) {
                act(self);
            }
        });
    };

    auto* card = new QWidget;
    auto* v = new QVBoxLayout(card);
    v->setObjectName(prefix + QStringLiteral("CardColumn"));
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    // A screen may add to the end of the title row (the scan review's drag handle).
    auto* titleRow = new QHBoxLayout;
    titleRow->setObjectName(prefix + QStringLiteral("TitleRow"));
    titleRow->addWidget(new KitLabel(title, [](const QWidget* w) { return kit::titleStyle(w); }), 1);
    v->addLayout(titleRow);

    // Two by two: four chips in one row do not fit the options panel.
    auto* chips = new QGridLayout;
    chips->setSpacing(6);
    int chip = 0;
    const QList<std::pair<ScanFilter, QString>> filters{{ScanFilter::original, l10n.pdfScanFilterOriginal()},
                                                        {ScanFilter::document, l10n.pdfScanFilterDocument()},
                                                        {ScanFilter::grayscale, l10n.pdfScanFilterGrayscale()},
                                                        {ScanFilter::blackWhite, l10n.pdfScanFilterBw()}};
    for (const auto& [filter, label] : filters) {
        auto* button = new QPushButton(kit::asWritten(label));
        button->setObjectName(prefix + QStringLiteral("Filter_") + toString(filter));
        button->setCheckable(true);
        button->setChecked(page.filter == filter);
        button->setProperty("orvelButton", page.filter == filter ? QStringLiteral("filled") : QString());
        button->setEnabled(enabled);
        // f is a copy, since the list the loop runs over is gone when the click comes.
        connect(button, &QPushButton::clicked, this, [later, index, f = filter] {
            later([index, f](ImagePageEditor* s) { unawaited(s->edit(index, 0, f), QStringLiteral("ImagePageEditor.edit")); });
        });
        chips->addWidget(button, chip / 2, chip % 2);
        ++chip;
    }
    v->addLayout(chips);

    auto* actions = new QHBoxLayout;
    auto* adjust = new QPushButton(kit::asWritten(l10n.pdfScanAdjust()));
    adjust->setObjectName(prefix + QStringLiteral("Adjust"));
    adjust->setProperty("orvelButton", QStringLiteral("text"));
    // Not disabled while busy, since opening the panel touches no image.
    connect(adjust, &QPushButton::clicked, this,
            [later, index] { later([index](ImagePageEditor* s) { s->toggleAdjust(index); }); });
    actions->addWidget(adjust);
    actions->addStretch();
    auto* rotate = new QPushButton(QStringLiteral("⟳"));
    rotate->setObjectName(prefix + QStringLiteral("Rotate"));
    kit::setToolTipText(rotate, rotateTip);
    rotate->setAccessibleName(rotateTip);
    rotate->setEnabled(enabled);
    connect(rotate, &QPushButton::clicked, this, [later, index] {
        later([index](ImagePageEditor* s) { unawaited(s->edit(index, 1), QStringLiteral("ImagePageEditor.edit")); });
    });
    actions->addWidget(rotate);
    auto* remove = new QPushButton(QStringLiteral("✕"));
    remove->setObjectName(prefix + QStringLiteral("Remove"));
    kit::setToolTipText(remove, l10n.pdfScanRemove());
    remove->setAccessibleName(l10n.pdfScanRemove());
    remove->setEnabled(enabled);
    connect(remove, &QPushButton::clicked, this,
            [later, index] { later([index](ImagePageEditor* s) { s->remove(index); }); });
    actions->addWidget(remove);
    v->addLayout(actions);

    const bool toggled = _adjustToggled == page.key;
    if (toggled) {
        // Cleared at once, so later builds show the panel without animating it again.
        _adjustToggled.reset();
    }
    // A panel just closed is built once more to shrink away.
    if (page.adjustOpen || toggled) {
        auto* panel = new QWidget;
        panel->setObjectName(prefix + QStringLiteral("AdjustPanel"));
        auto* pv = new QVBoxLayout(panel);
        pv->setContentsMargins(0, 0, 0, 0);
        pv->setSpacing(10);
        const auto percentOf = [](double value) { return std::optional<QString>(QString::number(std::lround(value * 100))); };
        const auto slider = [&](const QString& label, double value, bool brightness) {
            // Forty steps from -1 to 1 are 0.05 each; percentOf shows 0.35 as 35.
            auto* s = new LabeledSlider(label, value, -1, 1, 40, [self, index, brightness](double to) {
                if (!self || index >= self->pages().size()) {
                    return;
                }
                const ImagePdfPage& p = self->pages()[index];
                // setAdjusting() takes both values, so the one this slider does not govern is read
                // from the page now, not when the card was built.
                self->setAdjusting(index, brightness ? to : p.brightness, brightness ? p.contrast : to);
            }, percentOf);
            s->setObjectName(brightness ? prefix + QStringLiteral("Brightness") : prefix + QStringLiteral("Contrast"));
            s->setEnabled(enabled);
            QSlider* handle = s->slider();
            // A drag renders the page once, when the slider lets go; the
            // keyboard, the wheel and a click beside the handle once the value rests.
            connect(handle, &QSlider::sliderPressed, _settle, &QTimer::stop);
            connect(handle, &QSlider::sliderReleased, this, [this, later, index, key = page.key, brightness] {
                // A click on the handle is how the mouse gives a slider the
                // keyboard: the card rebuilt by the render gives it back.
                _keyboardSlider = std::make_pair(key, brightness);
                later([index](ImagePageEditor* sc) { unawaited(sc->edit(index), QStringLiteral("ImagePageEditor.edit")); });
            });
            connect(handle, &QSlider::valueChanged, this, [this, handle, key = page.key, brightness] {
                if (!handle->isSliderDown()) {
                    settleAdjusting(key, brightness);
                }
            });
            handle->installEventFilter(this);
            // A disabled slider cannot take the keyboard; the hold then stays in _keyboardSlider
            // for a later card.
            if (enabled && _keyboardSlider == std::make_pair(page.key, brightness)) {
                focusWhenShown(handle);
            }
            return s;
        };
        pv->addWidget(slider(l10n.imgBrightness(), page.brightness, true));
        pv->addWidget(slider(l10n.imgContrast(), page.contrast, false));
        auto* resetRow = new QHBoxLayout;
        resetRow->addStretch();
        auto* reset = new QPushButton(kit::asWritten(l10n.pdfScanReset()));
        reset->setObjectName(prefix + QStringLiteral("Reset"));
        reset->setProperty("orvelButton", QStringLiteral("text"));
        reset->setEnabled(enabled && page.edited());
        connect(reset, &QPushButton::clicked, this, [later, index] {
            later([index](ImagePageEditor* s) {
                unawaited(s->edit(index, 0, std::nullopt, true), QStringLiteral("ImagePageEditor.edit"));
            });
        });
        resetRow->addWidget(reset);
        pv->addLayout(resetRow);
        v->addWidget(panel);
        if (toggled) {
            const int full = panel->sizeHint().height();
            auto* grow = new QPropertyAnimation(panel, "maximumHeight", panel);
            grow->setObjectName(QStringLiteral("adjustAnimation"));
            grow->setDuration(adjustAnimationMs);
            grow->setEasingCurve(QEasingCurve::InOutCubic);
            grow->setStartValue(page.adjustOpen ? 0 : full);
            grow->setEndValue(page.adjustOpen ? full : 0);
            // Set before the animation starts, so the panel is not first seen at the wrong height.
            panel->setMaximumHeight(page.adjustOpen ? 0 : full);
            // Copied, since the page may be gone from the list when the animation ends.
            const bool opening = page.adjustOpen;
            connect(grow, &QPropertyAnimation::finished, panel, [panel, opening] {
                if (opening) {
                    // Lifts the cap, so the panel can still grow if its contents do later.
                    panel->setMaximumHeight(QWIDGETSIZE_MAX);
                } else {
                    panel->hide();
                }
            });
            grow->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    auto* framed = new AppCard(card);
    framed->setObjectName(prefix + QStringLiteral("PagePanel"));
    return framed;
}

} // namespace orvel
