// Runs the catalogue generator on small data folders: the broken one must
// trip every check, the valid one must pass and write only what changed.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString sourceRoot()
{
    // tests/app/l10n/<this file> -> the repository root.
    return QFileInfo(QString::fromUtf8(__FILE__)).absoluteDir().absoluteFilePath("../../..");
}

struct GeneratorRun {
    int exitCode = -1;
    QString errors;
};

GeneratorRun runGenerator(const QStringList& args)
{
    QProcess process;
    process.start("python3", QStringList{sourceRoot() + "/tools/l10n/gen_l10n.py"} + args);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

QString fixture(const char* name)
{
    return sourceRoot() + "/tests/app/l10n/fixtures/" + name;
}

TEST(GenL10n, StopsOnEveryBrokenRule)
{
    const GeneratorRun run = runGenerator({"--messages", fixture("broken"), "--check-only"});
    EXPECT_EQ(run.exitCode, 1);
    const char* expected[] = {
        "xx.json: not a language of the catalogue",
        "de.json: hello: missing",
        "de.json: bye: key not in the catalogue",
        "de.json: greet: unknown placeholder {nom}",
        "de.json: greet: parameter {name} is not used",
        "de.json: files: must be a plural on count",
        "de.json: used: plural on count lacks the zero form",
        "de.json: kind: select cases sig, other differ from initials, other",
        "de.json: open: select in a message that is not a select",
        "pl.json: hello: cannot parse",
        "pl.json: files: plural on count has no 'other' form",
        "pl.json: used: plural on count gives form(s) two, not used in pl",
        "fa_AF.json: bye: key not in the catalogue",
    };
    for (const char* line : expected) {
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(line))) << line << "\n" << run.errors.toStdString();
    }
}

TEST(GenL10n, AcceptsTheRealCatalogue)
{
    const GeneratorRun run = runGenerator({"--messages", sourceRoot() + "/app/l10n/messages", "--check-only",
                                  "--value", "WEBSITE=example.org", "--value",
                                  "PRIVACY_URL=https://example.org/privacy"});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const GeneratorRun missingValue =
        runGenerator({"--messages", sourceRoot() + "/app/l10n/messages", "--check-only"});
    EXPECT_EQ(missingValue.exitCode, 1);
    EXPECT_TRUE(missingValue.errors.contains("tourDeviceWeb: build value WEBSITE is not set"));
}

// The "fixed" folder passes; each case changes one text of a copy of it and
// names the error the generator must stop with (none: it must still pass).
TEST(GenL10n, HoldsFixedTextsAndZeroCounts)
{
    struct Case {
        const char* file;
        const char* key;
        const char* json;  // the key's new value; nullptr removes the key
        const char* error;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr},
        {"es.json", "sample", R"("Declaracion-renta.pdf")",
         "es.json: sample: must read 'Tax-return.pdf', not 'Declaracion-renta.pdf'"},
        {"fa_AF.json", "sample", R"("اظهارنامه.pdf")", "fa_AF.json: sample: must read 'Tax-return.pdf'"},
        // Dari shows the Persian text where it has none of its own.
        {"fa.json", "sample", R"("x.pdf")",
         "fa.json: sample: must read 'Tax-return.pdf', not 'x.pdf' (shown in fa_AF)"},
        {"es.json", "letter", R"("US Letter")", "es.json: letter: must read 'Carta de EE. UU.', not 'US Letter'"},
        {"fr.json", "dismiss", R"("Fermer")", "fr.json: dismiss: must read like cancel ('Annuler'), not 'Fermer'"},
        {"fa_AF.json", "dismiss", nullptr,
         "fa.json: dismiss: must read like cancel ('لغو کردن'), not 'لغو' (shown in fa_AF)"},
        {"fa.json", "fields", R"("{count, plural, one {1 فیلد} other {{count} فیلد}}")",
         "fa.json: fields: plural on count, form one, must read '۱ فیلد', not '1 فیلد'"},
        {"fixed.json", "nothing", R"({"*": "x"})", "fixed.json: nothing: key not in the catalogue"},
        // 0 takes the one form in French and Persian: a fixed 1 there needs a
        // zero form, unless the count is inserted or never 0.
        {"fr.json", "blocks", R"("{count, plural, one {1 bloc} other {{count} blocs}}")",
         "fr.json: blocks: the one form of count writes a fixed 1"},
        {"fa.json", "blocks", R"("{count, plural, one {۱ بلوک} other {{count} بلوک}}")",
         "fa.json: blocks: the one form of count writes a fixed 1"},
        {"fr.json", "blocks", R"("{count, plural, one {{count} bloc} other {{count} blocs}}")", nullptr},
        {"es.json", "people", R"("{count, plural, one {1 persona} other {{count} personas}}")", nullptr},
        // Pieces a text must hold: the arrow's side in reading order, the
        // percent sign's side and space.
        {"fa.json", "shrunk", R"j("{before} → {after} ({percent}٪ کوچک‌تر)")j",
         "fa.json: shrunk: must hold '{before} ← {after}'"},
        {"es.json", "shrunk", R"j("{before} → {after} ({percent}% menos)")j",
         "es.json: shrunk: must hold '{percent} %'"},
        {"fr.json", "shrunk", R"j("{before} → {after} (moins {percent}%)")j", nullptr},
        // Persian, Dari and Pashto write their own percent sign and digit one;
        // Dari keeps Persian's figures in Persian's digits.
        {"fa.json", "limit", R"j("دست‌کم ۱۲ نویسه (%)")j",
         "fa.json: limit: writes '%' where fa writes '٪'"},
        {"fa.json", "people", R"j("{count, plural, one {1 نفر} other {{count} نفر}}")j",
         "fa.json: people: the one form of count writes 1 where fa writes ۱"},
        {"fa_AF.json", "limit", R"j("حداقل 12 حرف")j",
         "fa_AF.json: limit: writes the figures 12 where Persian writes ۱۲"},
        {"fa_AF.json", "limit", R"j("حداقل ۱۲ نویسه")j", nullptr},
        // A figure a right-to-left text writes before a Latin word: a known
        // unit is isolated by the generator, any other word stops the build.
        {"fa.json", "limit", R"j("دست‌کم ۱۲ Mo")j", "fa.json: limit: the figure before a Latin word"},
        {"fa.json", "limit", R"j("دست‌کم ۱۲ MB")j", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error ? c.error : "passes");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QDir source(fixture("fixed"));
        for (const QString& name : source.entryList(QDir::Files)) {
            ASSERT_TRUE(QFile::copy(source.filePath(name), dir.filePath(name)));
        }
        if (c.file) {
            QFile file(dir.filePath(c.file));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            QJsonObject texts = QJsonDocument::fromJson(file.readAll()).object();
            file.close();
            if (c.json) {
                const QByteArray wrapped = "{\"v\": " + QByteArray(c.json) + "}";
                texts.insert(c.key, QJsonDocument::fromJson(wrapped).object().value("v"));
            } else {
                texts.remove(c.key);
            }
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QJsonDocument(texts).toJson());
        }
        const GeneratorRun run = runGenerator({"--messages", dir.path(), "--check-only"});
        if (c.error) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.error))) << run.errors.toStdString();
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        }
    }
}

TEST(GenL10n, WritesOnlyChangedOutputsAndDariOnlyOverrides)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QStringList args{"--messages", fixture("valid"), "--out", out.path()};
    ASSERT_EQ(runGenerator(args).exitCode, 0);

    QFile dari(out.filePath("l10n/app_localizations_fa_af.h"));
    ASSERT_TRUE(dari.open(QIODevice::ReadOnly));
    const QString header = QString::fromUtf8(dari.readAll());
    EXPECT_TRUE(header.contains("class AppLocalizationsFaAf final : public AppLocalizationsFa"));
    EXPECT_FALSE(header.contains("greet("));
    // Its one text of its own is in its table, which takes the rest from Persian.
    QFile dariTexts(out.filePath("l10n/app_localizations_fa_af.cpp"));
    ASSERT_TRUE(dariTexts.open(QIODevice::ReadOnly));
    const QString texts = QString::fromUtf8(dariTexts.readAll());
    EXPECT_TRUE(texts.contains("u\"\\u0633\\u0644\\u0627\\u0645\\0\"  // hello"));
    EXPECT_TRUE(texts.contains("AppLocalizationsFaAf::texts{kChars, kStarts, &AppLocalizationsFa::texts}"));

    const QString arabic = out.filePath("l10n/app_localizations_ar.cpp");
    QFile::setPermissions(arabic, QFile::ReadOwner);  // a rewrite would fail
    const QDateTime before = QFileInfo(arabic).lastModified();
    EXPECT_EQ(runGenerator(args).exitCode, 0);
    EXPECT_EQ(QFileInfo(arabic).lastModified(), before);
}

}  // namespace
