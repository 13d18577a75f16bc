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

} // namespace
} // namespace orvel
