#pragma once
// The documents the Create benchmarks lay out, paint and drag on: twenty
// pages with a heading, a paragraph and one or two photos each (30 in all).
#include "services/create/create_document.h"

#include <QHash>
#include <QImage>
#include <QPainter>

namespace orvel::bench {

// As the editor decodes them: at most 1240 pixels wide.
inline QImage photoImage(int i)
{
    QImage image(1240, 930, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
    QPainter painter(&image);
    painter.fillRect(QRect(100 + i * 10, 100, 600, 400), QColor::fromHsv((i * 71) % 360, 200, 120));
    return image;
}

// Twenty pages: each has a heading and a paragraph, half of them two photos
// and the rest one (30 in all), and a page break.
inline CreateDocument twentyPages()
{
    QList<CreateBlock> blocks;
    int photo = 0;
    for (int page = 0; page < 20; ++page) {
        HeadingBlock heading;
        heading.text = QStringLiteral("Section %1").arg(page + 1);
        blocks.append(CreateBlock::make(heading));
        TextBlock text;
        text.text = QString("A paragraph that describes the photos on this page in a few plain sentences. ").repeated(3);
        blocks.append(CreateBlock::make(text));
        for (int k = 0; k < (page % 2 == 0 ? 2 : 1); ++k) {
            PhotoBlock block;
            block.image = QStringLiteral("p%1.jpg").arg(photo++);
            block.widthFraction = 0.45;
            block.caption = QStringLiteral("Photo %1").arg(photo);
            blocks.append(CreateBlock::make(block));
        }
        if (page < 19) {
            blocks.append(CreateBlock::make(PageBreakBlock{}));
        }
    }
    CreateDocument document;
    document.name = QStringLiteral("Twenty pages");
    document.settings.pageNumbers = true;
    document.blocks = blocks;
    return document;
}

inline QHash<QString, QImage> thirtyPhotos()
{
    QHash<QString, QImage> images;
    for (int i = 0; i < 30; ++i) {
        images.insert(QStringLiteral("p%1.jpg").arg(i), photoImage(i));
    }
    return images;
}

} // namespace orvel::bench
