#pragma once
// The toolkit's own texts (the file dialog, standard buttons, the context
// menus of text fields) in the language on screen, from the Qt translations
// installed with the system and, over them, Orvel's own catalogue of what
// Qt lacks for the language (l10n/toolkit/, built into the library: the
// whole file dialog in Hindi, Urdu, Pashto, Romanian, Swedish and European
// Portuguese, the names of its entries in every language). A language
// neither has leaves them in English; a switch removes the previous
// language's catalogues first, so nothing of them stays behind.
//
// Qt announces every catalogue put in or taken out with a language change
// posted to the application, which would reach every widget a second time
// after the window's own announcement of the switch and rebuild each screen
// again, out of step with what it restored; those posted changes are
// swallowed, so the caller's own announcement is the only one. Main thread
// only.
#include "l10n/locale.h"

#include <QObject>
#include <QString>
#include <QTranslator>

#include <functional>
#include <memory>

namespace orvel {

class ToolkitTranslations : public QObject {
public:
    ToolkitTranslations();
    ~ToolkitTranslations() override;
    ToolkitTranslations(const ToolkitTranslations&) = delete;
    ToolkitTranslations& operator=(const ToolkitTranslations&) = delete;

    // Installs the toolkit's catalogues for locale; whether Qt or Orvel has
    // one. The folder of Qt's defaults to Qt's own translations folder.
    bool use(const Locale& locale, const QString& folder = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Installs a catalogue loaded by load, counting Qt's announcement; null when none loads.
    std::unique_ptr<QTranslator> install(const std::function<bool(QTranslator&)>& load);
    void remove(std::unique_ptr<QTranslator>& translator);

    std::unique_ptr<QTranslator> _translator; // Qt's
    std::unique_ptr<QTranslator> _own; // Orvel's, consulted first
    int _posted = 0; // Qt's language changes still to come
};

} // namespace orvel
