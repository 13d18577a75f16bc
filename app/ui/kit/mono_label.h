#pragma once
// Text upper-cased in the monospaced style with letter spacing 1.0; section
// headings and strip labels.
#include "ui/kit/kit_label.h"

#include <optional>

namespace orvel {

class MonoLabel : public KitLabel {
    Q_OBJECT
public:
    explicit MonoLabel(const QString& text, std::optional<QColor> color = std::nullopt, double size = 11,
                       QWidget* parent = nullptr);
};

} // namespace orvel
