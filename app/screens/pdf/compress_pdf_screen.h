#pragma once
// The screen of the compress tool: by quality (the PDF's images re-encoded at
// that quality) or to a size in kilobytes (a ladder of qualities walked down
// until the file fits). A low quality asks first; a target run that stopped
// at the safe floor offers to go below it, once, after asking.
#include "models/size_change.h"
#include "screens/pdf/single_pdf_tool_state.h"

#include <QString>

#include <optional>

class QLineEdit;

namespace orvel {

class AppLocalizations;
class LabeledSlider;
class Notice;
class SegmentTrack;

class CompressPdfScreen : public SinglePdfToolState {
    Q_OBJECT
public:
    enum class Mode { quality, target };

    explicit CompressPdfScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    Mode mode() const { return _mode; }
    double quality() const { return _quality; }
    bool stoppedAtFloor() const { return _stoppedAtFloor; }
    // The option controls (null until the screen has shown its options).
    SegmentTrack* modeChoice() const { return _modeChoice; }
    LabeledSlider* qualitySlider() const { return _slider; }
    QLineEdit* targetField() const { return _targetField; }
    // Whether the go-smaller card is on screen.
    bool offersGoingSmaller() const;

    // "High quality" from 80, "Balanced" from 55, "Small" from 35, else "Smallest".
    static QString qualityLabel(const AppLocalizations& l10n, double quality);
    // The text as a whole number; anything else counts as 0.
    static qint64 targetKbValue(const QString& text);
    // A target of at least 20 KB below a tenth of the file's size; false
    // when the size cannot be read.
    static bool targetIsRisky(const std::optional<QString>& file, const QString& text);
    // The size line, and for a missed target why on a second line.
    static QString summaryOf(const SizeChange& change, bool toTarget, const AppLocalizations& l10n);

    // The go-smaller card's action: asks, then runs once below the floor.
    QCoro::Task<void> goSmaller();

protected:
    QList<QWidget*> buildOptions() override;
    std::optional<QString> validate() const override;
    void capture() override;
    void clearResult() override;
    std::function<void()> run() override;
    Operation operation(QString file, InputPasswords passwords) override;
    void takeResult(const ToolResult& result) override;

private:
    // The request of a run on file with the options shown now.
    CompressPdfRequest requestFor(QString file, InputPasswords passwords) const;
    QCoro::Task<void> askThenRun();
    // Shows the controls that the mode, quality, target and result call for.
    void refresh();

    Mode _mode = Mode::quality;
    double _quality = 60;
    QString _targetKb = QStringLiteral("1000");
    qint64 _capturedKb = 0;
    bool _allowBelowFloor = false;
    bool _stoppedAtFloor = false;

    SegmentTrack* _modeChoice = nullptr;
    QWidget* _qualityBox = nullptr;
    LabeledSlider* _slider = nullptr;
    Notice* _lowWarning = nullptr;
    Notice* _recommended = nullptr;
    QWidget* _targetBox = nullptr;
    QLineEdit* _targetField = nullptr;
    Notice* _risk = nullptr;
    QWidget* _floorCard = nullptr;
};

} // namespace orvel
