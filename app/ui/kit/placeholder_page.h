#pragma once
// The page of a screen that does not exist yet: an optional way back, an
// optional badge, a title, an optional subtitle and "Soon", centred on the
// page background. Its texts follow the window's language as it changes.
#include "l10n/app_localizations.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace orvel {

class KitLabel;

struct PlaceholderPageOptions {
    // The texts in a catalogue; asked again with the new one whenever the
    // window's language changes.
    std::function<QString(const AppLocalizations&)> title;
    std::function<std::optional<QString>(const AppLocalizations&)> subtitle;
    // Shown above the title; the page takes it over.
    QWidget* badge = nullptr;
    // When set, a "Back" text button at the top leading corner calls it.
    std::function<void()> onBack;
};

class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    // A title that is the same in every language (a file's name).
    explicit PlaceholderPage(QString title, QWidget* parent = nullptr);
    explicit PlaceholderPage(PlaceholderPageOptions options, QWidget* parent = nullptr);
    // The texts as shown.
    QString title() const;
    std::optional<QString> subtitle() const;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();

    PlaceholderPageOptions _options;
    QPushButton* _back = nullptr;
    KitLabel* _title = nullptr;
    KitLabel* _subtitle = nullptr;
    KitLabel* _soon = nullptr;
    QString _soonText;
};

} // namespace orvel
