#pragma once
// The screen of the "Compress image" tool: one image and a target in
// kilobytes (presets 50 KB to 1 MB); the job walks the engine's quality and
// size ladder down until the JPEG fits. A target the picture can hardly reach
// is flagged as the user types; a run that stopped at the safe floor offers
// to go below it, after asking.
#include "models/size_change.h"
#include "screens/image/image_tool_state.h"
#include "services/image/image_ops.h"

#include <QList>

#include <optional>

#include "ui/kit/app_card.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/notice.h"

#include <QLineEdit>
#include <QPushButton>

namespace orvel {


class CompressImageScreen : public ImageToolState {
    Q_OBJECT
public:
    explicit CompressImageScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    static inline const QList<int> presetsKb{50, 100, 200, 500, 1000};

    // The target field's text as a whole number of kilobytes, 0 when it is not one.
    static int kbOf(const QString& text);
    // Below 0.15 bytes a pixel of the picture scaled to a long side of at most 1000.
    static bool targetIsRisky(std::optional<ImageSize> size, int kb);
    // "50 KB", "1 MB", the 500 chip followed by " · Recommended".
    static QString presetLabel(const AppLocalizations& l10n, int kb);
    // The size line, and for a missed target why on a second line.
    static QString noteOf(const SizeChange& change, int kb, const AppLocalizations& l10n);

    const QString& targetText() const { return _target; }
    const std::optional<ImageSize>& pictureSize() const { return _size; }
    bool stoppedAtFloor() const { return _stoppedAtFloor; }
    QLineEdit* targetField() const { return _field; }
    QPushButton* presetChip(int kb) const;
    bool showsRisk() const;
    bool offersGoingSmaller() const;

    // The compress button's action; belowFloor: the lower floors allowed.
    QCoro::Task<void> compress(bool belowFloor = false);
    // The floor card's action: asks, then runs once below the floor.
    QCoro::Task<void> goSmaller();

protected:
    SlotTexts slotTexts(const AppLocalizations& l10n) const override;
    QString actionLabel(const AppLocalizations& l10n) const override;
    std::optional<QString> subtitle(const AppLocalizations& l10n) const override;
    QList<QWidget*> buildOptions() override;
    void refreshOptions() override;
    void run() override;
    void selectionChanged() override;
    void clearResult() override;
    void takeResult(const ToolResult& result, std::optional<QString> zipName) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> readSize();
    void setTarget(const QString& text);

    QString _target = QStringLiteral("500");
    std::optional<ImageSize> _size;
    bool _stoppedAtFloor = false;
    bool _readOnShow = false;
    QPointer<QLineEdit> _field;
    QList<QPushButton*> _chips;
    QPointer<Notice> _risk;
    QPointer<AppCard> _floorCard;
    QPointer<KitLabel> _floorText;
};

} // namespace orvel
