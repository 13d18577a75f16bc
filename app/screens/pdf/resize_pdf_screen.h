#pragma once
// The screen of the resize tool: every page scaled to fit a chosen paper
// size (or a custom one in millimetres) and centred. Asks first when the
// biggest change shrinks a page below half its size.
#include "screens/pdf/single_pdf_tool_state.h"

#include <QSizeF>

#include <array>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace orvel {

class AppLocalizations;

class ResizePdfScreen : public SinglePdfToolState {
    Q_OBJECT
public:
    enum class PageSize { a4, letter, legal, a3, a5, custom };
    // The sizes in the order the screen offers them.
    static constexpr std::array<PageSize, 6> pageSizes{PageSize::a4, PageSize::letter, PageSize::legal,
                                                       PageSize::a3, PageSize::a5, PageSize::custom};

    explicit ResizePdfScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    PageSize size() const { return _size; }
    bool keepOrientation() const { return _keepOrientation; }
    // The controls (null until the screen has shown its options).
    QPushButton* chipFor(PageSize size) const;
    QWidget* customRow() const { return _customRow; }
    QLineEdit* widthField() const { return _widthField; }
    QLineEdit* heightField() const { return _heightField; }
    QCheckBox* keepOrientationSwitch() const { return _keep; }

    // "A4", "Letter", ...; "Custom" in the catalogue's language.
    static QString sizeLabel(const AppLocalizations& l10n, PageSize size);
    // The named size in points; empty for custom.
    static QSizeF pointsOf(PageSize size);
    // Millimetre texts ("210,5" reads as 210.5) as points; throws an
    // AppException with the invalid-size message unless both are 13 to 2000.
    static QSizeF customPoints(const QString& widthMm, const QString& heightMm);

protected:
    QList<QWidget*> buildOptions() override;
    std::optional<QString> validate() const override;
    void capture() override;
    std::function<void()> run() override;
    Operation operation(QString file, InputPasswords passwords) override;

private:
    QSizeF target() const;
    QCoro::Task<void> askThenRun();
    void refresh();

    PageSize _size = PageSize::a4;
    bool _keepOrientation = true;
    QString _widthMm = QStringLiteral("210");
    QString _heightMm = QStringLiteral("297");
    QSizeF _captured{0, 0};

    QList<QPushButton*> _chips;
    QWidget* _customRow = nullptr;
    QLineEdit* _widthField = nullptr;
    QLineEdit* _heightField = nullptr;
    QCheckBox* _keep = nullptr;
};

} // namespace orvel
