#include "ui/kit/kit_paint.h"

#include "core/current_l10n.h"
#include "kit_fixture.h"
#include "ui/app_assets.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/mono_tag.h"
#include "ui/theme/font_families.h"
#include "ui/theme/style_builders.h"

#include <QFile>
#include <QGlyphRun>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>

using namespace orvel;

TEST(KitPaint, JoiningScriptsAreNeverLetterSpaced)
{
    TextStyle mono;
    mono.family = QStringLiteral("JetBrainsMono");
    mono.size = 11;
    mono.letterSpacing = 1.0;
    const struct {
        const char* text;
        bool joins;
    } cases[] = {
        {"MAIN FOLDER", false}, {"عولج على هذا الجهاز", true}, {"پردازش", true}, {"प्रक्रिया", true},
        {"SAVING TO: تقارير", true}, {"", false},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(kit::hasJoiningScript(text), c.joins) << c.text;
        EXPECT_EQ(kit::fontOf(mono, text).letterSpacing(), c.joins ? 0.0 : 1.0) << c.text;
    }
}

// Headings are set in capitals as their window's language writes them, and a
// heading in a script whose letters join keeps them together.
TEST(KitPaint, HeadingsAreCapitalisedInTheWindowsLanguage)
{
    const struct {
        const char* language;
        const char* text;
        const char* shown;
        bool spaced;
    } cases[] = {
        {"tr", "içindekiler", "İÇİNDEKİLER", true},
        {"tr", "dışa aktar", "DIŞA AKTAR", true},
        {"en", "file info", "FILE INFO", true},
        {"de", "Größe", "GRÖSSE", true},
        {"fa", "فهرست مطالب", "فهرست مطالب", false},
        {"fa_AF", "فایل‌های اخیر", "فایل‌های اخیر", false},
        {"ps", "وروستۍ فایلونه", "وروستۍ فایلونه", false},
        {"ur", "حالیہ فائلیں", "حالیہ فائلیں", false},
        {"hi", "हाल की फ़ाइलें", "हाल की फ़ाइलें", false},
        // Scripts without capitals leave the borrowed Latin name as written.
        {"ar", "الأخيرة في Orvel", "الأخيرة في Orvel", false},
        {"ur", "Orvel میں حالیہ", "Orvel میں حالیہ", false},
        {"hi", "Orvel में हाल के", "Orvel में हाल के", false},
    };
    for (const auto& c : cases) {
        orvel::testing::KitWindow win;
        const QStringList codes = QString::fromLatin1(c.language).split(QLatin1Char('_'));
        setWindowCatalogue(win.window.get(),
                           lookupAppLocalizations(Locale(codes.first(), codes.size() > 1 ? codes.last() : QString())));
        auto* tag = win.hold(new MonoTag(QString::fromUtf8(c.text), Qt::black, Qt::white));
        EXPECT_EQ(tag->shownText(), QString::fromUtf8(c.shown)) << c.language;
        MonoStyleOptions heading;
        heading.letterSpacing = 1.0;
        const QFont font = kit::fontOf(monoStyle(tag, heading), tag->shownText());
        EXPECT_EQ(font.letterSpacing() != 0, c.spaced) << c.language << " " << c.text;
    }
    // Built before it is placed, a heading takes the language on screen.
    trackAppLocale(lookupAppLocalizations(Locale(QStringLiteral("tr"))));
    EXPECT_EQ(kit::upperCased(nullptr, QStringLiteral("içindekiler")), QString::fromUtf8("İÇİNDEKİLER"));
    trackAppLocale(nullptr);
    EXPECT_EQ(kit::upperCased(nullptr, QStringLiteral("içindekiler")), QString::fromUtf8("IÇINDEKILER"));
}

namespace {

QStringList catalogueTexts(const QString& language)
{
    QFile file(QStringLiteral(ORVEL_SOURCE_DIR "/app/l10n/messages/%1.json").arg(language));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << file.fileName().toStdString();
        return {};
    }
    QStringList texts;
    const QJsonObject messages = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = messages.begin(); it != messages.end(); ++it) {
        if (!it.key().startsWith(QLatin1Char('@'))) {
            texts << it.value().toString();
        }
    }
    return texts;
}

// A run of letters of the script with the marks and joiners between them:
// the stretch a shaper must see from one face for its letters to join.
bool inWord(QChar c, QChar::Script script)
{
    return c.script() == script || c.script() == QChar::Script_Inherited;
}

} // namespace

// A word whose letters come from two faces is shaped in two pieces, and the
// letters at the seam stand apart. Every text of the catalogue, laid out in
// the families the window asks for, must draw each word from one face that
// has all its letters.
TEST(KitPaint, EveryWordOfTheCatalogueComesFromOneFace)
{
    loadAppFonts();
    const struct {
        const char* language;
        QChar::Script script;
    } languages[] = {
        {"ar", QChar::Script_Arabic}, {"fa", QChar::Script_Arabic},     {"fa_AF", QChar::Script_Arabic},
        {"ps", QChar::Script_Arabic}, {"ur", QChar::Script_Arabic},     {"hi", QChar::Script_Devanagari},
    };
    const QString families[] = {fontFamilies::bricolage, fontFamilies::jetBrainsMono, fontFamilies::markupInter};
    for (const auto& language : languages) {
        const QStringList texts = catalogueTexts(QString::fromLatin1(language.language));
        ASSERT_FALSE(texts.isEmpty()) << language.language;
        for (const QString& family : families) {
            TextStyle style;
            style.family = family;
            style.size = 14;
            style.letterSpacing = 0.5;
            // The kit's painters and labels ask through fontOf; plain widgets
            // and style sheets ask for the family alone.
            const struct {
                const char* how;
                bool kit;
            } ways[] = {{"kit", true}, {"plain", false}};
            for (const auto& way : ways) {
                int words = 0;
                QStringList broken;
                for (const QString& text : texts) {
                    const QFont font = way.kit ? kit::fontOf(style, text) : style.font();
                    QTextLayout layout(text, font);
                    layout.beginLayout();
                    layout.createLine().setLineWidth(1e6);
                    layout.endLayout();
                    for (qsizetype i = 0; i < text.size();) {
                        if (text[i].script() != language.script) {
                            ++i;
                            continue;
                        }
                        qsizetype end = i;
                        while (end < text.size() && inWord(text[end], language.script)) {
                            ++end;
                        }
                        QStringList faces;
                        bool missing = false;
                        for (const QGlyphRun& run : layout.glyphRuns(int(i), int(end - i))) {
                            faces << run.rawFont().familyName().toLower();
                            missing = missing || run.glyphIndexes().contains(0);
                        }
                        faces.removeDuplicates();
                        ++words;
                        if (faces.size() != 1 || missing) {
                            broken << text.mid(i, end - i) + QStringLiteral(" (") + faces.join(QStringLiteral(", "))
                                          + (missing ? QStringLiteral("; a glyph missing)") : QStringLiteral(")"));
                        }
                        // The space to the next word is the words' own: a
                        // monospaced family's wide space sets them far apart.
                        if (way.kit && faces.size() == 1 && end + 1 < text.size() && text[end] == QLatin1Char(' ')
                            && text[end + 1].script() == language.script) {
                            const QList<QGlyphRun> space = layout.glyphRuns(int(end), 1);
                            const QString face = space.isEmpty() ? QString() : space.first().rawFont().familyName().toLower();
                            if (face != faces.first()) {
                                broken << text.mid(i, end - i) + QStringLiteral(" + space (") + face + QLatin1Char(')');
                            }
                        }
                        i = end;
                    }
                }
                EXPECT_GT(words, 1000) << language.language;
                EXPECT_TRUE(broken.isEmpty())
                    << language.language << " in " << family.toStdString() << " (" << way.how << "): "
                    << broken.size() << " of " << words << " words break, e.g. "
                    << broken.mid(0, 5).join(QStringLiteral(" | ")).toStdString();
            }
        }
    }
}

// A bold Hindi title draws its Devanagari from a bold face, as it draws its
// Latin words: a face without one would leave the Hindi words regular.
TEST(KitPaint, BoldTitlesDrawTheirDevanagariBold)
{
    loadAppFonts();
    const QString text = QString::fromUtf8("PDF पर हस्ताक्षर करें");
    for (const QString& family : {fontFamilies::bricolage, fontFamilies::markupInter}) {
        TextStyle style;
        style.family = family;
        style.size = 20;
        style.weight = 700;
        QTextLayout layout(text, kit::fontOf(style, text));
        layout.beginLayout();
        layout.createLine().setLineWidth(1e6);
        layout.endLayout();
        const qsizetype hindi = text.indexOf(QChar(0x092A));
        const QList<QGlyphRun> runs = layout.glyphRuns(int(hindi), int(text.size() - hindi));
        ASSERT_FALSE(runs.isEmpty());
        for (const QGlyphRun& run : runs) {
            // A face of its own, not a regular one the engine emboldens.
            EXPECT_TRUE(run.rawFont().styleName().contains(QStringLiteral("Bold")))
                << family.toStdString() << ": " << run.rawFont().familyName().toStdString() << " "
                << run.rawFont().styleName().toStdString();
        }
    }
}

// A secondary button is a see-through tint of the accent inside an accent
// border, a primary one is filled with the accent: the two must not look
// alike, and the accent icon of the secondary one must stand out of its fill.
TEST(KitPaint, ASeeThroughFillTintsTheBackgroundNotTheBorder)
{
    for (const OrvelColors& c : {OrvelColors::light(), OrvelColors::dark()}) {
        QImage image(240, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(c.surface);
        QColor tint = c.accent;
        tint.setAlphaF(0.12);
        {
            QPainter p(&image);
            kit::paintBox(p, QRectF(0, 0, 120, 60), 8, c.accent, Qt::transparent, 0);
            kit::paintBox(p, QRectF(120, 0, 120, 60), 8, tint, c.accent, 2);
            paintKitIcon(p, KitIcon::pdf, QRectF(120 + 51, 21, 18, 18), c.accent);
        }
        const auto distance = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        const QColor primary = image.pixelColor(20, 30);
        const QColor secondary = image.pixelColor(140, 30);
        EXPECT_EQ(primary.rgb(), c.accent.rgb());
        // The surface seen through a twelfth of the accent.
        const auto blend = [&](int s, int a) { return int(std::lround(s * 0.88 + a * 0.12)); };
        const QColor expected(blend(c.surface.red(), c.accent.red()), blend(c.surface.green(), c.accent.green()),
                              blend(c.surface.blue(), c.accent.blue()));
        EXPECT_LE(distance(secondary, expected), 6) << secondary.name().toStdString();
        EXPECT_GT(distance(secondary, primary), 120) << secondary.name().toStdString();
        EXPECT_EQ(image.pixelColor(121, 30).rgb(), c.accent.rgb()) << "the border stays";
        int iconInk = 0;
        for (int y = 21; y < 39; ++y) {
            for (int x = 171; x < 189; ++x) {
                iconInk += distance(image.pixelColor(x, y), c.accent) < 40 ? 1 : 0;
            }
        }
        EXPECT_GT(iconInk, 15) << "the icon shows on the secondary fill";
    }
}
