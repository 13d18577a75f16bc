#pragma once
// How the user picks the photo size of the passport wizard: a sheet that
// lists the 36 built-in presets with a search field, and behind its "Custom
// size" entry a small dialog that takes a width and a height in
// millimetres (15 to 200 each). Both are in-window routes over the
// context's window; texts come from its catalogue. Main thread only.
#include "services/passport/passport_preset.h"

#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace orvel {

// The chosen preset; none when the sheet was dismissed or the custom size
// dialog cancelled. Choosing "Custom size" opens the dialog prefilled from
// current.
QCoro::Task<std::optional<PassportPreset>> showPassportPresetPicker(QPointer<QWidget> context, PassportPreset current);

// The sheet's list: the presets that match the search, the current one
// checked. onChosen hears a tapped row.
class PassportPresetSheet : public QWidget {
    Q_OBJECT
public:
    PassportPresetSheet(
        PassportPreset current, std::function<void(const PassportPreset&)> onChosen, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return _search; }
    const QList<PassportPreset>& shown() const { return _shown; }

private:
    void rebuild();

    PassportPreset _current;
    std::function<void(const PassportPreset&)> _onChosen;
    QLineEdit* _search = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _rows = nullptr;
    QLabel* _noMatch = nullptr;
    QList<PassportPreset> _shown;
};

// The custom size dialog. use() reads the fields and either finishes the
// dialog with the new preset or shows the range message and stays open.
class PassportCustomSizeDialog : public QDialog {
    Q_OBJECT
public:
    explicit PassportCustomSizeDialog(const PassportPreset& current, QWidget* parent = nullptr);

    QLineEdit* widthField() const { return _width; }
    QLineEdit* heightField() const { return _height; }
    // The message under the height field; empty while there is none.
    QString errorText() const;
    const std::optional<PassportPreset>& chosen() const { return _chosen; }

    void use();

    // The custom preset of two typed sizes (blanks trimmed, a decimal comma
    // taken as a point); none unless both are numbers from 15 to 200 mm.
    static std::optional<PassportPreset> customSizeOf(const QString& width, const QString& height);

private:
    QLineEdit* _width = nullptr;
    QLineEdit* _height = nullptr;
    QLabel* _error = nullptr;
    std::optional<PassportPreset> _chosen;
};

} // namespace orvel
