/*
 * Compares chosen texts of the app's languages with their exact wording, so a changed translation,
 * plural form or direction mark shows up as a failed comparison. Each language test fetches its
 * texts through lookupAppLocalizations and checks localeCode before the wording, then tries counts
 * that reach the language's different plural forms. For right-to-left languages the expected
 * strings are put together with isolated and isolatedWords, because inserted values carry
 * invisible marks there. The later tests run across languages: zero against one, agreement of
 * counted words, and a search through the list from everyMessage.
 */
#include "l10n/app_localizations.h"
#include "l10n/every_message.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace orvel {
namespace {

// A value as a right-to-left language inserts it: between FIRST STRONG
// ISOLATE and POP DIRECTIONAL ISOLATE.
QString isolated(const QString& value)
{
    // Puts both marks around any value, even an empty one, so it suits only arguments that have
    // text.
    return QChar(0x2068) + value + QChar(0x2069);
}

// Catalogue words as a right-to-left language inserts them: between
// RIGHT-TO-LEFT ISOLATE and POP DIRECTIONAL ISOLATE.
QString isolatedWords(const QString& words)
{
    // The direction is fixed here instead of being taken from the first strong letter, which
    // matters for words such as PDF: a first-strong isolate would lay them out left to right.
    return QChar(0x2067) + words + QChar(0x2069);
}

TEST(Translations, Persian)
{
    const auto fa = lookupAppLocalizations(Locale("fa"));
    EXPECT_EQ(fa->localeCode(), "fa");
    EXPECT_EQ(fa->homeSettings(), QString::fromUtf8("تنظیمات"));
    EXPECT_EQ(fa->createDraftDeleteMessage(QString::fromUtf8("گزارش")),
              "«" + isolated(QString::fromUtf8("گزارش")) + QString::fromUtf8("» حذف شود؟ این کار برگشت\u200cپذیر نیست."));
    // The one form writes its fixed digit in Persian script; a count is
    // inserted as ASCII digits.
    EXPECT_EQ(fa->createDraftBlocks(1), QString::fromUtf8("۱ بلوک"));
    // From 2 on the number is an inserted value and so is isolated, while the digit of the one
    // form is part of the text and has no marks. The noun itself does not change with the count.
    EXPECT_EQ(fa->createDraftBlocks(2), isolated("2") + QString::fromUtf8(" بلوک"));
    EXPECT_EQ(fa->createDraftBlocks(5), isolated("5") + QString::fromUtf8(" بلوک"));
    EXPECT_EQ(fa->createDraftBlocks(11), isolated("11") + QString::fromUtf8(" بلوک"));
    // Only the opening of the sentence is compared, so the rest can be reworded freely. The
    // percent sign is inside the isolate with its number, which keeps the two together on screen.
    EXPECT_TRUE(fa->imgResizeShrinkMessage(40).startsWith(QString::fromUtf8("این کار تصویر را به ")
                                                          + isolated(QString::fromUtf8("40٪")) + QString::fromUtf8(" اندازهٔ")));
}

TEST(Translations, Dari)
{
    const auto dari = lookupAppLocalizations(Locale("fa", "AF"));
    // Persian is loaded as well because it serves as the reference for the texts Dari takes over.
    const auto persian = lookupAppLocalizations(Locale("fa"));
    EXPECT_EQ(dari->localeCode(), "fa_AF");
    EXPECT_EQ(dari->uiLoading(), QString::fromUtf8("در حال بارگیری"));
    EXPECT_EQ(dari->imgPresetNoMatch(QString::fromUtf8("ویزا")),
              QString::fromUtf8("چیزی مطابق «") + isolated(QString::fromUtf8("ویزا")) + QString::fromUtf8("» پیدا نشد."));
    // The words after the number are the same for every count tried here, so one string serves all
    // four checks and only the way the number is written differs.
    const QString rest = QString::fromUtf8(" چهره پیدا شد. در عکس پاسپورت تنها یک شخص می\u200cتواند باشد.");
    EXPECT_EQ(dari->imgPassportManyFaces(1), QString::fromUtf8("۱") + rest);
    EXPECT_EQ(dari->imgPassportManyFaces(2), isolated("2") + rest);
    EXPECT_EQ(dari->imgPassportManyFaces(5), isolated("5") + rest);
    EXPECT_EQ(dari->imgPassportManyFaces(11), isolated("11") + rest);
    // Keys without a Dari wording of their own read as in Persian.
    EXPECT_EQ(dari->homeSettings(), persian->homeSettings());
    // A plural message is taken over as a whole too. Comparing with the Persian object instead of
    // a literal keeps this check valid when the Persian wording changes.
    EXPECT_EQ(dari->createDraftBlocks(5), persian->createDraftBlocks(5));
}

TEST(Translations, German)
{
    const auto de = lookupAppLocalizations(Locale(QStringLiteral("de")));
    // Ends the test at once if another language came back, since the comparisons below would then
    // fail for that one reason.
    ASSERT_EQ(de->localeCode(), QStringLiteral("de"));
    EXPECT_EQ(de->homeAllTools(), QStringLiteral("Alle Werkzeuge"));
    // The name comes first in German, and it is inserted bare, without direction marks.
    EXPECT_EQ(de->desktopCloseTab(QStringLiteral("Bericht.pdf")), QStringLiteral("Bericht.pdf schließen"));
    // The counts 1, 2, 5 and 11 recur in many of these tests because they fall into four different
    // categories in Arabic: one, two, few and many. German needs only two forms, so 2, 5 and 11
    // read alike.
    EXPECT_EQ(de->createDraftBlocks(1), QStringLiteral("1 Block"));
    EXPECT_EQ(de->createDraftBlocks(2), QStringLiteral("2 Blöcke"));
    EXPECT_EQ(de->createDraftBlocks(5), QStringLiteral("5 Blöcke"));
    EXPECT_EQ(de->createDraftBlocks(11), QStringLiteral("11 Blöcke"));
}
TEST(Translations, French)
{
    const auto fr = lookupAppLocalizations(Locale(QStringLiteral("fr")));
    ASSERT_EQ(fr->localeCode(), QStringLiteral("fr"));
    EXPECT_EQ(fr->homeAllTools(), QStringLiteral("Tous les outils"));
    // French puts the name after the verb, where German has it in front, so the position of the
    // argument belongs to the translation.
    EXPECT_EQ(fr->desktopCloseTab(QStringLiteral("Rapport.pdf")), QStringLiteral("Fermer Rapport.pdf"));
    EXPECT_EQ(fr->createDraftBlocks(1), QStringLiteral("1 bloc"));
    // The plural starts at 2 in French. A count of 0 goes with 1 there, which ZeroNeverReadsAsOne
    // looks at.
    EXPECT_EQ(fr->createDraftBlocks(2), QStringLiteral("2 blocs"));
    EXPECT_EQ(fr->createDraftBlocks(5), QStringLiteral("5 blocs"));
    EXPECT_EQ(fr->createDraftBlocks(11), QStringLiteral("11 blocs"));
}

TEST(Translations, Spanish)
{
    const auto es = lookupAppLocalizations(Locale("es"));
    EXPECT_EQ(es->localeCode(), QStringLiteral("es"));
    EXPECT_EQ(es->homeAllTools(), QStringLiteral("Todas las herramientas"));
    // The opening question mark and the angle quotes are part of the translated sentence, and the
    // name goes between them unchanged.
    EXPECT_EQ(es->createDraftDeleteMessage(QStringLiteral("Informe")),
              QStringLiteral("¿Eliminar «Informe»? Esta acción no se puede deshacer."));
    EXPECT_EQ(es->createDraftBlocks(1), QStringLiteral("1 bloque"));
    EXPECT_EQ(es->createDraftBlocks(2), QStringLiteral("2 bloques"));
    EXPECT_EQ(es->createDraftBlocks(5), QStringLiteral("5 bloques"));
    EXPECT_EQ(es->createDraftBlocks(11), QStringLiteral("11 bloques"));
    // The texts the screens rely on being the toolkit's own words.
    EXPECT_EQ(es->uiOk(), QStringLiteral("Aceptar"));
    // Spanish sets the percent sign apart from the number, so the sign's spacing has to come from
    // the translation and not from the caller.
    EXPECT_EQ(es->updateDownloadingPercent(40), QStringLiteral("Descargando la actualización… 40 %"));
}
TEST(Translations, Czech)
{
    const auto cs = lookupAppLocalizations(Locale("cs"));
    EXPECT_EQ(cs->localeCode(), QStringLiteral("cs"));
    EXPECT_EQ(cs->homeAllTools(), QStringLiteral("Všechny nástroje"));
    // Czech closes the quotation with “, while Polish closes it with ”; the two are easily
    // confused when editing.
    EXPECT_EQ(cs->createDraftDeleteMessage(QStringLiteral("Zpráva")),
              QStringLiteral("Smazat „Zpráva“? Tuto akci nelze vrátit."));
    // Three forms are in play: 1 is one, 2 is few together with 3 and 4, and 5 and 11 are other.
    EXPECT_EQ(cs->createDraftBlocks(1), QStringLiteral("1 blok"));
    EXPECT_EQ(cs->createDraftBlocks(2), QStringLiteral("2 bloky"));
    EXPECT_EQ(cs->createDraftBlocks(5), QStringLiteral("5 bloků"));
    EXPECT_EQ(cs->createDraftBlocks(11), QStringLiteral("11 bloků"));
    // Keys whose wording bends differently from English.
    EXPECT_EQ(cs->tplUsedTimes(0), QStringLiteral("Zatím nepoužito"));
    // This form is a phrase without a digit, like the one for 0, so a caller cannot count on
    // finding the number in the text.
    EXPECT_EQ(cs->tplUsedTimes(1), QStringLiteral("Použito jednou"));
    // The number is joined directly to the ending here, so no space may be put around the inserted
    // count.
    EXPECT_EQ(cs->tplUsedTimes(3), QStringLiteral("Použito 3krát"));
    // The count opens a text of two sentences, and the plural form holds both of them, although
    // only the first depends on the number.
    EXPECT_EQ(cs->imgPassportReviewWarn(4), QStringLiteral("4 tipy, jak fotku vylepšit. Můžete se vyfotit znovu nebo pokračovat."));
    EXPECT_EQ(cs->coreDateMinAgo(1), QStringLiteral("před 1 min"));
}

TEST(Translations, Arabic)
{
    const auto ar = lookupAppLocalizations(Locale(QStringLiteral("ar")));
    ASSERT_EQ(ar->localeCode(), QStringLiteral("ar"));
    EXPECT_EQ(ar->homeAllTools(), QStringLiteral("كل الأدوات"));
    // The file name is isolated as a whole, extension included, so the Latin letters at its end
    // cannot change places with the message around it.
    EXPECT_EQ(ar->desktopCloseTab(QStringLiteral("تقرير.pdf")), QStringLiteral("إغلاق ") + isolated(QStringLiteral("تقرير.pdf")));
    // One and two are words; 3..10 take the plural, 11..99 the singular.
    EXPECT_EQ(ar->createDraftBlocks(1), QStringLiteral("كتلة واحدة"));
    EXPECT_EQ(ar->createDraftBlocks(2), QStringLiteral("كتلتان"));
    EXPECT_EQ(ar->createDraftBlocks(5), isolated("5") + QStringLiteral(" كتل"));
    EXPECT_EQ(ar->createDraftBlocks(11), isolated("11") + QStringLiteral(" كتلة"));
    // Both arguments are catalogue words and get the right-to-left isolate, unlike the file name
    // above, which gets the first-strong one. The comma between them belongs to the message and
    // stays outside both pairs.
    EXPECT_EQ(ar->homeCmdRowSemantics(QStringLiteral("PDF"), QStringLiteral("دمج")),
              isolatedWords("PDF") + QStringLiteral("، ") + isolatedWords(QStringLiteral("دمج")));
}
TEST(Translations, Hindi)
{
    const auto hi = lookupAppLocalizations(Locale(QStringLiteral("hi")));
    ASSERT_EQ(hi->localeCode(), QStringLiteral("hi"));
    EXPECT_EQ(hi->homeAllTools(), QStringLiteral("सभी टूल"));
    // Hindi is written left to right, so the name is inserted without marks, although it mixes two
    // scripts.
    EXPECT_EQ(hi->desktopCloseTab(QStringLiteral("रिपोर्ट.pdf")), QStringLiteral("रिपोर्ट.pdf बंद करें"));
    EXPECT_EQ(hi->uiFilesAdded(1), QStringLiteral("1 फ़ाइल जोड़ी गई"));
    // The verb changes along with the noun, from गई to गईं, so each form has to hold the full
    // sentence and not just the counted word.
    EXPECT_EQ(hi->uiFilesAdded(2), QStringLiteral("2 फ़ाइलें जोड़ी गईं"));
    EXPECT_EQ(hi->uiFilesAdded(5), QStringLiteral("5 फ़ाइलें जोड़ी गईं"));
    EXPECT_EQ(hi->uiFilesAdded(11), QStringLiteral("11 फ़ाइलें जोड़ी गईं"));
    // Hindi counts 0 as "one": the form shows the count, never a fixed 1.
    EXPECT_EQ(hi->uiFilesAdded(0), QStringLiteral("0 फ़ाइल जोड़ी गई"));
    // The total comes first in Hindi.
    EXPECT_EQ(hi->appHaveSigned(3, 5), QStringLiteral("5 में से 3 ने साइन किया"));
}

TEST(Translations, Italian)
{
    const auto it = lookupAppLocalizations(Locale(QStringLiteral("it")));
    ASSERT_EQ(it->localeCode(), QStringLiteral("it"));
    EXPECT_EQ(it->pdfQuickDocumentDetails(), QStringLiteral("Dettagli documento"));
    EXPECT_EQ(it->uiSavedInFolder(QStringLiteral("Fatture")), QStringLiteral("Salvato in Fatture"));
    // The participle agrees with the count, Aggiunto for 1 and Aggiunti from 2 on, while the noun
    // file stays as it is.
    EXPECT_EQ(it->uiFilesAdded(1), QStringLiteral("Aggiunto 1 file"));
    EXPECT_EQ(it->uiFilesAdded(2), QStringLiteral("Aggiunti 2 file"));
    EXPECT_EQ(it->uiFilesAdded(5), QStringLiteral("Aggiunti 5 file"));
    EXPECT_EQ(it->uiFilesAdded(11), QStringLiteral("Aggiunti 11 file"));
    // The typographic apostrophe, and the other form for 0 (Italian keeps 0 out of "one").
    EXPECT_EQ(it->createDraftDeleteMessage(QStringLiteral("Bozza")),
              QStringLiteral("Eliminare “Bozza”? L’operazione non può essere annullata."));
    EXPECT_EQ(it->createDraftBlocks(0), QStringLiteral("0 blocchi"));
}
TEST(Translations, Portuguese)
{
    const auto pt = lookupAppLocalizations(Locale(QStringLiteral("pt")));
    ASSERT_EQ(pt->localeCode(), QStringLiteral("pt"));
    EXPECT_EQ(pt->pdfQuickDocumentDetails(), QStringLiteral("Detalhes do documento"));
    // The wording is European Portuguese: Guardado here and ficheiro below, where Brazilian usage
    // would differ.
    EXPECT_EQ(pt->uiSavedInFolder(QStringLiteral("Faturas")), QStringLiteral("Guardado em Faturas"));
    EXPECT_EQ(pt->uiFilesAdded(1), QStringLiteral("1 ficheiro adicionado"));
    EXPECT_EQ(pt->uiFilesAdded(2), QStringLiteral("2 ficheiros adicionados"));
    EXPECT_EQ(pt->uiFilesAdded(5), QStringLiteral("5 ficheiros adicionados"));
    EXPECT_EQ(pt->uiFilesAdded(11), QStringLiteral("11 ficheiros adicionados"));
    // The explicit zero form wins over Portuguese putting 0 in "one".
    EXPECT_EQ(pt->tplUsedTimes(0), QStringLiteral("Ainda não usado"));
    // The one form has no digit. Had 0 been sent to it, a template that was never used would read
    // as used once.
    EXPECT_EQ(pt->tplUsedTimes(1), QStringLiteral("Usado uma vez"));
}

TEST(Translations, Polish)
{
    const auto pl = lookupAppLocalizations(Locale("pl"));
    EXPECT_EQ(pl->localeCode(), "pl");
    EXPECT_EQ(pl->homeSettings(), QString::fromUtf8("Ustawienia"));
    // The quotation opens low with „ and closes with ”, which differs from the Czech pair.
    EXPECT_EQ(pl->createDraftDeleteMessage(QString::fromUtf8("Raport")),
              QString::fromUtf8("Usunąć „Raport”? Tego nie można cofnąć."));
    // one, few (2..4, 22..24), many (5..21, 25..31, and 12..14)
    EXPECT_EQ(pl->createDraftBlocks(1), QString::fromUtf8("1 blok"));
    EXPECT_EQ(pl->createDraftBlocks(2), QString::fromUtf8("2 bloki"));
    EXPECT_EQ(pl->createDraftBlocks(5), QString::fromUtf8("5 bloków"));
    EXPECT_EQ(pl->createDraftBlocks(11), QString::fromUtf8("11 bloków"));
    // 12 and 22 both end in 2, but 12 is one of the exceptions 12 to 14 and takes bloków, while 22
    // takes bloki.
    EXPECT_EQ(pl->createDraftBlocks(12), QString::fromUtf8("12 bloków"));
    EXPECT_EQ(pl->createDraftBlocks(22), QString::fromUtf8("22 bloki"));
    // Both halves choose their forms on their own counts.
    EXPECT_EQ(pl->pdfCompareWords(5, 22), QString::fromUtf8("Dodano 5 słów · usunięto 22 słowa"));
}
TEST(Translations, Romanian)
{
    const auto ro = lookupAppLocalizations(Locale("ro"));
    EXPECT_EQ(ro->localeCode(), "ro");
    EXPECT_EQ(ro->homeSettings(), QString::fromUtf8("Setări"));
    // Romanian uses the same pair of quotation marks as Polish, and here too they are part of the
    // message.
    EXPECT_EQ(ro->createDraftDeleteMessage(QString::fromUtf8("Raport")),
              QString::fromUtf8("Ștergi „Raport”? Acțiunea nu poate fi anulată."));
    // one, few (2..19, and 101..119), other with "de" (20..100, 120, ...)
    EXPECT_EQ(ro->createDraftBlocks(1), QString::fromUtf8("1 bloc"));
    EXPECT_EQ(ro->createDraftBlocks(2), QString::fromUtf8("2 blocuri"));
    EXPECT_EQ(ro->createDraftBlocks(5), QString::fromUtf8("5 blocuri"));
    EXPECT_EQ(ro->createDraftBlocks(11), QString::fromUtf8("11 blocuri"));
    // 20 is the first count that needs de before the noun; up to 19 the noun follows directly.
    EXPECT_EQ(ro->createDraftBlocks(20), QString::fromUtf8("20 de blocuri"));
    // The last two digits of 101 are 01, which brings it back to the form without de.
    EXPECT_EQ(ro->createDraftBlocks(101), QString::fromUtf8("101 blocuri"));
    // A plain method in English, a plural in Romanian only.
    EXPECT_EQ(ro->pdfQuickExportConfirmTitle(19), QString::fromUtf8("Exporți 19 pagini?"));
    // 19 and 60 lie on either side of the change at 20, so the pair shows that the title really
    // picks its form by the count.
    EXPECT_EQ(ro->pdfQuickExportConfirmTitle(60), QString::fromUtf8("Exporți 60 de pagini?"));
}

TEST(Translations, Dutch)
{
    const auto nl = lookupAppLocalizations(Locale("nl"));
    EXPECT_EQ(nl->localeCode(), "nl");
    EXPECT_EQ(nl->homeSettings(), QString::fromUtf8("Instellingen"));
    // The sentence opens with the quoted name, so nothing can be assumed about a fixed first word
    // when this text is shown.
    EXPECT_EQ(nl->createDraftDeleteMessage(QString::fromUtf8("Rapport")),
              QString::fromUtf8("“Rapport” verwijderen? Dit kan niet ongedaan worden gemaakt."));
    EXPECT_EQ(nl->createDraftBlocks(1), QString::fromUtf8("1 blok"));
    EXPECT_EQ(nl->createDraftBlocks(2), QString::fromUtf8("2 blokken"));
    EXPECT_EQ(nl->createDraftBlocks(5), QString::fromUtf8("5 blokken"));
    EXPECT_EQ(nl->createDraftBlocks(11), QString::fromUtf8("11 blokken"));
    // The home heading keeps its line break in both forms.
    EXPECT_EQ(nl->appThingsNeedYou(1), QString::fromUtf8("1 ding\nvraagt je aandacht."));
    // The verb on the second line agrees with the noun on the first, vraagt with ding and vragen
    // with dingen, so a single form has to span the line break.
    EXPECT_EQ(nl->appThingsNeedYou(11), QString::fromUtf8("11 dingen\nvragen je aandacht."));
}
TEST(Translations, Swedish)
{
    const auto sv = lookupAppLocalizations(Locale("sv"));
    EXPECT_EQ(sv->localeCode(), "sv");
    EXPECT_EQ(sv->homeSettings(), QString::fromUtf8("Inställningar"));
    // Swedish uses the same mark ” on both sides of the quotation; the opening one is no slip.
    EXPECT_EQ(sv->createDraftDeleteMessage(QString::fromUtf8("Rapport")),
              QString::fromUtf8("Ta bort ”Rapport”? Det går inte att ångra."));
    EXPECT_EQ(sv->uiFilesAdded(1), QString::fromUtf8("1 fil har lagts till"));
    // Only the noun changes between the forms, fil to filer; the verb phrase after it stays the
    // same.
    EXPECT_EQ(sv->uiFilesAdded(2), QString::fromUtf8("2 filer har lagts till"));
    EXPECT_EQ(sv->uiFilesAdded(5), QString::fromUtf8("5 filer har lagts till"));
    EXPECT_EQ(sv->uiFilesAdded(11), QString::fromUtf8("11 filer har lagts till"));
    // Swedish sets the percent sign off with a space.
    EXPECT_EQ(sv->updateDownloadingPercent(40), QString::fromUtf8("Laddar ned uppdateringen… 40 %"));
}

TEST(Translations, Urdu)
{
    const auto ur = lookupAppLocalizations(Locale("ur"));
    EXPECT_EQ(ur->localeCode(), "ur");
    EXPECT_EQ(ur->homeSettings(), QString::fromUtf8("ترتیبات"));
    // The marks go directly around the name, inside the quotation marks, which belong to the Urdu
    // sentence.
    EXPECT_EQ(ur->createDraftDeleteMessage(QString::fromUtf8("رپورٹ")),
              "“" + isolated(QString::fromUtf8("رپورٹ")) + QString::fromUtf8("” حذف کریں؟ یہ واپس نہیں ہو سکتا۔"));
    // Urdu keeps ASCII digits in its one form too; the verb agrees with the count.
    EXPECT_EQ(ur->uiFilesAdded(1), QString::fromUtf8("1 فائل شامل کی گئی"));
    // The 1 of the one form is part of its own text and carries no marks, whereas an inserted
    // count does, although both are ASCII digits.
    EXPECT_EQ(ur->uiFilesAdded(2), isolated("2") + QString::fromUtf8(" فائلیں شامل کی گئیں"));
    EXPECT_EQ(ur->uiFilesAdded(5), isolated("5") + QString::fromUtf8(" فائلیں شامل کی گئیں"));
    EXPECT_EQ(ur->uiFilesAdded(11), isolated("11") + QString::fromUtf8(" فائلیں شامل کی گئیں"));
    EXPECT_EQ(ur->homeCmdRowSemantics("PDF", QString::fromUtf8("ہر دستاویز")),
              isolatedWords("PDF") + QString::fromUtf8("، ") + isolatedWords(QString::fromUtf8("ہر دستاویز")));
    // The arguments are the pages turned, the total and the angle, but Urdu names the total first,
    // so 10 comes before 3. Each value has an isolate of its own, and the degree sign is inside
    // the last one with its number.
    EXPECT_EQ(ur->pdfRotateSummarySome(3, 10, 90),
              isolated("10") + QString::fromUtf8(" صفحات میں سے ") + isolated("3")
                  + QString::fromUtf8(" کو گھڑی کی سمت ") + isolated(QString::fromUtf8("90°")) + QString::fromUtf8(" گھمایا گیا۔"));
}
TEST(Translations, Pashto)
{
    const auto ps = lookupAppLocalizations(Locale("ps"));
    EXPECT_EQ(ps->localeCode(), "ps");
    EXPECT_EQ(ps->homeSettings(), QString::fromUtf8("تنظیمات"));
    // The search text stands in the middle of the sentence, so a missing closing mark would let
    // the isolate run on over the words after it.
    EXPECT_EQ(ps->imgPresetNoMatch(QString::fromUtf8("ویزه")),
              QString::fromUtf8("له «") + isolated(QString::fromUtf8("ویزه")) + QString::fromUtf8("» سره هېڅ سمون نه لري."));
    // The one form writes its fixed digit in Extended Arabic-Indic script; a
    // count is inserted as ASCII digits.
    EXPECT_EQ(ps->uiFilesAdded(1), QString::fromUtf8("۱ فایل زیات شو"));
    // Noun and verb both take the plural from 2 on, so 2, 5 and 11 differ only in the number.
    EXPECT_EQ(ps->uiFilesAdded(2), isolated("2") + QString::fromUtf8(" فایلونه زیات شول"));
    EXPECT_EQ(ps->uiFilesAdded(5), isolated("5") + QString::fromUtf8(" فایلونه زیات شول"));
    EXPECT_EQ(ps->uiFilesAdded(11), isolated("11") + QString::fromUtf8(" فایلونه زیات شول"));
    // The page count comes before the page.
    EXPECT_EQ(ps->tourPageLabel(1, 8), isolated("8") + QString::fromUtf8(" پاڼو کې ") + isolated("1") + QString::fromUtf8(" پاڼه"));
    // The sign ٪ is isolated together with 40, as in Persian, so it cannot end up on the wrong
    // side of the digits.
    EXPECT_EQ(ps->updateDownloadingPercent(40), QString::fromUtf8("تازه نسخه ښکته کېږي… ") + isolated(QString::fromUtf8("40٪")));
}

TEST(Translations, Turkish)
{
    const auto tr = lookupAppLocalizations(Locale("tr"));
    EXPECT_EQ(tr->localeCode(), "tr");
    EXPECT_EQ(tr->homeSettings(), QString::fromUtf8("Ayarlar"));
    // The question particle follows the verb at the end of the question, so the quoted name opens
    // the sentence.
    EXPECT_EQ(tr->createDraftDeleteMessage(QString::fromUtf8("Rapor")),
              QString::fromUtf8("“Rapor” silinsin mi? Bu işlem geri alınamaz."));
    // Turkish keeps the noun singular after a number, so both forms read alike.
    EXPECT_EQ(tr->uiFilesAdded(1), QString::fromUtf8("1 dosya eklendi"));
    EXPECT_EQ(tr->uiFilesAdded(2), QString::fromUtf8("2 dosya eklendi"));
    EXPECT_EQ(tr->uiFilesAdded(5), QString::fromUtf8("5 dosya eklendi"));
    EXPECT_EQ(tr->uiFilesAdded(11), QString::fromUtf8("11 dosya eklendi"));
    // The heading keeps its line break; the count moves to the second line.
    EXPECT_EQ(tr->appThingsNeedYou(11), QString::fromUtf8("Sizi bekleyen\n11 şey var."));
    // The page total comes first, and the percent sign stands before the number.
    EXPECT_EQ(tr->pdfRotateSummarySome(3, 10, 90),
              QString::fromUtf8("10 sayfadan 3 tanesi saat yönünde 90° döndürüldü."));
    // The sign and the number form %40 inside the translation, so a caller must pass the bare
    // number and add no sign.
    EXPECT_EQ(tr->updateDownloadingPercent(40), QString::fromUtf8("Güncelleme indiriliyor… %40"));
}

// French, Portuguese, Hindi, Persian and Dari count 0 as "one": a count of 0
// must still read 0, never the fixed 1 of the one form.
TEST(Translations, ZeroNeverReadsAsOne)
{
    using Message = QString (AppLocalizations::*)(int) const;
    // The alias fits only messages that take a single int, and others cannot join this table. Each
    // one listed shows its count as a digit, which the checks below rely on; tplUsedTimes would
    // not do, since its Portuguese text for 0 has none.
    const Message messages[] = {&AppLocalizations::createDraftBlocks, &AppLocalizations::appBenchToolsCount,
                                &AppLocalizations::uiFilesAdded, &AppLocalizations::pdfTextSummary,
                                &AppLocalizations::pdfCompareChanges};
    const Locale locales[] = {Locale("fr"), Locale("pt"), Locale("hi"), Locale("fa"), Locale("fa", "AF")};
    for (const Locale& locale : locales) {
        const auto l10n = lookupAppLocalizations(locale);
        for (const Message message : messages) {
            // The raw pointer is fetched because the standard smart pointers offer no ->* of their
            // own.
            const QString zero = (l10n.get()->*message)(0);
            // Adds the text for 0 to the report of any check that fails in this round, as the two
            // digit checks would otherwise print only true or false.
            SCOPED_TRACE(zero.toStdString());
            // An inserted count is written in ASCII digits in all five locales, so the plain 0 is
            // the one to look for.
            EXPECT_TRUE(zero.contains(u'0'));
            // U+06F1 is the digit one in the script that the Persian and Dari one forms use, so
            // both spellings of a fixed 1 are caught.
            EXPECT_FALSE(zero.contains(u'1') || zero.contains(QChar(0x06F1)));
            // The texts for 0 and 1 may share their words but not the number, so equal strings
            // would mean that the count was not shown.
            EXPECT_NE(zero, (l10n.get()->*message)(1));
        }
    }
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// A count's words agree with it: the Arabic forms for three to ten and for
// eleven on, and a rotate summary that reads right for one page of five.
TEST(Translations, CountedWordsAgreeWithTheirCount)
{
    const auto ar = lookupAppLocalizations(Locale("ar"));
    // Counts are isolated in Arabic, so the expected pieces must hold the marks as well. 3 stands
    // for the counts three to ten, 12 for those from eleven on.
    const QString three = QChar(0x2068) + QStringLiteral("3") + QChar(0x2069);
    const QString twelve = QChar(0x2068) + QStringLiteral("12") + QChar(0x2069);
    // Expected is only a piece of the text, so the rest may change freely. In the rotate summary
    // the Arabic noun follows the total: with 1 of 3 pages turned it is the plural for 3. The
    // Italian, Spanish and Portuguese texts put the figures after a colon, so no word has to agree
    // with the 1.
    struct Case {
        QString text, expected;
    } cases[] = {
        {ar->signTplSubtitle(QStringLiteral("x"), 3), three + QString::fromUtf8(" أشخاص")},
        {ar->signTplSubtitle(QStringLiteral("x"), 12), twelve + QString::fromUtf8(" شخصًا")},
        {ar->signPdfInitialsAdded(3), three + QString::fromUtf8(" صفحات")},
        {ar->uiResultFilesCount(3), three + QString::fromUtf8(" ملفات")},
        {ar->uiResultFilesCount(12), twelve + QString::fromUtf8(" ملفًا")},
        {ar->tplUsedTimes(12), twelve + QString::fromUtf8(" مرةً")},
        {ar->pdfRotateSummarySome(1, 3, 90), three + QString::fromUtf8(" صفحات")},
        {lookupAppLocalizations(Locale("it"))->pdfRotateSummarySome(1, 5, 90),
         QString::fromUtf8("Pagine ruotate di 90° in senso orario: 1 su 5.")},
        {lookupAppLocalizations(Locale("es"))->pdfRotateSummarySome(1, 5, 90),
         QString::fromUtf8("Páginas giradas 90° en sentido horario: 1 de 5.")},
        {lookupAppLocalizations(Locale("pt"))->pdfRotateSummarySome(1, 5, 90),
         QString::fromUtf8("Páginas rodadas 90° no sentido horário: 1 de 5.")},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.text.contains(c.expected)) << c.text.toStdString() << " lacks " << c.expected.toStdString();
    }
}

} // namespace
} // namespace orvel

namespace orvel {
namespace {

// This desktop has no phone: only the texts about a phone number (a card's or
// a template's field, a link to a number) name one, and the word of each
// language for the device ("phone", "Handy", "هاتفك", "گوشی") appears nowhere
// else.
TEST(Translations, TextsNameAPhoneOnlyForAPhoneNumber)
{
    // Holds message keys, not texts, and excuses each key in all languages at once. A renamed key
    // drops out of the set, and its texts are then searched like any other.
    const QSet<QString> phoneNumbers = {
        QStringLiteral("scanFieldPhones"),           QStringLiteral("scanCardNeedsDetails"),
        QStringLiteral("tplFieldSenderContact"),     QStringLiteral("tplFieldPhone"),
        QStringLiteral("pdfMarkupLinkKindPhone"),    QStringLiteral("pdfMarkupLinkPhoneLabel"),
        QStringLiteral("pdfMarkupLinkInvalidPhone"),
    };
    // Each language's word for the device, as a word or the start of one
    // ("هاتفك", "telefonul"); Urdu's "فونٹ" is a font.
    const struct {
        Locale locale;
        // A piece of a regular expression in UTF-8: a bar separates alternatives, and special
        // characters keep their meaning, as the lookahead for Urdu shows.
        const char* word;
    } languages[] = {
        {Locale("en"), "phone"},    {Locale("de"), "Handy|Telefon"}, {Locale("cs"), "telefon"},
        {Locale("es"), "teléfono"}, {Locale("fr"), "téléphone"},     {Locale("it"), "telefono"},
        {Locale("nl"), "telefoon"}, {Locale("pl"), "telefon"},       {Locale("pt"), "telemóvel|telefone"},
        {Locale("ro"), "telefon"},  {Locale("sv"), "telefon"},       {Locale("tr"), "telefon"},
        {Locale("ar"), "هاتف"},     {Locale("fa"), "گوشی|تلفن"},     {Locale("fa", "AF"), "موبایل|تلفن"},
        {Locale("hi"), "फ़ोन|फोन"},  {Locale("ps"), "تلیفون|ټلیفون"}, {Locale("ur"), "فون(?!ٹ)"},
    };
    // Counts the texts really searched, for the check after the loops.
    int checked = 0;
    for (const auto& language : languages) {
        const auto l10n = lookupAppLocalizations(language.locale);
        // The word may not follow a letter, but anything may come after it, so telefonul is found
        // while a compound ending in telefon is not. The group around %1 is needed: without it the
        // condition would apply only to the first alternative, Handy but not Telefon.
        const QRegularExpression device(QStringLiteral("(?<!\\p{L})(?:%1)").arg(QString::fromUtf8(language.word)),
                                        QRegularExpression::CaseInsensitiveOption
                                            | QRegularExpression::UseUnicodePropertiesOption);
        // The sample value x cannot match any of the words, so a hit comes from the translation
        // itself.
        for (const l10n::KeyText& message : l10n::everyMessage(*l10n, QStringLiteral("x"), QStringLiteral("x"))) {
            if (phoneNumbers.contains(message.key)) {
                continue;
            }
            ++checked;
            // A failed expectation does not stop the loop, so one run lists all the offending
            // texts.
            EXPECT_FALSE(device.match(message.text).hasMatch())
                << l10n->localeCode().toStdString() << " " << message.key.toStdString() << ": "
                << message.text.toStdString();
        }
    }
    // Guards against passing with little or nothing searched. There are 18 rows in the table, and
    // on average more than a thousand texts must be left per language after the exceptions; a new
    // row should raise the 18.
    EXPECT_GT(checked, 18 * 1000);
}

} // namespace
} // namespace orvel
