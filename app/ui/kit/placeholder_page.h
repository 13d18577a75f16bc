#pragma once
// The page of a screen that does not exist yet: an optional way back, an
// optional badge, a title, an optional subtitle and "Soon", centred on the
// page background.
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvel {

struct PlaceholderPageOptions {
    QString title;
    std::optional<QString> subtitle;
    // Shown above the title; the page takes it over.
    QWidget* badge = nullptr;
    // When set, a "Back" text button at the top leading corner calls it.
    std::function<void()> onBack;
};

class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderPage(QString title, QWidget* parent = nullptr);
    explicit PlaceholderPage(PlaceholderPageOptions options, QWidget* parent = nullptr);
    const QString& title() const { return _title; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _title;
};

} // namespace orvel
