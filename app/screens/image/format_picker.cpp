/*
 * Builds the row of format chips, the quality slider and the notes once, then only checks,
 * restyles, shows or hides them. A chip click or slider move goes out through the two callbacks
 * and does not change the stored key or quality. The owner answers through setValues, which stores
 * the pair and calls refresh to bring the widgets in line with it. Chips are matched to formats,
 * and notes to their texts, by list position.
 */
#include "screens/image/format_picker.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/image/image_ops.h"
#include "ui/catalogue_of.h"
#include "ui/flow/wrap_row.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/notice.h"

#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace orvel {

FormatPicker::FormatPicker(QString format, int quality, std::function<void(QString)> onFormat,
                           std::function<void(int)> onQuality, QWidget* parent)
    : QWidget(parent), _format(std::move(format)), _quality(quality), _onFormat(std::move(onFormat)),
      _onQuality(std::move(onQuality))
{
    setObjectName(QStringLiteral("formatPicker"));
    const AppLocalizations& l10n = l10nOf(parent ? parent : this);
    auto* column = kit::column(this, {}, 8);

    auto* chips = new WrapRow(8, 8);
    for (const auto& [key, name] : imageOutputFormats()) {
        auto* chip = new QPushButton(kit::asWritten(name));
        chip->setObjectName(QStringLiteral("formatChip_") + key);
        chip->setCheckable(true);
        // The key is copied into the lambda because the loop variable is gone by the time a click
        // arrives.
        connect(chip, &QPushButton::clicked, this, [this, key = key] {
            if (_onFormat) {
                _onFormat(key);
            }
        });
        chips->addWidget(chip);
        // Appended in the order of imageOutputFormats, which chipFor relies on to find a chip by
        // index.
        _chips << chip;
    }
    column->addWidget(chips);

    // 14 divisions over 30 to 100 give steps of 70 / 14 = 5.
    _slider = new LabeledSlider(
        l10n.imgQuality(), _quality, 30, 100, 14,
        [this](double value) {
            if (_onQuality) {
                _onQuality(int(roundHalfAway(value)));
            }
        },
        [](double value) -> std::optional<QString> { return currentL10n()->jobPercent(int(roundHalfAway(value))); });
    _slider->setObjectName(QStringLiteral("formatQuality"));
    column->addWidget(_slider);
    _low = new Notice(l10n.imgQualityLow(), true);
    _balanced = new Notice(l10n.imgQualityBalanced(), false);
    _recommended = new Notice(l10n.imgQualityRecommended(), false);
    _noTransparency = new Notice(l10n.imgFormatNoTransparency(), false, KitIcon::info);
    _gifColours = new Notice(l10n.imgFormatGifColors(), true);
    _icoLimit = new KitLabel(l10n.imgIcoLimit(), kit::smallStyle, 3);
    // _notes and _noteTexts run in parallel: shownNotes takes the text at a note's index, so a
    // note added to one list must go at the same place in the other.
    _notes = {_low, _balanced, _recommended, _noTransparency, _gifColours, _icoLimit};
    _noteTexts = {l10n.imgQualityLow(),           l10n.imgQualityBalanced(), l10n.imgQualityRecommended(),
                  l10n.imgFormatNoTransparency(), l10n.imgFormatGifColors(), l10n.imgIcoLimit()};
    for (QWidget* note : std::as_const(_notes)) {
        column->addWidget(note);
    }
    // Must come last, since refresh touches the slider and every note.
    refresh();
}

bool FormatPicker::isLossy(const QString& format)
{
    return format == QLatin1String("jpg") || format == QLatin1String("webp");
}

void FormatPicker::setValues(const QString& format, int quality)
{
    if (format == _format && quality == _quality) {
        return;
    }
    // The slider is the only source of a new quality, so its knob already stands there.
    _format = format;
    _quality = quality;
    refresh();
}

QPushButton* FormatPicker::chipFor(const QString& format) const
{
    const auto& formats = imageOutputFormats();
    for (int i = 0; i < formats.size(); ++i) {
        if (formats[i].first == format) {
            // value() gives nullptr instead of failing when the list has no chip at this index.
            return _chips.value(i);
        }
    }
    return nullptr;
}

QStringList FormatPicker::shownNotes() const
{
    QStringList shown;
    for (int i = 0; i < _notes.size(); ++i) {
        // isHidden reads the note's own flag, so the answer also holds while the whole window is
        // not on screen.
        if (!_notes[i]->isHidden()) {
            shown << _noteTexts[i];
        }
    }
    return shown;
}

void FormatPicker::refresh()
{
    for (QPushButton* chip : std::as_const(_chips)) {
        const bool chosen = chip == chipFor(_format);
        chip->setChecked(chosen);
        // The chosen chip is the filled one; the others keep the outline.
        chip->setProperty("orvelButton", chosen ? QStringLiteral("filled") : QString());
        // A style sheet does not look at a changed dynamic property by itself; unpolish and polish
        // make it match the rules again.
        chip->style()->unpolish(chip);
        chip->style()->polish(chip);
    }
    const bool lossy = isLossy(_format);
    _slider->setHidden(!lossy);
    // The three ranges meet without overlap, so a lossy format shows exactly one of these notes:
    // 45 shows _low, 50 to 74 _balanced, 75 and up _recommended.
    _low->setHidden(!lossy || _quality >= 50);
    _balanced->setHidden(!lossy || _quality < 50 || _quality >= 75);
    _recommended->setHidden(!lossy || _quality < 75);
    _noTransparency->setHidden(_format != QLatin1String("jpg"));
    _gifColours->setHidden(_format != QLatin1String("gif"));
    _icoLimit->setHidden(_format != QLatin1String("ico"));
}

} // namespace orvel
