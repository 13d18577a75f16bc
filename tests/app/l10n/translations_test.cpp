#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(Translations, Spanish)
{
    const auto es = lookupAppLocalizations(Locale("es"));
    EXPECT_EQ(es->localeCode(), QStringLiteral("es"));
    EXPECT_EQ(es->homeAllTools(), QStringLiteral("Todas las herramientas"));
    EXPECT_EQ(es->createDraftDeleteMessage(QStringLiteral("Informe")),
              QStringLiteral("¿Eliminar «Informe»? Esta acción no se puede deshacer."));
    EXPECT_EQ(es->createDraftBlocks(1), QStringLiteral("1 bloque"));
    EXPECT_EQ(es->createDraftBlocks(2), QStringLiteral("2 bloques"));
    EXPECT_EQ(es->createDraftBlocks(5), QStringLiteral("5 bloques"));
    EXPECT_EQ(es->createDraftBlocks(11), QStringLiteral("11 bloques"));
    // The texts the screens rely on being the toolkit's own words.
    EXPECT_EQ(es->uiOk(), QStringLiteral("Aceptar"));
    EXPECT_EQ(es->updateDownloadingPercent(40), QStringLiteral("Descargando la actualización… 40 %"));
}

TEST(Translations, Czech)
{
    const auto cs = lookupAppLocalizations(Locale("cs"));
    EXPECT_EQ(cs->localeCode(), QStringLiteral("cs"));
    EXPECT_EQ(cs->homeAllTools(), QStringLiteral("Všechny nástroje"));
    EXPECT_EQ(cs->createDraftDeleteMessage(QStringLiteral("Zpráva")),
              QStringLiteral("Smazat „Zpráva“? Tuto akci nelze vrátit."));
    EXPECT_EQ(cs->createDraftBlocks(1), QStringLiteral("1 blok"));
    EXPECT_EQ(cs->createDraftBlocks(2), QStringLiteral("2 bloky"));
    EXPECT_EQ(cs->createDraftBlocks(5), QStringLiteral("5 bloků"));
    EXPECT_EQ(cs->createDraftBlocks(11), QStringLiteral("11 bloků"));
    // Keys whose wording bends differently from English.
    EXPECT_EQ(cs->tplUsedTimes(0), QStringLiteral("Zatím nepoužito"));
    EXPECT_EQ(cs->tplUsedTimes(1), QStringLiteral("Použito jednou"));
    EXPECT_EQ(cs->tplUsedTimes(3), QStringLiteral("Použito 3krát"));
    EXPECT_EQ(cs->imgPassportReviewWarn(4), QStringLiteral("4 tipy, jak fotku vylepšit. Můžete se vyfotit znovu nebo pokračovat."));
    EXPECT_EQ(cs->coreDateMinAgo(1), QStringLiteral("před 1 min"));
}

} // namespace
} // namespace orvel
