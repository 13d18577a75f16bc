#include "l10n/toolkit_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace orvel {

ToolkitTranslations::~ToolkitTranslations()
{
    if (_translator && QCoreApplication::instance()) {
        QCoreApplication::removeTranslator(_translator.get());
    }
}

bool ToolkitTranslations::use(const Locale& locale, const QString& folder)
{
    if (_translator) {
        QCoreApplication::removeTranslator(_translator.get());
        _translator.reset();
    }
    // English is the toolkit's source language: nothing to load.
    if (locale.languageCode() == u"en") {
        return false;
    }
    const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    auto translator = std::make_unique<QTranslator>();
    // "qt_xx" gathers the modules' catalogues (qtbase_xx and the rest); the
    // locale's fallbacks ("fa-AF", then "fa") pick the nearest language.
    if (!translator->load(QLocale(locale.toLanguageTag()), QStringLiteral("qt"), QStringLiteral("_"), from)) {
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    _translator = std::move(translator);
    return true;
}

} // namespace orvel
