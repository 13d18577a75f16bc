/*
 * Checks the app's look from its data up to its pixels: colour sets, type scale, style builders,
 * theme lookup from widgets, font loading, style sheets and text direction. The early tests
 * compare plain values, while the later ones apply a theme to the application and read colours
 * from grabbed widgets. Style sheet, palette, message handler and registered fonts are shared by
 * the whole process. Tests that set a style sheet therefore clear it at the end, and the one on
 * font loading order runs in a process of its own.
 */
#include "ui/app_assets.h"
#include "ui/theme/desktop_theme.h"
#include "ui/theme/font_families.h"
#include "ui/theme/qt_theme.h"
#include "ui/theme/style_builders.h"
#include "ui/theme/text_direction.h"
#include "ui/theme/theme_scope.h"

#include "support/drawn_text.h"
#include "support/fresh_process.h"
#include "support/run_task.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace orvel;

namespace {

// The field list is a macro that calls its argument once per colour. Here each call expands to an
// increment, so the count follows the list by itself when a colour is added.
int colorFieldCount()
{
    int n = 0;
#define ORVEL_COUNT(name) ++n;
    ORVEL_COLOR_FIELDS(ORVEL_COUNT)
#undef ORVEL_COUNT
    return n;
}

} // namespace

TEST(OrvelColorsTest, SetsHoldTheThirtyNineColours)
{
    // A new colour has to be counted here too. The values below are written as alpha, red, green,
    // blue, so a leading FF means opaque.
    EXPECT_EQ(colorFieldCount(), 39);
    const auto& light = OrvelColors::light();
    const auto& dark = OrvelColors::dark();
    EXPECT_EQ(light.background.rgba(), 0xFFEFEBE2u);
    EXPECT_EQ(dark.background.rgba(), 0xFF141414u);
    EXPECT_EQ(light.typeTeal.rgba(), 0xFF1E8C9Bu);
    EXPECT_EQ(dark.infoInk.rgba(), 0xFF8EA5FFu);
    EXPECT_EQ(dark.onSolid.rgba(), 0xFF141414u);
}

// An index is taken round in threes, below zero as well: -3 lands on 0 and -1 on 2. C++'s own
// remainder would give -1 for -1 % 3, so negative indexes need care in the lookup.
TEST(OrvelColorsTest, PersonPalettesRepeatEveryThree)
{
    const auto& c = OrvelColors::light();
    EXPECT_EQ(c.person(0), c.person(3));
    EXPECT_EQ(c.person(0), c.person(-3));
    EXPECT_EQ(c.person(-1), c.person(2));
    EXPECT_EQ(c.person(0), (PersonColor{c.info, QColor(Qt::white), c.infoInk}));
    EXPECT_EQ(c.person(1), (PersonColor{c.accent, c.onAccent, c.accentInk}));
    EXPECT_EQ(c.person(2), (PersonColor{c.solid, c.onSolid, c.ink}));
}

TEST(OrvelColorsTest, LerpEndsAndAbsentOther)
{
    const auto& light = OrvelColors::light();
    const auto& dark = OrvelColors::dark();
    // With nothing to blend towards, the set stays as it is at every one of these positions.
    for (double t : {0.0, 0.3, 1.0}) {
        EXPECT_EQ(light.lerp(nullptr, t), light);
    }
    // The ends must be exact, not merely close, since other code compares whole sets for equality
    // to see that a switch has finished.
    EXPECT_EQ(light.lerp(&dark, 0), light);
    EXPECT_EQ(light.lerp(&dark, 1), dark);
    const OrvelColors mid = light.lerp(&dark, 0.5);
    EXPECT_NE(mid.background, light.background);
    EXPECT_NE(mid.background, dark.background);
}

TEST(OrvelColorsTest, FileTypeColoursFollowBucketOrder)
{
    const auto& c = OrvelColors::light();
    // The position in this list is the bucket number, so swapping two entries would recolour two
    // kinds of files.
    const QColor expected[] = {c.typeRed, c.typeBlue, c.typeGreen, c.typeOrange, c.typeTeal, c.typeViolet};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(c.typeColorAt(i), expected[i]) << i;
    }
}

TEST(DesktopPaletteTest, AccentWashAndLerpOfTheDarkFlag)
{
    // The first byte is the alpha: 0x24 is 36 of 255, about 14 percent, laid over whatever is
    // beneath.
    EXPECT_EQ(DesktopPalette::darkPalette().accentWash().rgba(), 0x24F0662Fu);
    const auto& light = DesktopPalette::light();
    const auto& dark = DesktopPalette::darkPalette();
    // A flag can't be blended, so it flips halfway: 0.49 still gives the light value and 0.5
    // already the dark one.
    EXPECT_FALSE(light.lerp(&dark, 0.49).dark);
    EXPECT_TRUE(light.lerp(&dark, 0.5).dark);
    EXPECT_EQ(light.lerp(nullptr, 0.7), light);
}

TEST(ThemeTest, LightAndDarkDifferOnlyInColours)
{
    const OrvelTheme light = buildTheme(Brightness::light);
    const OrvelTheme dark = buildTheme(Brightness::dark);
    EXPECT_FALSE(light.isDark());
    EXPECT_TRUE(dark.isDark());
// Expands to five checks for a single text style, and the style list then applies it to each of
// its entries. Colour is left out on purpose of the comparison, as it's the one part that may
// differ.
#define ORVEL_SAME_SHAPE(name)                                                                     \
    EXPECT_EQ(light.text.name.size, dark.text.name.size);                                          \
    EXPECT_EQ(light.text.name.weight, dark.text.name.weight);                                      \
    EXPECT_EQ(light.text.name.letterSpacing, dark.text.name.letterSpacing);                        \
    EXPECT_EQ(light.text.name.lineHeight, dark.text.name.lineHeight);                              \
    EXPECT_EQ(light.text.name.family, dark.text.name.family);
    ORVEL_TEXT_STYLES(ORVEL_SAME_SHAPE)
#undef ORVEL_SAME_SHAPE
    EXPECT_EQ(light.scheme.primaryContainer.rgba(), 0xFFFFDCCBu);
    EXPECT_EQ(dark.scheme.onError.rgba(), 0xFF111111u);
    EXPECT_EQ(light.text.displayLarge.size, 64);
    EXPECT_EQ(light.text.displayLarge.weight, 800);
    EXPECT_EQ(light.text.labelSmall.family, fontFamilies::jetBrainsMono);
    EXPECT_EQ(light.text.bodyMedium.color, OrvelColors::light().inkMuted);
    // The style sheet differs between the two only by colour values.
    QString a = qtStyleSheet(light), b = qtStyleSheet(dark);
    // (Colour values, and the check-mark image drawn in a colour.)
    static const QRegularExpression rgba(QStringLiteral("rgba\\([^)]*\\)|url\\([^)]*\\)"));
    // Both kinds of values are cut out of the two sheets, and what remains must match letter for
    // letter. A rule, size or selector present in only one theme would show up here.
    EXPECT_EQ(a.replace(rgba, QString()), b.replace(rgba, QString()));
}

TEST(ThemeTest, DesktopThemeDressesTheTypeScaleInInter)
{
    const OrvelTheme desk = buildDesktopTheme(Brightness::dark);
    // The desk palette is optional and is read through the pointer syntax below, so the test stops
    // here if it's absent.
    ASSERT_TRUE(desk.desk);
    EXPECT_TRUE(desk.desk->dark);
    // In the plain theme this style uses JetBrains Mono; the desktop theme changes the family.
    EXPECT_EQ(desk.text.labelSmall.family, fontFamilies::markupInter);
    EXPECT_EQ(desk.text.bodyMedium.color, DesktopPalette::darkPalette().text);
    EXPECT_EQ(desk.text.headlineLarge.size, 46);
    EXPECT_EQ(desk.colors->accentInk.rgba(), 0xFFFF8A57u);
    // Some colours are taken over from the desktop palette, such as the well from its sunken tone,
    // while paper and the primary container keep the values of the base theme.
    EXPECT_EQ(desk.colors->well, DesktopPalette::darkPalette().sunken);
    EXPECT_EQ(desk.colors->paper, OrvelColors::dark().paper);
    EXPECT_EQ(desk.scheme.surfaceContainerLowest, DesktopPalette::darkPalette().panel);
    EXPECT_EQ(desk.scheme.primaryContainer, buildTheme(Brightness::dark).scheme.primaryContainer);
}

TEST(StyleBuildersTest, DefaultsOfTheBuilders)
{
    const OrvelTheme app = buildTheme(Brightness::light);
    const OrvelTheme desk = buildDesktopTheme(Brightness::light);

    // Called with the theme alone, so these are the defaults that callers get when they name no
    // options.
    const TextStyle mono = monoStyle(app);
    EXPECT_EQ(mono.family, fontFamilies::jetBrainsMono);
    EXPECT_EQ(mono.size, 11);
    EXPECT_EQ(mono.weight, 500);
    EXPECT_DOUBLE_EQ(mono.letterSpacing, 0.6);
    EXPECT_DOUBLE_EQ(mono.lineHeight, 1.3);
    EXPECT_EQ(mono.color, OrvelColors::light().inkMuted);

    const TextStyle hero = heroStyle(app, 50);
    // At size 50 the spacing is -2.0, that is -0.04 for each unit of size.
    EXPECT_DOUBLE_EQ(hero.letterSpacing, -2.0);
    EXPECT_EQ(hero.weight, 800);
    EXPECT_EQ(hero.family, fontFamilies::bricolage);
    // The same call gives another family under the desktop theme, so the builder goes by the theme
    // and not by a fixed name.
    EXPECT_EQ(heroStyle(desk, 50).family, fontFamilies::markupInter);

    const auto shadow = hardShadow(app);
    // The size is asserted first because the next lines read the first entry.
    ASSERT_EQ(shadow.size(), 1);
    EXPECT_EQ(shadow[0].color, OrvelColors::light().shadow);
    EXPECT_EQ(shadow[0].offset, QPointF(3, 3));
    EXPECT_EQ(shadow[0].blurRadius, 0);
    EXPECT_EQ(hardShadow(app, {.offset = 0})[0].offset, QPointF(0, 0));
    // The desktop theme still returns a shadow entry, only fully transparent, so code that reads
    // the first one works in both themes.
    EXPECT_EQ(hardShadow(desk)[0].color.alpha(), 0);
    // The back and close faces keep the visible shadow of the base set.
    EXPECT_EQ(desk.backIcon.colors.shadow, OrvelColors::light().shadow);

    const TextStyle label = deskLabel(desk);
    EXPECT_EQ(label.family, fontFamilies::jetBrainsMono);
    EXPECT_EQ(label.size, 11);
    EXPECT_EQ(label.weight, 600);
    EXPECT_DOUBLE_EQ(label.letterSpacing, 0.8);
    EXPECT_DOUBLE_EQ(label.lineHeight, 1.3);
    EXPECT_EQ(label.color, DesktopPalette::light().muted);
}

TEST(ThemeContextTest, LookupsThroughTheScope)
{
    QWidget host;
    auto* child = new QWidget(&host);
    // Set on the host only; the child finds it by way of its parent.
    new ThemeScope(&host, buildTheme(Brightness::dark));
    EXPECT_TRUE(OrvelThemeContext::isDark(child));
    EXPECT_EQ(OrvelThemeContext::colors(child), OrvelColors::dark());
    // A dark theme without a palette still answers the light palette.
    EXPECT_FALSE(DesktopThemeContext::desk(child).dark);
    EXPECT_EQ(DesktopThemeContext::desk(child), DesktopPalette::light());

    QWidget bare;
    OrvelTheme noColors = buildTheme(Brightness::light);
    // Removing the colours leaves a theme that still has text styles and a brightness. Asking for
    // colours then throws, whereas the other two lookups must go on working.
    noColors.colors.reset();
    new ThemeScope(&bare, noColors);
    EXPECT_THROW(OrvelThemeContext::colors(&bare), MissingThemeExtension);
    EXPECT_NO_THROW(OrvelThemeContext::text(&bare));
    EXPECT_FALSE(OrvelThemeContext::isDark(&bare));
}

TEST(ThemeContextTest, AnimatedSwitchPassesThroughInterpolatedSets)
{
    QWidget host;
    auto* scope = new ThemeScope(&host, buildDesktopTheme(Brightness::light));
    // Both ends are copied, since the scope's own theme changes during the switch and a reference
    // would change with it.
    const OrvelColors start = *scope->theme().colors;
    const OrvelColors end = *buildDesktopTheme(Brightness::dark).colors;
    bool sawIntermediate = false;
    // Connected before the switch starts so that no step is missed. A step counts as intermediate
    // only if it equals neither end, so a switch that jumped straight to the dark set would leave
    // the flag false.
    QObject::connect(scope, &ThemeScope::themeChanged, [&] {
        const OrvelColors& now = OrvelThemeContext::colors(&host);
        if (now != start && now != end) {
            sawIntermediate = true;
        }
    });
    scope->setTheme(buildDesktopTheme(Brightness::dark), true);
    // The wait lets the animation run, for 2 seconds at most, and ends once the colours equal the
    // dark set exactly.
    EXPECT_TRUE(orvel::testing::waitUntil([&] { return OrvelThemeContext::colors(&host) == end; }, 2000));
    EXPECT_TRUE(sawIntermediate);
    EXPECT_TRUE(OrvelThemeContext::isDark(&host));
}

TEST(FontsTest, ShippedFamiliesLoadWithTheirWeights)
{
    // The result is a count of faces, and several faces can share one family, so the families are
    // checked by name as well.
    EXPECT_GT(loadAppFonts(), 30);
    const QStringList families = QFontDatabase::families();
    for (const QString& family : {fontFamilies::bricolage, fontFamilies::jetBrainsMono, fontFamilies::markupInter,
                                  QStringLiteral("MarkupLora"), QStringLiteral("MarkupCaveat")}) {
        EXPECT_TRUE(families.contains(family)) << family.toStdString();
    }
    struct Case {
        QString family;
        int weight;
        QString style;
    };
    const Case cases[] = {
        {fontFamilies::bricolage, 800, QStringLiteral("ExtraBold")},
        {fontFamilies::bricolage, 700, QStringLiteral("Bold")},
        {fontFamilies::jetBrainsMono, 500, QStringLiteral("Medium")},
        {fontFamilies::markupInter, 600, QStringLiteral("SemiBold")},
        {fontFamilies::markupInter, 400, QStringLiteral("Regular")},
    };
    for (const Case& c : cases) {
        TextStyle s;
        s.family = c.family;
        s.weight = c.weight;
        // QFontInfo describes the font that was really matched, not the one asked for. A missing
        // weight would still yield a font, and only its style name would give the substitution
        // away.
        const QFontInfo info(s.font());
        EXPECT_EQ(info.family(), c.family) << c.family.toStdString() << " " << c.weight;
        EXPECT_EQ(info.styleName(), c.style) << c.family.toStdString() << " " << c.weight;
    }
}

// A start registers the six faces its first frame draws with before that
// frame, each weight with a face of its own (a missing one would be drawn
// with a neighbouring weight), and the other 32 after it.
TEST(FontsTest, TheWindowFontsAreTheFirstFramesFacesAndTheRestFollow)
{
    // Registered fonts last for the whole process, so an earlier test that loaded them all would
    // spoil the checks for absent families. The first run therefore only starts a fresh process
    // and expects it to pass; the checks below run there.
    if (!orvel::testing::inFreshProcess()) {
        orvel::testing::expectPassesInFreshProcess();
        return;
    }
    struct Face {
        QString family;
        int weight;
        bool italic;
        QString style;
    };
    // Asks for a face by family, weight and slant and compares what Qt matched, so that a
    // neighbouring weight used in its place is noticed.
    auto expectFaces = [](const QList<Face>& faces) {
        for (const Face& face : faces) {
            TextStyle s;
            s.family = face.family;
            s.weight = face.weight;
            s.italic = face.italic;
            const QFontInfo info(s.font());
            EXPECT_EQ(info.family(), face.family) << face.family.toStdString() << " " << face.weight;
            EXPECT_EQ(info.styleName(), face.style) << face.family.toStdString() << " " << face.weight;
        }
    };
    // None of these may be registered by the first step, and all of them must be after the second.
    const QStringList later = {fontFamilies::bricolage,
                               QStringLiteral("MarkupOpenSans"),
                               QStringLiteral("MarkupLora"),
                               QStringLiteral("MarkupMerriweather"),
                               QStringLiteral("MarkupPlayfairDisplay"),
                               QStringLiteral("MarkupRobotoSlab"),
                               QStringLiteral("MarkupCaveat")};
    // Six faces but just two families: five weights of Inter and one of JetBrains Mono, as listed
    // below.
    EXPECT_EQ(loadWindowFonts(), 6);
    QStringList families = QFontDatabase::families();
    for (const QString& family : {fontFamilies::jetBrainsMono, fontFamilies::markupInter}) {
        EXPECT_TRUE(families.contains(family)) << family.toStdString();
    }
    for (const QString& family : later) {
        EXPECT_FALSE(families.contains(family)) << family.toStdString();
    }
    expectFaces({
        {fontFamilies::markupInter, 400, false, QStringLiteral("Regular")},
        {fontFamilies::markupInter, 500, false, QStringLiteral("Medium")},
        {fontFamilies::markupInter, 600, false, QStringLiteral("SemiBold")},
        {fontFamilies::markupInter, 700, false, QStringLiteral("Bold")},
        {fontFamilies::markupInter, 800, false, QStringLiteral("ExtraBold")},
        {fontFamilies::jetBrainsMono, 400, false, QStringLiteral("Regular")},
    });
    // A second call must not register the faces again; it reports the same total.
    EXPECT_EQ(loadWindowFonts(), 6);

    // The total includes the early ones: 6 and 32 make 38.
    EXPECT_EQ(loadAppFonts(), 38);
    families = QFontDatabase::families();
    for (const QString& family : later) {
        EXPECT_TRUE(families.contains(family)) << family.toStdString();
    }
    // The faces that came later are found beside the early ones.
    expectFaces({
        {fontFamilies::markupInter, 400, true, QStringLiteral("Italic")},
        {fontFamilies::markupInter, 600, false, QStringLiteral("SemiBold")},
        {fontFamilies::jetBrainsMono, 500, false, QStringLiteral("Medium")},
        {fontFamilies::bricolage, 700, false, QStringLiteral("Bold")},
        {QStringLiteral("MarkupLora"), 400, false, QStringLiteral("Regular")},
    });
    EXPECT_EQ(loadAppFonts(), 38);
    // Once everything is loaded, the early loader reports the full total too and not its own six,
    // so its result can't be read as the number it added.
    EXPECT_EQ(loadWindowFonts(), 38);
}

namespace {
// Qt takes a plain function as its message handler, which can't capture a local list, so the list
// is reached through this pointer. It is null when no test is collecting.
QStringList* capturedWarnings = nullptr;
// Messages aren't passed on to the previous handler, so nothing is printed while this one is
// installed.
void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type >= QtWarningMsg && capturedWarnings) {
        capturedWarnings->append(message);
    }
}
} // namespace

TEST(QtThemeTest, StyleSheetsParseAndDisabledFilledButtonTakesMutedColours)
{
    QStringList warnings;
    capturedWarnings = &warnings;
    // Installed after the pointer is set, and the old handler is kept so that it can be put back.
    auto previous = qInstallMessageHandler(captureWarnings);
    for (const OrvelTheme& theme : {buildTheme(Brightness::light), buildTheme(Brightness::dark),
                                    buildDesktopTheme(Brightness::light), buildDesktopTheme(Brightness::dark)}) {
        applyThemeToApplication(theme);
        QPushButton button(QStringLiteral("Go"));
        button.setProperty("orvelButton", QStringLiteral("filled"));
        button.setEnabled(false);
        button.resize(160, 56);
        const QImage image = button.grab().toImage();
        if (!theme.desk) {
            // The point is at half the height and 20 pixels from the left, on the fill and clear
            // of the short centred label. The two desktop themes skip this check and only have to
            // apply without a message.
            EXPECT_EQ(image.pixelColor(20, 28).rgb(), theme.colors->surfaceMuted.rgb());
        }
    }
    // The old handler comes back before the pointer is cleared and the list goes out of scope, so
    // a later message can't reach a list that is gone.
    qInstallMessageHandler(previous);
    capturedWarnings = nullptr;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    qApp->setStyleSheet(QString());
}

namespace {
// A filled button and a label in a column, measured (and so polished) before
// it goes into its frame, as the window's frame is put together.
std::unique_ptr<QWidget> framedColumn()
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    auto* button = new QPushButton(QStringLiteral("Go"));
    button->setProperty("orvelButton", QStringLiteral("filled"));
    layout->addWidget(button);
    layout->addWidget(new QLabel(QStringLiteral("Recent files")));
    (void)column->sizeHint();
    auto frame = std::make_unique<QWidget>();
    (new QVBoxLayout(frame.get()))->addWidget(column);
    frame->resize(240, 140);
    return frame;
}
} // namespace

// The start builds the window's frame under a hold: the first style sheet
// waits for the end of the outermost hold and then styles what was built as
// if it had been set all along. Once a sheet is set, a hold keeps nothing: what
// is built under it would keep the palette it was polished with.
TEST(QtThemeTest, AHoldKeepsTheFirstStyleSheetAndWhatItHeldLooksTheSame)
{
    const OrvelTheme light = buildDesktopTheme(Brightness::light);
    const OrvelTheme dark = buildDesktopTheme(Brightness::dark);
    // Cleared first, because a sheet left over from another test would make this the case of an
    // application already styled.
    qApp->setStyleSheet(QString());
    applyThemeToApplication(dark);
    // The reference picture: the dark sheet was in place before these widgets were built. The
    // later pictures must equal it pixel for pixel.
    const QImage styledAllAlong = framedColumn()->grab().toImage();

    qApp->setStyleSheet(QString());
    std::unique_ptr<QWidget> held;
    {
        const StyleSheetHold outer;
        {
            const StyleSheetHold inner;
            // Two themes are applied under the hold, and only the last one may count when it ends.
            applyThemeToApplication(light);
            applyThemeToApplication(dark);
            held = framedColumn();
        }
        // The inner hold has ended but the outer one has not, so there must be no sheet yet. The
        // palette doesn't wait: it already has the dark window colour.
        EXPECT_TRUE(qApp->styleSheet().isEmpty());
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), qtPalette(dark).color(QPalette::Window));
    }
    // With the outer hold gone the kept sheet is set, and it's the dark one, not the light one
    // applied before it.
    EXPECT_TRUE(qApp->styleSheet() == qtStyleSheet(dark));
    EXPECT_TRUE(held->grab().toImage() == styledAllAlong);

    std::unique_ptr<QWidget> second;
    {
        const StyleSheetHold hold;
        applyThemeToApplication(light);
        // A sheet was already set before this hold, so the new one takes effect at once, inside
        // the block.
        EXPECT_TRUE(qApp->styleSheet() == qtStyleSheet(light));
        second = framedColumn();
        // The widgets were built and measured under the light sheet, so this switch has to restyle
        // them fully to match the reference.
        applyThemeToApplication(dark);
    }
    EXPECT_TRUE(second->grab().toImage() == styledAllAlong);
    qApp->setStyleSheet(QString());
}

// The menu bar's overflow button takes its icon when the bar is made but
// reads it only once drawn (an image read then loads every image format
// plugin): once the menus overflow, it is the base style's own.
TEST(QtThemeTest, TheMenuBarsOverflowButtonShowsTheStylesIcon)
{
    applyThemeToApplication(buildDesktopTheme(Brightness::light));
    QMenuBar bar;
    // Twelve menus can't fit into a bar 220 pixels wide, which forces the overflow button to
    // appear.
    for (int i = 0; i < 12; ++i) {
        bar.addMenu(QStringLiteral("Menu %1").arg(i));
    }
    bar.resize(220, 30);
    bar.show();
    // Found by the object name that Qt gives the button inside its menu bar.
    auto* overflow = bar.findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    ASSERT_NE(overflow, nullptr);
    ASSERT_TRUE(orvel::testing::waitUntil([overflow] { return overflow->isVisible(); }));
    // A separate Fusion style supplies the expected icon, so the comparison doesn't go through the
    // style sheet set on the application.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const QImage expected = fusion->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(16).toImage();
    // Without this check two empty images would compare equal and the test would pass with no icon
    // at all.
    EXPECT_FALSE(expected.isNull());
    EXPECT_TRUE(overflow->icon().pixmap(16).toImage() == expected);
    qApp->setStyleSheet(QString());
}

TEST(QtThemeTest, SlidersFillInTheThemesOwnAccent)
{
    for (const OrvelTheme& theme : {buildTheme(Brightness::light), buildTheme(Brightness::dark),
                                    buildDesktopTheme(Brightness::light), buildDesktopTheme(Brightness::dark)}) {
        applyThemeToApplication(theme);
        QSlider slider(Qt::Horizontal);
        slider.setRange(0, 10);
        slider.setValue(10); // filled up to the handle at the end
        slider.resize(240, 30);
        const QImage image = slider.grab().toImage();
        // The desktop palette has an accent of its own, which wins where there is one; the plain
        // themes use the colour set's.
        const QColor accent = theme.desk ? theme.desk->accent : theme.colors->accent;
        // With the value at its maximum the fill reaches the far end, so a point 60 pixels along a
        // slider 240 wide lies well inside it, clear of the handle.
        EXPECT_EQ(image.pixelColor(60, image.height() / 2).rgb(), accent.rgb()) << theme.desk.has_value();
    }
    qApp->setStyleSheet(QString());
}

TEST(QtThemeTest, ChosenChipsAndTogglesAreFilledSolidInEveryTheme)
{
    for (const OrvelTheme& theme : {buildTheme(Brightness::light), buildTheme(Brightness::dark),
                                    buildDesktopTheme(Brightness::light), buildDesktopTheme(Brightness::dark)}) {
        applyThemeToApplication(theme);
        // Taken from the base colours, which all four themes carry, so one expected value serves
        // the plain and the desktop themes alike.
        const QRgb solid = theme.baseColors.solid.rgb();
        QPushButton chip(QStringLiteral("PNG"));
        chip.setCheckable(true);
        chip.resize(140, 56);
        QToolButton toggle;
        toggle.setText(QStringLiteral("B"));
        toggle.setCheckable(true);
        toggle.resize(36, 36);
        // Sampled between the border and the label.
        const QPoint inChip(70, 8);
        const QPoint inToggle(6, 18);
        // The unchecked state is sampled first: if the point already had the solid colour, the
        // checks after setChecked would prove nothing.
        EXPECT_NE(chip.grab().toImage().pixelColor(inChip).rgb(), solid) << theme.desk.has_value();
        EXPECT_NE(toggle.grab().toImage().pixelColor(inToggle).rgb(), solid) << theme.desk.has_value();
        chip.setChecked(true);
        toggle.setChecked(true);
        EXPECT_EQ(chip.grab().toImage().pixelColor(inChip).rgb(), solid) << theme.desk.has_value();
        EXPECT_EQ(toggle.grab().toImage().pixelColor(inToggle).rgb(), solid) << theme.desk.has_value();
        // Its label reads on the fill.
        const QImage chosen = chip.grab().toImage();
        bool label = false;
        // Walks along the chip's middle row, from 40 to 99 of 140 pixels, where the centred label
        // lies. One pixel unlike the fill is enough to show that the text isn't painted in the
        // fill's own colour.
        for (int x = 40; x < 100 && !label; ++x) {
            label = chosen.pixelColor(x, 28).rgb() != solid;
        }
        EXPECT_TRUE(label) << theme.desk.has_value();
    }
    qApp->setStyleSheet(QString());
}

// Right to left, a painted line of Latin letters only keeps the signs at its
// ends on their side: the file dialog's folder reads "/tmp/home/Documents",
// not "tmp/home/Documents/"; a line of the language's words still runs right
// to left, and left to right nothing changes.
TEST(TextDirectionTest, RightToLeftALatinLineKeepsItsOwnOrderAndTheLanguagesWordsTheirs)
{
    // Nothing is drawn on this canvas; it only gives the painter something to work on, as the
    // layout direction is read from the painter.
    QImage canvas(8, 8, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    // Each as a right-to-left line shows it, left to right.
    const QString cases[] = {QStringLiteral("/tmp/home/Documents"), QStringLiteral("report (1).pdf"),
                             QStringLiteral("Tax-return.pdf")};
    painter.setLayoutDirection(Qt::RightToLeft);
    for (const QString& text : cases) {
        // The returned line may carry direction marks, so it isn't compared itself. It is laid out
        // as a right-to-left line, and the order seen on screen must be that of the original text.
        const QString line = inPaintedDirection(painter, text);
        EXPECT_EQ(orvel::testing::drawnText(line, orvel::testing::LineDirection::rightToLeft).toStdString(),
                  text.toStdString());
    }
    const QString words = QString::fromUtf8("PDF فشرده‌سازی");
    // The line opens with the Latin letters PDF, and by the Unicode rules the first strong letter
    // would make it run left to right. The right-to-left mark, U+200F, placed in front of it keeps
    // the line in the language's direction.
    EXPECT_EQ(inPaintedDirection(painter, words), QChar(0x200F) + words);
    painter.setLayoutDirection(Qt::LeftToRight);
    // Left to right the text comes back unchanged, with no mark added.
    EXPECT_EQ(inPaintedDirection(painter, QStringLiteral("/tmp/home/Documents")),
              QStringLiteral("/tmp/home/Documents"));
}
