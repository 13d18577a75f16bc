/*
 * Derives a file's tag and colours from its path alone, without opening the file. The tag text
 * comes from the file kind, with the extension as the finer answer, while the colour comes from a
 * separate type bucket.
 */
#include "ui/kit/file_tag.h"

#include "core/document_type.h"
#include "ui/kit/kit_paint.h"
#include "ui/theme/theme_scope.h"

namespace orvel {

QString fileTagText(const QString& path)
{
    // The first character, the dot, is dropped: ".jpeg" gives "JPEG", which the image case
    // shortens to "JPG".
    const QString candidate = fileExtensionOf(path).mid(1).toUpper();
    switch (fileKindOf(path)) {
    case FileKind::pdf: return QStringLiteral("PDF");
    case FileKind::image: return candidate == QLatin1String("JPEG") ? QStringLiteral("JPG") : candidate;
    case FileKind::office: return candidate;
    case FileKind::archive: return QStringLiteral("ZIP");
    case FileKind::other: break;
    }
    return candidate.isEmpty() ? QStringLiteral("FILE") : candidate;
}

FileTag fileTag(const QWidget* context, const QString& path)
{
    const OrvelColors& c = kit::colorsFor(context);
    return {c.typeColorAt(int(fileTypeBucketOf(path))), fileTagText(path)};
}

QColor fileTypeTint(const QWidget* context, QColor color, double alpha)
{
    const QColor surface = kit::colorsFor(context).surface;
    // Rebuilding the colour from its three channels drops its own alpha, so alpha alone sets the
    // mix.
    return lerpColor(surface, QColor(color.red(), color.green(), color.blue()), alpha);
}

BoxShadow deskShadow(const QWidget* context)
{
    // fromRgba keeps the top byte as alpha; a plain QColor built from the same number would be
    // opaque.
    const QColor color = OrvelThemeContext::isDark(context) ? QColor(0, 0, 0, 115) : QColor::fromRgba(0x2E000000);
    return {color, QPointF(0, 10), 28, 0};
}

} // namespace orvel
