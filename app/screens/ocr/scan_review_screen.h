#pragma once
// The scan review: imported scan pictures (the screen owns them) as page
// cards to put in order, filter, turn, brighten or give contrast (each change
// rendered anew from the imported picture), remove with undo, more imported,
// laid 1, 2, 4 or 6 to a sheet, and saved as one PDF into "Scans". Opened by
// startScan on a route without the desktop chrome. Main thread only.
#include "screens/pdf/image_pages_tool_state.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QStringList>

#include <optional>

namespace orvel {

class ScannerService;

class ScanReviewScreen : public ImagePagesToolState {
    Q_OBJECT
public:
    static constexpr int cardPictureHeight = 320;
    static constexpr int cardPictureWidth = 640;

    explicit ScanReviewScreen(QStringList files, QWidget* parent = nullptr);

    // The PDF saved into "Scans" (none before a save or after an edit).
    const std::optional<QString>& saved() const { return result(); }
    bool importing() const { return adding(); }

    QCoro::Task<void> addPages();

protected:
    void rebuild() override;
    void savedTo(const QString& file) override;

private:
    static QCoro::Task<QStringList> importScans(QPointer<QWidget> context, ScannerService* scanner);
    QImage picture(const QString& file);
    QWidget* buildCard(int index);

    // Card pictures by file, decoded no wider than a card shows them.
    QHash<QString, QImage> _pictures;
    // The page whose handle has the keyboard: its card's handle takes the
    // focus again in every rebuild until the user moves the focus on.
    std::optional<int> _keyboardHandle;
};

// Imports scans through the scanner service and, when pages came back and
// context is still there, shows the review on top and waits until it closes.
// Failures end in the error dialog.
QCoro::Task<void> startScan(QPointer<QWidget> context);

} // namespace orvel
