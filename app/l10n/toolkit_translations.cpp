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
    if (QCoreApplication::instance()) {
        for (QTranslator* translator : {_own.get(), _translator.get()}) {
            if (translator) {
                QCoreApplication::removeTranslator(translator);
            }
        }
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

void ToolkitTranslations::remove(std::unique_ptr<QTranslator>& translator)
{
    if (!translator) {
        return;
    }
    // Counted before the call: the change may be sent while it runs.
    ++_posted;
    if (!QCoreApplication::removeTranslator(translator.get()) && _posted > 0) {
        --_posted;
    }
    translator.reset();
}

std::unique_ptr<QTranslator> ToolkitTranslations::install(const std::function<bool(QTranslator&)>& load)
{
    auto translator = std::make_unique<QTranslator>();
    if (!load(*translator)) {
        return nullptr;
    }
    ++_posted;
    if (!QCoreApplication::installTranslator(translator.get()) && _posted > 0) {
        --_posted;
    }
    return translator;
}

bool ToolkitTranslations::use(const Locale& locale, const QString& folder)
{
    remove(_own);
    remove(_translator);
    // English is the toolkit's source language: nothing to load.
    if (locale.languageCode() == u"en") {
        return false;
    }
    const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    const QLocale shown(locale.toLanguageTag());
    // "qt_xx" gathers the modules' catalogues (qtbase_xx and the rest); the
    // locale's fallbacks ("fa-AF", then "fa") pick the nearest language.
    _translator =
        install([&](QTranslator& t) { return t.load(shown, QStringLiteral("qt"), QStringLiteral("_"), from); });
    // Installed last, so asked first: its texts stand over Qt's. Portuguese
    // has only Brazil's from Qt, whose words are not Portugal's.
    _own = install([&](QTranslator& t) {
        return t.load(shown, QStringLiteral("orvel_qt"), QStringLiteral("_"), QStringLiteral(":/orvel/toolkit"));
    });
    return _translator || _own;
}

} // namespace orvel
