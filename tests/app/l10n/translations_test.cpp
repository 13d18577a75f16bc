#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(Translations, Italian)
{
    const auto it = lookupAppLocalizations(Locale(QStringLiteral("it")));
    ASSERT_EQ(it->localeCode(), QStringLiteral("it"));
    EXPECT_EQ(it->pdfQuickDocumentDetails(), QStringLiteral("Dettagli documento"));
    EXPECT_EQ(it->uiSavedInFolder(QStringLiteral("Fatture")), QStringLiteral("Salvato in Fatture"));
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
    EXPECT_EQ(pt->uiSavedInFolder(QStringLiteral("Faturas")), QStringLiteral("Guardado em Faturas"));
    EXPECT_EQ(pt->uiFilesAdded(1), QStringLiteral("1 ficheiro adicionado"));
    EXPECT_EQ(pt->uiFilesAdded(2), QStringLiteral("2 ficheiros adicionados"));
    EXPECT_EQ(pt->uiFilesAdded(5), QStringLiteral("5 ficheiros adicionados"));
    EXPECT_EQ(pt->uiFilesAdded(11), QStringLiteral("11 ficheiros adicionados"));
    // The explicit zero form wins over Portuguese putting 0 in "one".
    EXPECT_EQ(pt->tplUsedTimes(0), QStringLiteral("Ainda não usado"));
    EXPECT_EQ(pt->tplUsedTimes(1), QStringLiteral("Usado uma vez"));
}

} // namespace
} // namespace orvel
