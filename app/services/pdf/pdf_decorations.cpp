// Page decorations and passwords: margins cropped, a logo or a text
// watermark, page numbers, a password set or removed (the stamps of the same
// group are in pdf_stamp.cpp).
#include "services/pdf/pdf_decorations.h"
#include "services/pdf/scoped_operation.h"

#include "core/app_exception.h"
#include "core/bind_task.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/io/file_write.h"
#include "services/image/image_service.h"

#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf_sugar.h"

#include <QFileInfo>

#include <algorithm>

namespace orvel {

namespace {

// Crops margins, places a logo or a text watermark, numbers pages, and sets or removes a password,
// each written to an output named after the input. Cropping, the logo and page numbers go through
// an open editor: a scope is created, a readable copy is made in it, and PdfOutputFrame::editFrom
// applies a mutation to that copy. The text watermark and both password operations instead wrap a
// single engine call and share rewriteWith. Unusable input, such as a margin of zero, blank text
// or a short new password, is refused with an AppException before any output is written, while
// opacity is clamped into range.
AppException expectedDecorationError(QString text) { return AppException(std::move(text), false); }

// What is left to check of a file the engine checked as it saved it.
JobTask<void> checkEngineWritten(QString staging)
{
    PdfOutputFrame::checkPdfHead(staging);
    // Makes the plain check above a task, so what it throws surfaces where the task is awaited.
    co_return;
}

// The look shared by page numbers and text watermarks. It sets no limits of its own; the opacity
// has to be in range when it arrives.
sheaf::PdfWatermarkStyle greyStyle(double fontSize, double opacity, double rotation)
{
    sheaf::PdfWatermarkStyle style;
    style.fontSize = fontSize;
    style.opacity = opacity;
    style.rotation = rotation;
    style.color = sheaf::PdfColor{0.5, 0.5, 0.5};
    return style;
}

// Pages before firstPage, a zero-based index, stay unnumbered, and counting starts at firstNumber
// on the first numbered one. With 10 pages, firstPage 2 and firstNumber 1, the pages at index 2 to
// 9 get 1 to 8.
JobTask<void> numberPages(std::shared_ptr<sheaf::PdfEditor> editor, sheaf::PdfCorner corner, int firstPage,
                              QString prefix, int firstNumber, double fontSize, PageNumberStyle style)
{
    const int count = co_await editor->pageCount();
    // A firstPage beyond the end falls back to the last page. The inner max keeps the upper bound
    // at 0 for a document without pages, since std::clamp is undefined when its bounds are
    // reversed; the loop then does nothing.
    const int start = std::clamp(firstPage, 0, std::max(0, count - 1));
    // The number on the last page, not the page count: in the 10-page example it is 9 + 1 - 2 = 8,
    // giving "Page 1 of 8". With firstNumber 5 the labels run from 5 to 12, and the total shown is
    // 12.
    const int last = count - 1 + firstNumber - start;
    const sheaf::PdfWatermarkStyle look = greyStyle(std::clamp(fontSize, 8.0, 36.0), 0.9, 0);
    const sheaf::PdfWatermarkPosition position = sheaf::PdfWatermarkCorner{corner, 28, 22};
    for (int i = start; i < count; ++i) {
        const QString label = pageNumberLabel(style, prefix, i + firstNumber - start, last);
        co_await editor->addWatermark(i, label, position, look);
    }
}

} // namespace

// The prefix goes in front of each style with no separator added, so "A-" with n 3 and m 8 gives
// "A-Page 3 of 8" or "A-3". Only pageOf uses m.
QString pageNumberLabel(PageNumberStyle style, const QString& prefix, int n, int m)
{
    switch (style) {
    case PageNumberStyle::pageOf:
        // The numbers are filled in before the prefix is joined on, so a "%1" typed in the prefix
        // stays as it is.
        return prefix + QStringLiteral("Page %1 of %2").arg(n).arg(m);
    case PageNumberStyle::dashed:
        return prefix + QStringLiteral("\u2013 %1 \u2013").arg(n);
    case PageNumberStyle::plain:
        break;
    }
    return prefix + QString::number(n);
}

// Creates the scope for the readable copy and hands it both to the work and to endingScope;
// imageWatermark and pageNumbers follow the same pattern.
JobTask<QString> PdfDecorations::cropMargins(QString input, double margin, JobContext job)
{
    const auto scope = std::make_shared<CopyScope>();
    auto work = cropIn(scope, input, margin, job);
    auto scoped = endingScope(scope, std::move(work));
    auto result = co_await std::move(scoped);
    co_return result;
}

JobTask<QString> PdfDecorations::cropIn(CopyScopePtr scope, QString input, double margin, JobContext job)
{
    if (margin <= 0) {
        throw expectedDecorationError(currentL10n()->coreErrMargin());
    }
    co_await PdfOperationContext::requireInput(input, false, job);
    const PdfInspection info = co_await _context->inspectIn(scope, input, job);
    // One margin applies to the whole document, so the smallest page decides, and all pages are
    // checked before an output name is asked for.
    for (const sheaf::PdfPageInfo& page : info.pages) {
        // The two opposite margins together may take at most half of the shorter side: on a page
        // of 595 x 842 points, 148.75 is the largest margin accepted.
        if (2 * margin > 0.5 * std::min(page.width, page.height)) {
            throw expectedDecorationError(currentL10n()->coreErrCropTooLarge());
        }
    }
    const QString copy = co_await _context->copies()->readable(scope, input, job);
    const QString out = co_await _context->output(input, QStringLiteral("cropped"), job);
    // The margin is a parameter of the lambda, not a capture: a coroutine copies its parameters
    // into its frame but reaches captures through the lambda object, which would have to outlive
    // every await.
    const PdfOutputFrame::Mutation crop = bindTask(
        [](double m, std::shared_ptr<sheaf::PdfEditor> e) -> JobTask<void> { co_await e->cropMargins(m, m, m, m); },
        margin);
    auto result = co_await PdfOutputFrame::editFrom(copy, out, crop, std::nullopt, false, std::nullopt, job);
    co_return result;
}

JobTask<QString> PdfDecorations::imageWatermark(QString input, QString logo, sheaf::PdfCorner corner, double margin,
                                                double opacity, double width, JobContext job)
{
    const auto scope = std::make_shared<CopyScope>();
    auto work = imageWatermarkIn(scope, input, logo, corner, margin, opacity, width, job);
    auto scoped = endingScope(scope, std::move(work));
    auto result = co_await std::move(scoped);
    co_return result;
}

JobTask<QString> PdfDecorations::imageWatermarkIn(CopyScopePtr scope, QString input, QString logo,
                                                  sheaf::PdfCorner corner, double margin, double opacity, double width,
                                                  JobContext job)
{
    if (!QFileInfo(logo).isFile()) {
        throw expectedDecorationError(currentL10n()->coreErrWatermarkImageGone());
    }
    ImageSize size;
    try {
        size = co_await _context->images()->size(logo);
    } catch (const std::exception&) {
        // The zero size leads to the check below, so an unreadable logo gets the same message as a
        // missing one.
        size = ImageSize{}; // unreadable: no size
    }
    // Also protects the division that follows from a zero width.
    if (size.width <= 0 || size.height <= 0) {
        throw expectedDecorationError(currentL10n()->coreErrWatermarkImageGone());
    }
    // Height for each unit of width: a 400 x 100 logo gives 0.25.
    const double ratio = double(size.height) / size.width;
    co_await PdfOperationContext::requireInput(input, false, job);
    const PdfInspection info = co_await _context->inspectIn(scope, input, job);
    const QString copy = co_await _context->copies()->readable(scope, input, job);
    const QString out = co_await _context->output(input, QStringLiteral("logo"), job);
    // One cache for all pages. It is shared because the mutation passes it to placeLogo while this
    // method still needs it after the edit, to delete what it holds.
    auto cache = std::make_shared<TurnedImages>();
    const QList<sheaf::PdfPageInfo> pages = info.pages;
    // Not a coroutine itself: it only calls placeLogo, whose frame takes its own copies of the
    // arguments. It does use this object, which must live until the edit ends.
    const PdfOutputFrame::Mutation mutation = [=, this](std::shared_ptr<sheaf::PdfEditor> editor) {
        return placeLogo(editor, pages, logo, ratio, corner, margin, opacity, width, cache);
    };
    std::exception_ptr failure;
    try {
        co_await PdfOutputFrame::editFrom(copy, out, mutation, std::nullopt, false, std::nullopt, job);
    } catch (...) {
        failure = std::current_exception();
    }
    // Deleted only when the edit is over, whether it succeeded or failed.
    deleteTurnedImages(*cache);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return out;
}

// Works out the logo's place page by page, as fractions of the page as it is seen, so pages of
// mixed sizes and rotations each get their own rectangle. Width 0.2, ratio 0.25 and margin 24 at
// the bottom right of an upright 595 x 842 page give a height of about 0.035, x about 0.76 and y
// about 0.936.
JobTask<void> PdfDecorations::placeLogo(std::shared_ptr<sheaf::PdfEditor> editor, QList<sheaf::PdfPageInfo> pages,
                                        QString logo, double ratio, sheaf::PdfCorner corner, double margin,
                                        double opacity, double width, std::shared_ptr<TurnedImages> cache)
{
    for (int i = 0; i < pages.size(); ++i) {
        const int rotation = pages.at(i).rotation;
        const PageRect box = co_await visibleBoxOf(editor, i);
        // At 90 or 270 degrees the page is seen on its side, so its seen width is the box's
        // height; at 180 the sides keep their roles.
        const bool sideways = (normalizedRotation(rotation) / 90) % 2 == 1;
        const double dw = sideways ? box.height : box.width;
        const double dh = sideways ? box.width : box.height;
        const double w = std::clamp(width, 0.05, 0.8);
        // Goes from a fraction of the width to points, through the ratio to the logo's height in
        // points, and back to a fraction of the page's height. The limit stops a tall logo at the
        // full page height.
        const double h = std::min(1.0, w * dw * ratio / dh);
        // The same margin in points is a different fraction along each axis, hence two values.
        const double mx = margin / dw;
        const double my = margin / dh;
        const bool left = corner == sheaf::PdfCorner::topLeft || corner == sheaf::PdfCorner::bottomLeft;
        const bool top = corner == sheaf::PdfCorner::topLeft || corner == sheaf::PdfCorner::topRight;
        // Fractions count from the top left corner, so the right and bottom cases subtract both
        // the logo's size and the margin from 1.
        const PageRect rect = clampToPage({left ? mx : 1 - w - mx, top ? my : 1 - h - my, w, h});
        co_await placeImage(editor, i, logo, rect, rotation, std::clamp(opacity, 0.05, 1.0), cache, box);
    }
}

JobTask<QString> PdfDecorations::textWatermark(QString input, QString text, sheaf::PdfCorner corner, bool tiled,
                                               double fontSize, double opacity, double rotation, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, false, job);
    // The trimmed text is also what gets drawn, so spaces around it are dropped and text of spaces
    // alone is refused.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        throw expectedDecorationError(currentL10n()->pdfWatermarkEnterText());
    }
    sheaf::PdfWatermarkPosition position = sheaf::PdfWatermarkCorner{corner, 24, 24};
    // Tiling replaces the corner position, so the corner argument then has no effect.
    if (tiled) {
        position = sheaf::PdfWatermarkTiled{3, 4};
    }
    // The lower limit keeps the text from becoming fully transparent, even when 0 is asked for.
    const sheaf::PdfWatermarkStyle style = greyStyle(fontSize, std::clamp(opacity, 0.05, 1.0), rotation);
    // Named before the await: GCC 12 frees a lambda temporary of a co_await twice.
    const SourceBody rewrite = [position, style, trimmed](std::shared_ptr<sheaf::Pdf> pdf, sheaf::DataSourcePtr source,
                                                          sheaf::DataSinkPtr sink) {
        return sheaf::PdfSugar::watermark(std::move(pdf), std::move(source), std::move(sink), position, style, trimmed);
    };
    auto result = co_await rewriteWith(input, QStringLiteral("watermarked"), rewrite, job);
    co_return result;
}

JobTask<QString> PdfDecorations::pageNumbers(QString input, sheaf::PdfCorner corner, int firstPage, QString prefix,
                                             int firstNumber, double fontSize, PageNumberStyle style, JobContext job)
{
    // The name is reserved before the input check; nothing is written when it fails.
    const QString out = co_await _context->output(input, QStringLiteral("numbered"), job);
    // From here on it is the usual scoped work, except that the finished output name is passed in
    // instead of being asked for inside.
    const auto scope = std::make_shared<CopyScope>();
    auto work = numberIn(scope, input, out, corner, firstPage, prefix, firstNumber, fontSize, style, job);
    auto scoped = endingScope(scope, std::move(work));
    auto result = co_await std::move(scoped);
    co_return result;
}

JobTask<QString> PdfDecorations::numberIn(CopyScopePtr scope, QString input, QString out, sheaf::PdfCorner corner,
                                          int firstPage, QString prefix, int firstNumber, double fontSize,
                                          PageNumberStyle style, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, false, job);
    const QString copy = co_await _context->copies()->readable(scope, input, job);
    const PdfOutputFrame::Mutation mutation = [=](std::shared_ptr<sheaf::PdfEditor> editor) {
        return numberPages(std::move(editor), corner, firstPage, prefix, firstNumber, fontSize, style);
    };
    auto result = co_await PdfOutputFrame::editFrom(copy, out, mutation, std::nullopt, false, std::nullopt, job);
    co_return result;
}

JobTask<QString> PdfDecorations::protect(QString input, QString password, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, false, job);
    // QString counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // counts as two towards the four.
    if (password.size() < 4) {
        throw expectedDecorationError(currentL10n()->coreErrPasswordShort());
    }
    sheaf::PdfEncryptionConfig config;
    // The same password is set for user and owner, so there is no second one for the user to keep.
    config.userPassword = password;
    config.ownerPassword = password;
    config.algorithm = sheaf::PdfEncryptionAlgorithm::aes256;
    config.permissions = sheaf::PdfPermissions{};
    // The configuration is captured by value, because the rewrite runs later, once the copy and
    // the output are ready.
    const SourceBody rewrite = [config](std::shared_ptr<sheaf::Pdf> pdf, sheaf::DataSourcePtr source,
                                        sheaf::DataSinkPtr sink) {
        return sheaf::PdfSugar::encrypt(std::move(pdf), std::move(source), std::move(sink), config);
    };
    auto result = co_await rewriteWith(input, QStringLiteral("protected"), rewrite, job);
    co_return result;
}

JobTask<QString> PdfDecorations::unlock(QString input, QString password, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, false, job);
    // Only an empty password is refused. The minimum of protect does not apply, since a file
    // locked elsewhere may have a shorter one.
    if (password.isEmpty()) {
        throw expectedDecorationError(currentL10n()->coreErrEnterPassword());
    }
    const SourceBody rewrite = [password](std::shared_ptr<sheaf::Pdf> pdf, sheaf::DataSourcePtr source,
                                          sheaf::DataSinkPtr sink) {
        return sheaf::PdfSugar::decrypt(std::move(pdf), std::move(source), std::move(sink), password);
    };
    auto result = co_await rewriteWith(input, QStringLiteral("unlocked"), rewrite, job);
    co_return result;
}

// Joins three callbacks: editCopy supplies the copy and the output path to work, work gives
// writeFrom a body bound to that copy, and the body opens the copy as a source and passes it with
// the sink to the caller's rewrite. Callers therefore only supply the engine call and a suffix.
JobTask<QString> PdfDecorations::rewriteWith(QString input, QString suffix, SourceBody rewrite, JobContext job)
{
    const PdfOutputFrame::CopyWork work = [rewrite, job](QString copy, QString out) {
        const PdfOutputFrame::WriteBody body = [copy, rewrite](std::shared_ptr<sheaf::Pdf> pdf,
                                                               sheaf::DataSinkPtr sink) {
            // The size is read when the body runs, not when it is built, so it is that of the copy
            // being opened.
            auto source = std::make_shared<sheaf::FileSource>(copy, QFileInfo(copy).size());
            return rewrite(std::move(pdf), std::move(source), std::move(sink));
        };
        // Each rewrite is an editor's save, which opened the saved bytes
        // again, checked them against the editor's document and drew the last
        // page, or found it failing as the input's does (as for an edit):
        // drawing it here again, glyphs and all, refused a last page the input
        // cannot draw either, and one whose glyphs take longer than a check.
        const PdfOutputFrame::Verify written = &checkEngineWritten;
        return PdfOutputFrame::writeFrom(out, body, std::nullopt, false, written, job);
    };
    // Not a path yet: work receives the path from editCopy, as its own argument out.
    const PdfOutputFrame::OutputName out = _context->outputName(input, suffix, job);
    auto result = co_await PdfOutputFrame::editCopy(_context->copies(), input, out, work, job);
    co_return result;
}

} // namespace orvel
