// Renders every control of the kit in both desktop themes, in English and
// Arabic (right to left), into ORVEL_SCREENSHOT_DIR, and one contact sheet
// per theme; fails when a render throws or comes out blank.
#include "ui/kit/app_card.h"
#include "ui/kit/box_canvas.h"
#include "ui/kit/dashed_key.h"
#include "ui/kit/desk_file_row.h"
#include "ui/kit/document_preview_pane.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/error_state.h"
#include "ui/kit/file_tile.h"
#include "ui/kit/file_thumb.h"
#include "ui/kit/info_row.h"
#include "ui/kit/instrument_header.h"
#include "ui/kit/key_button.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/ink_canvas.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/mono_label.h"
#include "ui/kit/notice.h"
#include "ui/kit/mono_tag.h"
#include "ui/kit/option_group.h"
#include "ui/kit/page_dots.h"
#include "ui/kit/paper_sheet.h"
#include "ui/kit/person_avatar.h"
#include "ui/kit/pill_button.h"
#include "ui/kit/primary_button.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/screen_module.h"
#include "ui/kit/segment_track.h"
#include "ui/kit/skeleton_tile.h"
#include "ui/kit/slab.h"
#include "ui/kit/slide_to_confirm.h"
#include "ui/kit/status_pill.h"
#include "ui/kit/tool_icon_badge.h"
#include "ui/kit/well.h"

#include "kit_fixture.h"

#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace orvel;

namespace {

// One picture to take: the name becomes part of the file name, so two entries must not share one,
// and the size is that of the window. make builds the widget when called, with the window as
// context for theme and language and the folder holding the sample files. The result goes to hold,
// whose window then owns it.
struct Control {
    QString name;
    QSize size;
    std::function<QWidget*(const QWidget* context, const QString& folder)> make;
};

// Stands in for a confirm action where the control wants a coroutine. It finishes without
// suspending, so no task is left waiting when the window goes away.
QCoro::Task<void> nothing()
{
    co_return;
}

// The makers capture nothing and build nothing until they are called, so the list can be made
// before there is a window. Each call gives new widgets, which is needed because every window
// deletes the one it held.
QList<Control> controls()
{
    return {
        {"app-card", {360, 120}, [](const QWidget*, const QString&) {
             return new AppCard(new MonoLabel(QStringLiteral("Card content")));
         }},
        {"option-group", {380, 200}, [](const QWidget*, const QString&) {
             return new OptionGroup(QStringLiteral("Quality"), QStringLiteral("How small the file gets"),
                                    {new ChoiceSegments(1, {{0, "Low"}, {1, "Medium"}, {2, "High"}}, [](QVariant) {})});
         }},
        {"notice", {360, 60}, [](const QWidget*, const QString&) {
             return new Notice(QStringLiteral("Scanned pages may grow when compressed."), true);
         }},
        {"labeled-slider", {360, 80}, [](const QWidget*, const QString&) {
             return new LabeledSlider(QStringLiteral("Quality"), 72, 30, 95, 13, [](double) {});
         }},
        {"segment-track", {380, 60}, [](const QWidget*, const QString&) {
             // The values are strings here and ints in the option group; both travel as QVariant.
             // The long third label shows how the track copes with texts of very uneven length.
             return new SegmentTrack(QStringLiteral("b"), {{"a", "Pages"}, {"b", "Ranges"}, {"c", "Every page in its own file"}},
                                     [](QVariant) {});
         }},
        {"empty-state", {360, 260}, [](const QWidget*, const QString&) {
             return new EmptyState(KitIcon::file, QStringLiteral("No files yet"), QStringLiteral("Files you make appear here."));
         }},
        {"error-state", {360, 260}, [](const QWidget* c, const QString&) { return ErrorState::create(c, [] {}); }},
        {"round-icon-buttons", {200, 70}, [](const QWidget*, const QString&) {
             auto* row = new QWidget;
             auto* h = new QHBoxLayout(row);
             h->addWidget(new RoundIconButton(KitIcon::chevronBack, QStringLiteral("Back"), [] {}));
             h->addWidget(new RoundIconButton(KitIcon::star, QStringLiteral("Favourite"), [] {}, true));
             // Left without a callback, unlike the two before it, so the row shows both cases.
             h->addWidget(new RoundIconButton(KitIcon::close, QStringLiteral("Close")));
             return row;
         }},
        {"pill-buttons", {380, 150}, [](const QWidget*, const QString&) {
             auto* col = new QWidget;
             auto* v = new QVBoxLayout(col);
             v->addWidget(new PillButton(QStringLiteral("Open a file"), [] {}, KitIcon::upload));
             v->addWidget(new PillButton(QStringLiteral("Disabled"), {}, KitIcon::upload));
             return col;
         }},
        {"primary-buttons", {380, 220}, [](const QWidget*, const QString&) {
             auto* col = new QWidget;
             auto* v = new QVBoxLayout(col);
             // Three states under each other: with an action, with an empty one, and busy.
             v->addWidget(new PrimaryButton(QStringLiteral("Compress PDF"), [] {}));
             v->addWidget(new PrimaryButton(QStringLiteral("No action"), {}));
             v->addWidget(new PrimaryButton(QStringLiteral("Busy"), [] {}, KitIcon::arrowForward, true));
             return col;
         }},
        {"info-row", {360, 50}, [](const QWidget*, const QString&) {
             return new InfoRow(QStringLiteral("Pages"), QStringLiteral("12"));
         }},
        {"badges-and-pills", {380, 110}, [](const QWidget* c, const QString&) {
             auto* col = new QWidget;
             auto* v = new QVBoxLayout(col);
             auto* h = new QHBoxLayout;
             // The icon and size stay the same throughout, so any difference between the badges
             // comes from the category alone.
             for (ToolCategory cat : {ToolCategory::pdf, ToolCategory::sign, ToolCategory::scan, ToolCategory::images,
                                      ToolCategory::convert, ToolCategory::security}) {
                 h->addWidget(new ToolIconBadge(KitIcon::pdf, cat, 40));
             }
             v->addLayout(h);
             auto* h2 = new QHBoxLayout;
             // The pill is not in the window yet, so the window is passed in for it to read its
             // surroundings from.
             h2->addWidget(OnDevicePill::create(c));
             h2->addWidget(new StatusPill(QStringLiteral("Signed"), QColor(0x2F, 0x55, 0xE8), KitIcon::checkCircle));
             v->addLayout(h2);
             return col;
         }},
        {"skeleton-list", {360, 200}, [](const QWidget*, const QString&) { return new SkeletonList(3, true); }},
        {"paper-sheet", {260, 260}, [](const QWidget*, const QString&) { return new PaperSheet; }},
        {"slide-to-confirm", {380, 90}, [](const QWidget*, const QString&) {
             auto* s = new SlideToConfirm(QStringLiteral("Slide to sign"), QStringLiteral("Signing"), nothing,
                                          QStringLiteral("Slide to sign"));
             return s;
         }},
        {"instrument-header", {420, 70}, [](const QWidget* c, const QString&) {
             InstrumentHeaderOptions o;
             o.title = QStringLiteral("Sign document");
             o.subtitle = QStringLiteral("Step 2 of 3");
             o.trailing = new PersonAvatar(0, QStringLiteral("ada"));
             o.actions = {new RoundIconButton(KitIcon::star, QStringLiteral("Favourite"), [] {})};
             o.onClose = [] {};
             // The constructor takes a pointer that is not const, while make promises a const
             // context. The cast is well defined because the window itself was never created
             // const.
             return new InstrumentHeader(o, const_cast<QWidget*>(c));
         }},
        {"keycaps", {380, 90}, [](const QWidget*, const QString&) {
             auto* row = new QWidget;
             auto* h = new QHBoxLayout(row);
             KeyButtonOptions raised;
             raised.onTap = [] {};
             raised.height = 56;
             raised.accessibleLabel = QStringLiteral("Add a page");
             h->addWidget(new KeyButton(new MonoLabel(QStringLiteral("Add page")), raised));
             KeyButtonOptions flat;
             // This key differs from the first in two ways: it is not raised and it has no tap
             // action.
             flat.raised = false;
             flat.height = 56;
             h->addWidget(new KeyButton(new MonoLabel(QStringLiteral("Flat key")), flat));
             return row;
         }},
        {"slabs", {400, 330}, [](const QWidget*, const QString&) {
             auto* col = new QWidget;
             auto* v = new QVBoxLayout(col);
             // The braces fill the slab's options by position, so these four lines depend on the
             // order of its fields; the two bools side by side could be swapped without a compile
             // error. The second slab has no subtitle and the fourth has an empty callback.
             v->addWidget(new Slab({QStringLiteral("Sign now"), QStringLiteral("2 fields left"), [] {}, true, false, KitIcon::arrowForward}));
             v->addWidget(new Slab({QStringLiteral("Signing"), std::nullopt, [] {}, true, true, KitIcon::arrowForward}));
             v->addWidget(new Slab({QStringLiteral("Add a signer"), QStringLiteral("By email"), [] {}, false, false, KitIcon::add}));
             v->addWidget(new Slab({QStringLiteral("Send request"), QStringLiteral("Needs a signer"), {}, false, false, KitIcon::upload}));
             return col;
         }},
        {"well-and-module", {400, 200}, [](const QWidget*, const QString&) {
             auto* row = new QWidget;
             auto* h = new QHBoxLayout(row);
             auto* well = new Well(new PersonAvatar(1, QStringLiteral("Ben")));
             // The two minimum widths, 150 and 200, leave 50 of the window's 400 pixels for the
             // row's margins and spacing.
             well->setMinimumSize(150, 170);
             h->addWidget(well);
             QRadialGradient glow(QPointF(0.2, 0.1), 0.9);
             // Both stops are white and only the alpha falls, from 40 to 0, so the glow fades out
             // without a change of hue.
             glow.setColorAt(0, QColor(255, 255, 255, 40));
             glow.setColorAt(1, QColor(255, 255, 255, 0));
             auto* title = new MonoLabel(QStringLiteral("Vault"), QColor(0xF4, 0xF4, 0xF5));
             auto* module = new ScreenModule({title, new MonoTag(QStringLiteral("3 saved"), QColor(0x11, 0x11, 0x11),
                                                                 QColor(0xD4, 0xFF, 0x3A))},
                                             QMargins(16, 16, 16, 16), 20, glow);
             module->setMinimumSize(200, 170);
             h->addWidget(module);
             return row;
         }},
        {"tags-and-avatars", {380, 80}, [](const QWidget* c, const QString&) {
             auto* row = new QWidget;
             auto* h = new QHBoxLayout(row);
             // The colours are read from the window, as the tags have no parent yet, and so follow
             // the theme being rendered.
             const kit::Roles r = kit::roles(c);
             h->addWidget(new MonoTag(QStringLiteral("Draft"), r.body, r.canvas));
             h->addWidget(new MonoTag(QStringLiteral("مسودة"), r.highlightText, r.highlightFill));
             // Each literal decays to a plain char pointer inside its pair, which gives all the
             // pairs one type despite their different lengths. The names go beyond ASCII, hence
             // fromUtf8 below.
             for (auto [i, name] : {std::pair{0, "ada"}, std::pair{1, "Émile"}, std::pair{2, ""}, std::pair{3, "زينب"}}) {
                 h->addWidget(new PersonAvatar(i, QString::fromUtf8(name)));
             }
             h->addStretch();
             return row;
         }},
        {"dashed-key-and-dots", {380, 120}, [](const QWidget*, const QString&) {
             auto* col = new QWidget;
             auto* v = new QVBoxLayout(col);
             v->addWidget(new DashedKey(QStringLiteral("Add signer"), [] {}));
             v->addWidget(new DashedKey(QStringLiteral("Add field")));
             v->addWidget(new PageDots(4, 1, [](int) {}), 0, Qt::AlignHCenter);
             return col;
         }},
        {"ink-canvas", {360, 180}, [](const QWidget*, const QString&) {
             // The canvas is given the list's address and outlives this call, so a local list
             // would leave it with a dangling pointer. Being static, the list is shared by all
             // renders and has to be cleared first. That is harmless to the previous canvas, which
             // went with its window.
             static QList<InkStroke> strokes;
             strokes.clear();
             // The points lie between 0 and 1 and are not pixels of the 360 by 180 window.
             InkStroke pen{0xFF111111, 0.012, false, {{0.1, 0.6}, {0.3, 0.2}, {0.5, 0.7}, {0.8, 0.3}}};
             InkStroke marker{0xFFD4FF3A, 0.05, true, {{0.1, 0.5}, {0.9, 0.5}}};
             strokes << pen << marker;
             return new InkCanvas(&strokes, [] { return InkStroke{}; }, [] {});
         }},
        {"box-canvas", {360, 180}, [](const QWidget*, const QString&) {
             // Static for the same reason as the strokes above: the canvas holds on to the
             // address. The assignment replaces whatever an earlier render left.
             static QList<CanvasBox> boxes;
             boxes = {{0.1, 0.1, 0.3, 0.3}, {0.5, 0.4, 0.4, 0.4}};
             // A page picture scaled to the canvas, as screens show a page under it.
             QPixmap page(300, 150);
             // A new pixmap starts with undefined contents, so it needs a fill before the lines
             // are drawn.
             page.fill(Qt::white);
             {
                 // The inner block ends the painter before the pixmap is handed to the label. The
                 // rectangle leaves a margin of 20 pixels on every side of the 300 by 150 page.
                 QPainter p(&page);
                 paintSheetLines(p, QRectF(20, 20, 260, 110), {0.6, 1.0, 1.0, 0.7, 0.9, 0.5}, 6, 12, QColor(0xD8, 0xD8, 0xD8));
             }
             auto* under = new QLabel;
             under->setPixmap(page);
             under->setScaledContents(true);
             // A label with a pixmap asks for at least the pixmap's size. This explicit minimum
             // overrides that, so the page can shrink with the canvas.
             under->setMinimumSize(1, 1);
             return new BoxCanvas(&boxes, [] {}, under, QColor(0, 0, 0, 90), QColor(0xFF, 0x5B, 0x1A));
         }},
        {"file-tiles", {380, 260}, [](const QWidget*, const QString& folder) {
             auto* col = new QWidget;
             auto* v = new QVBoxLayout(col);
             auto* h = new QHBoxLayout;
             // Of these four files only photo.png holds a real picture, so the row shows a decoded
             // thumbnail next to files whose contents cannot be decoded.
             h->addWidget(new FileThumb(folder + "/report.pdf", 40));
             h->addWidget(new FileThumb(folder + "/photo.png", 44));
             h->addWidget(new FileThumb(folder + "/notes.docx", 56));
             h->addWidget(new FileThumb(folder + "/pack.zip", 56));
             v->addLayout(h);
             v->addWidget(new FileTile(folder + "/report.pdf", [] {}));
             v->addWidget(new DeskHeading(QStringLiteral("Recent")));
             v->addWidget(new DeskFileRow(folder + "/budget.xlsx", QStringLiteral("12 KB · Today"), {}, true));
             return col;
         }},
    };
}

// Must run before the makers that name these files. The photo is a real 64 by 48 image; the others
// hold a single byte and matter only for their names and extensions. Each file is closed, and so
// flushed, at the end of its turn in the loop.
void writeFixtures(const QString& folder)
{
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(QColor(0x3B, 0xC9, 0xDB));
    photo.save(folder + "/photo.png");
    for (const char* name : {"report.pdf", "notes.docx", "pack.zip", "budget.xlsx"}) {
        QFile f(folder + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write("x");
    }
}

} // namespace

TEST(KitRender, EveryControlInBothThemesAndBothDirections)
{
    // The folder and its files are removed when this object goes out of scope, so it is declared
    // ahead of every window that shows them.
    QTemporaryDir dir;
    writeFixtures(dir.path());
    struct Theme {
        QString name;
        // Points at the theme that the accessor returns by reference, so no theme is copied.
        const OrvelTheme* theme;
    } themes[] = {{"light", &OrvelApp::desktopLight()}, {"dark", &OrvelApp::desktopDark()}};
    for (const Theme& t : themes) {
        QList<QPair<QString, QImage>> sheet;
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
            for (const Control& c : controls()) {
                // A new window for every picture keeps one control's state out of the next, and
                // theme and direction are set before the control is built. The window's end also
                // deletes the control.
                orvel::testing::KitWindow win(*t.theme, language);
                QImage image;
                try {
                    QWidget* w = c.make(win.window.get(), dir.path());
                    win.hold(w, c.size);
                    // Thumbnails decode in the pool; the shot shows them decoded.
                    for (FileThumb* thumb : w->findChildren<FileThumb*>()) {
                        // The spy is connected before the state is read, so a finish signal after
                        // that point is counted. A thumbnail that has already finished would not
                        // signal again, hence the check before waiting. The wait runs the event
                        // loop and gives up after Qt's default of five seconds.
                        QSignalSpy decoded(thumb, &FileThumb::decodeFinished);
                        if (thumb->isDecoding()) {
                            decoded.wait();
                        }
                    }
                    // Takes the whole window and not just w, so the picture includes the theme's
                    // background around and behind the control.
                    image = win.window->grab().toImage();
                } catch (const std::exception& e) {
                    // FAIL returns from the test, so a throw ends the whole run, while a blank
                    // picture below is only recorded and the remaining controls are still
                    // rendered.
                    FAIL() << c.name.toStdString() << ": " << e.what();
                }
                EXPECT_TRUE(orvel::testing::hasContent(image)) << c.name.toStdString();
                // Gives names such as kit-notice-dark-ar, unique for each control, theme and
                // language, so no picture overwrites another.
                const QString name = QStringLiteral("kit-%1-%2-%3").arg(c.name, t.name, language);
                orvel::testing::keepScreenshot(image, name);
                // Only the English pictures go on the sheet, one tile for each control; the Arabic
                // ones are kept as single files.
                if (language == QLatin1String("en")) {
                    sheet.append({c.name, image});
                }
            }
        }
        // The sheet takes the theme's own background, and contactSheet picks black or white
        // captions from its lightness.
        orvel::testing::keepScreenshot(orvel::testing::contactSheet(sheet, colorsOf(*t.theme).background),
                                       QStringLiteral("kit-contact-sheet-") + t.name);
    }
}
