/*
 * Chooses an icon for a tool and paints it on a coloured square. The choice goes from the tool's
 * catalogue icon name through a fixed table, and falls back to the tool's category when the table
 * has no entry. The badge takes the finished icon and category as arguments, so it never looks up
 * a tool itself.
 */
#include "ui/kit/tool_icon_badge.h"

#include "ui/kit/kit_paint.h"
#include "ui/theme/tool_category_color.h"

#include <QHash>
#include <QPainter>

namespace orvel {

std::optional<KitIcon> toolGlyph(const QString& iconName)
{
    // Built once, on the first call, and only read afterwards. Keys must match the catalogue's
    // names exactly, case included; a name missing here is not an error but sends toolKitIcon to
    // the category's icon.
    static const QHash<QString, KitIcon> glyphs = {
        {"chrome_reader_mode", KitIcon::readerMode},
        {"dashboard_customize", KitIcon::dashboardCustomize},
        {"call_merge", KitIcon::callMerge},
        {"call_split", KitIcon::callSplit},
        {"compress", KitIcon::compress},
        {"text_fields", KitIcon::textFields},
        {"branding_watermark", KitIcon::brandingWatermark},
        {"format_list_numbered", KitIcon::listNumbered},
        {"gesture", KitIcon::gesture},
        {"crop", KitIcon::crop},
        {"layers_clear", KitIcon::layersClear},
        {"filter_b_and_w", KitIcon::blackAndWhite},
        {"auto_delete", KitIcon::autoDelete},
        {"swap_vert", KitIcon::swapVertical},
        {"looks_one", KitIcon::looksOne},
        {"looks_two", KitIcon::looksTwo},
        {"info", KitIcon::info},
        {"inventory_2", KitIcon::inventory},
        {"edit_note", KitIcon::editNote},
        {"compare", KitIcon::compare},
        {"build", KitIcon::build},
        {"aspect_ratio", KitIcon::aspectRatio},
        {"rotate_right", KitIcon::rotateRight},
        {"draw", KitIcon::draw},
        {"verified", KitIcon::verified},
        {"forward_to_inbox", KitIcon::forwardToInbox},
        {"document_scanner", KitIcon::documentScanner},
        {"upload_file", KitIcon::uploadFile},
        {"text_snippet", KitIcon::textSnippet},
        {"contact_page", KitIcon::contactPage},
        {"receipt_long", KitIcon::receipt},
        {"find_in_page", KitIcon::findInPage},
        {"picture_as_pdf", KitIcon::pictureAsPdf},
        {"description", KitIcon::document},
        {"table_chart", KitIcon::tableChart},
        {"slideshow", KitIcon::slideshow},
        {"edit_document", KitIcon::editDocument},
        {"grid_on", KitIcon::grid},
        {"co_present", KitIcon::coPresent},
        {"collections", KitIcon::collections},
        {"photo_library", KitIcon::photoLibrary},
        {"sync_alt", KitIcon::swap},
        {"notes", KitIcon::notes},
        {"article", KitIcon::article},
        {"note_add", KitIcon::noteAdd},
        {"tune", KitIcon::tune},
        {"photo_size_select_large", KitIcon::photoSizeSelect},
        {"burst_mode", KitIcon::burstMode},
        {"badge", KitIcon::badge},
        {"view_agenda", KitIcon::viewAgenda},
        {"auto_fix_high", KitIcon::autoFix},
        {"lock", KitIcon::lock},
        {"lock_open", KitIcon::lockOpen},
        {"cleaning_services", KitIcon::cleaning},
        {"location_off", KitIcon::locationOff},
        {"blur_on", KitIcon::blurOn},
        {"hide_source", KitIcon::hideSource},
    };
    const auto found = glyphs.constFind(iconName);
    // The end check must come before the dereference, as an absent name has no value to read. An
    // empty optional keeps "no entry" apart from every real icon value.
    return found == glyphs.constEnd() ? std::nullopt : std::optional<KitIcon>(*found);
}

KitIcon toolKitIcon(const AppTool& tool)
{
    // The tool's own glyph wins over its category: a security tool named "blur_on" gets blurOn,
    // while one with an unlisted name gets the lock.
    if (const std::optional<KitIcon> own = toolGlyph(tool.icon.iconName())) {
        return *own;
    }
    switch (tool.category) {
    case ToolCategory::images: return KitIcon::image;
    case ToolCategory::security: return KitIcon::lock;
    case ToolCategory::convert: return KitIcon::swap;
    case ToolCategory::sign: return KitIcon::document;
    // Also takes any category added later without a case of its own, so a new one shows the pdf
    // icon until it is listed above.
    default: return KitIcon::pdf;
    }
}

ToolIconBadge::ToolIconBadge(KitIcon icon, ToolCategory category, int size, QWidget* parent)
    : QWidget(parent), _icon(icon), _category(category), _size(size)
{
    // The size is fixed because the icon is placed from _size, while the box is painted over the
    // actual rectangle; the two must agree.
    setFixedSize(size, size);
}

void ToolIconBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Colour, radius and border are looked up at each paint, so none of them is stored and a theme
    // change needs only a repaint.
    kit::paintBox(p, rect(), kit::radius(this, 12), toolCategoryColor(_category, CategoryShade::bright), kit::roles(this).rule,
                  kit::borderWidth(this));
    const double half = _size / 2.0;
    // Half the side, offset by a quarter, centres the icon: at size 48 it is 24 square and starts
    // at 12, 12. The last argument is true in right-to-left layouts.
    paintKitIcon(p, _icon, QRectF(half / 2, half / 2, half, half), QColor::fromRgba(0xFF111111),
                 layoutDirection() == Qt::RightToLeft);
}

} // namespace orvel
