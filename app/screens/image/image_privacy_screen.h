#pragma once
// The screen of the "Clean photo metadata" tool: once a photo is picked (or
// handed over), a job reads what the file carries besides its pixels (its
// upright size, its length, camera details, a GPS location) and shows it; the
// clean action writes a copy without that metadata. The facts always describe
// the picked photo.
#include "screens/image/image_tool_state.h"
#include "services/image/image_ops.h"

#include <optional>

class QVBoxLayout;

namespace orvel {

class ImagePrivacyScreen : public ImageToolState {
    Q_OBJECT
public:
    explicit ImagePrivacyScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    const std::optional<ImageInfo>& facts() const { return _facts; }
    const std::optional<qint64>& byteLength() const { return _bytes; }
    // The "What's inside" rows as label and value, top to bottom (empty before the facts are read).
    QList<std::pair<QString, QString>> shownFacts() const;

    // Makes file the photo and reads its facts.
    QCoro::Task<void> use(QString file);

protected:
    SlotTexts slotTexts(const AppLocalizations& l10n) const override;
    QString actionLabel(const AppLocalizations& l10n) const override;
    KitIcon actionIcon() const override { return KitIcon::lock; }
    std::optional<QString> subtitle(const AppLocalizations& l10n) const override;
    QList<QWidget*> buildOptions() override;
    void refreshOptions() override;
    bool canRun() const override { return file().has_value() && _facts.has_value(); }
    void run() override;
    void showEvent(QShowEvent* event) override;
    void selectionChanged() override;

private:
    struct Facts {
        ImageInfo info;
        qint64 bytes = 0;
    };

    std::optional<ImageInfo> _facts;
    std::optional<qint64> _bytes;
    bool _readOnShow = false;
    QPointer<QWidget> _inside;
    QVBoxLayout* _insideLayout = nullptr;
    QList<std::pair<QString, QString>> _rows;
};

} // namespace orvel
