#pragma once
// The toolkit's own texts (the file dialog, standard buttons, the context
// menus of text fields) in the language on screen, from the Qt translations
// installed with the system. A language Qt has no translation for leaves
// them in English; a switch removes the previous language's catalogue first,
// so nothing of it stays behind.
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

#include <memory>

namespace orvel {

class ToolkitTranslations : public QObject {
public:
    ToolkitTranslations();
    ~ToolkitTranslations() override;
    ToolkitTranslations(const ToolkitTranslations&) = delete;
    ToolkitTranslations& operator=(const ToolkitTranslations&) = delete;

    // Installs the toolkit's catalogue for locale; whether Qt has one. The
    // folder defaults to Qt's own translations folder.
    bool use(const Locale& locale, const QString& folder = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<QTranslator> _translator;
    int _posted = 0; // Qt's language changes still to come
};

} // namespace orvel
