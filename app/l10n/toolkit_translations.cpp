#include "l10n/toolkit_translations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>

namespace orvel {

ToolkitTranslations::ToolkitTranslations()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

ToolkitTranslations::~ToolkitTranslations()
{
    if (_translator && QCoreApplication::instance()) {
        QCoreApplication::removeTranslator(_translator.get());
    }
}

bool ToolkitTranslations::eventFilter(QObject* watched, QEvent* event)
{
    if (_posted > 0 && event->type() == QEvent::LanguageChange && watched == QCoreApplication::instance()) {
        --_posted;
        return true;
    }
    return false;
}

bool ToolkitTranslations::use(const Locale& locale, const QString& folder)
{
    if (_translator) {
        // Counted before the call: the change may be sent while it runs.
        ++_posted;
        if (!QCoreApplication::removeTranslator(_translator.get()) && _posted > 0) {
            --_posted;
        }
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
    ++_posted;
    if (!QCoreApplication::installTranslator(translator.get()) && _posted > 0) {
        --_posted;
    }
    _translator = std::move(translator);
    return true;
}

} // namespace orvel
