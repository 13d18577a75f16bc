/*
 * Builds the themed, translated window in which the kit's widgets are tested, and saves pictures
 * of them when a folder is given. A test makes a KitWindow, passes its widget to hold, and may
 * then grab the window, ask hasContent whether anything was drawn and hand the image to
 * keepScreenshot or contactSheet. Theme, catalogue, direction and layout are set in the
 * constructor, so they are in place before a widget joins the window.
 */
#pragma once
// A window dressed in a theme and a catalogue, for the kit's widget tests,
// and the screenshot helpers of the render tests.
#include "ui/catalogue_of.h"
#include "l10n/app_localizations.h"
#include "l10n/locale.h"
#include "l10n/message_rules.h"
#include "orvel_app.h"
#include "ui/app_assets.h"
#include "ui/theme/theme_scope.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace orvel::testing {

class KitWindow {
public:
    explicit KitWindow(const OrvelTheme& theme = OrvelApp::desktopLight(), const QString& language = QStringLiteral("en"))
    {
        loadAppFonts();
        window = std::make_unique<QWidget>();
        scope = new ThemeScope(window.get(), theme);
        setWindowCatalogue(window.get(), std::shared_ptr<const AppLocalizations>(
                                                      lookupAppLocalizations(Locale(language))));
        const bool rtl = l10n::isRightToLeftLocale(language);
        window->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, colorsOf(theme).background);
        window->setPalette(pal);
        window->setAutoFillBackground(true);
    }

    // Puts w into the window at size and shows it.
    template <typename W>
    W* hold(W* w, QSize size = {480, 320})
    {
        // The layout makes w a child of the window, which then deletes it, so the caller must not.
        // The size is the window's: a lone widget has it to itself because the margins are zero,
        // while a second call adds its widget below the first.
        window->layout()->addWidget(w);
        window->resize(size);
        window->show();
        // Lets the layout and the first paint happen, so the widget has its real geometry when
        // hold returns.
        QApplication::processEvents();
        return w;
    }

    std::unique_ptr<QWidget> window;
    ThemeScope* scope = nullptr;
};

// Whether an image has more than one colour (a blank render has one).
inline bool hasContent(const QImage& image)
{
    if (image.isNull()) {
        return false;
    }
    // Samples every second pixel both ways against the top left one and stops at the first that
    // differs.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (image.pixel(x, y) != first) {
                return true;
            }
        }
    }
    return false;
}

inline QString screenshotDir()
{
    return qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
}

inline void keepScreenshot(const QImage& image, const QString& name)
{
    const QString folder = screenshotDir();
    // With the variable unset nothing is written, so the tests also run without an output folder.
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
}

// Tiles (name, image) pairs into one sheet, four to a row.
inline QImage contactSheet(const QList<QPair<QString, QImage>>& tiles, QColor background)
{
    const int columns = 4, cell = 520, pad = 16;
    // Rounds up: five tiles give (5 + 3) / 4 = 2 rows. No tiles give 0, which is raised to 1 below
    // so the sheet still has a height.
    const int rows = int((tiles.size() + columns - 1) / columns);
    QImage sheet(columns * cell, std::max(1, rows) * cell, QImage::Format_ARGB32);
    sheet.fill(background);
    QPainter p(&sheet);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < tiles.size(); ++i) {
        // The 18 pixels on top are kept for the caption. Tile 5 is in column 1 of row 1, so its
        // box starts at (536, 554) and measures 488 by 470.
        const QRect box((i % columns) * cell + pad, (i / columns) * cell + pad + 18, cell - 2 * pad, cell - 2 * pad - 18);
        QImage img = tiles[i].second;
        if (img.width() > box.width() || img.height() > box.height()) {
            img = img.scaled(box.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        p.drawImage(box.topLeft(), img);
        p.setPen(background.lightness() > 128 ? Qt::black : Qt::white);
        p.drawText(QRect(box.left(), box.top() - 18, box.width(), 16), Qt::AlignLeft, tiles[i].first);
    }
    return sheet;
}

} // namespace orvel::testing
