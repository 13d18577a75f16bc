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

} // namespace
} // namespace orvel
