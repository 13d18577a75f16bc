#pragma once
// FormatPicker: the output-format control of the image tools. Eight chips,
// one per written format in the order of imageOutputFormats; for JPEG and
// WebP a quality slider (30 to 100 in steps of 5) with a note on what the
// quality does; a note on what JPEG, GIF and ICO lose. It keeps no choice of
// its own: the screen hands it the key and quality it shows (setValues) and
// hears every pick, the selected chip included.
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;

namespace orvel {

class KitLabel;
class LabeledSlider;
class Notice;

class FormatPicker : public QWidget {
    Q_OBJECT
public:
    FormatPicker(QString format, int quality, std::function<void(QString)> onFormat,
                 std::function<void(int)> onQuality, QWidget* parent = nullptr);

    // Shows another key and quality (the screen's values changed).
    void setValues(const QString& format, int quality);

    // Whether a quality is offered for a format key: only the lossy ones.
    static bool isLossy(const QString& format);

    QPushButton* chipFor(const QString& format) const;
    LabeledSlider* qualitySlider() const { return _slider; }
    // The notes on screen now, top to bottom.
    QStringList shownNotes() const;

private:
    void refresh();

    QString _format;
    int _quality;
    std::function<void(QString)> _onFormat;
    std::function<void(int)> _onQuality;
    QList<QPushButton*> _chips;
    LabeledSlider* _slider = nullptr;
    Notice* _low = nullptr;
    Notice* _balanced = nullptr;
    Notice* _recommended = nullptr;
    Notice* _noTransparency = nullptr;
    Notice* _gifColours = nullptr;
    KitLabel* _icoLimit = nullptr;
    QList<QWidget*> _notes;
    QList<QString> _noteTexts;
};

} // namespace orvel
