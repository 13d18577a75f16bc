#include "convert/conversions.h"

#include "convert/docx_pages.h"
#include "convert/external_links.h"
#include "convert/external_tool.h"
#include "convert/mu_helpers.h"
#include "convert/office_package.h"
#include "convert/warm_office.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <glob.h>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace orvel::engine {

namespace {

// Keeping the layout of a long PDF through the office suite's import takes
// minutes per hundred pages; above this the text flows instead.
constexpr int kKeepLayoutPageLimit = 60;

enum class Outcome { ok, cancelled, failed };

struct Result {
    Outcome outcome = Outcome::ok;
    std::string message;
    std::vector<std::string> warnings;
    pdf_document* document = nullptr;
};

void check(int rc, const char* error)
{
    if (rc == ORVEL_MU_ABORTED)
        throw ToolCancelled();
    if (rc != ORVEL_MU_OK)
        throw ToolError(error);
}

bool fileStartsWith(const std::string& path, const char* magic)
{
    std::ifstream in(path, std::ios::binary);
    size_t n = std::strlen(magic);
    std::string head(n, '\0');
    return in.read(head.data(), static_cast<std::streamsize>(n)) && head == magic;
}

std::string postscriptString(const std::string& s)
{
    std::string out = "(";
    for (char c : s) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + ")";
}

std::string fileUrl(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            url += static_cast<char>(c);
        else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

// Ghostscript's own sRGB profile; its shipped PDFA_def.ps names it by a
// relative path that does not resolve from our working folder.
std::string srgbProfile()
{
    if (const char* p = std::getenv("ORVEL_GHOSTSCRIPT_ICC"); p && *p)
        return p;
    for (const char* pattern : {"/usr/share/ghostscript/*/iccprofiles/srgb.icc",
             "/usr/share/ghostscript/*/iccprofiles/default_rgb.icc", "/usr/share/color/icc/*/sRGB*.icc"}) {
        glob_t g{};
        if (::glob(pattern, 0, nullptr, &g) == 0 && g.gl_pathc > 0) {
            std::string found = g.gl_pathv[g.gl_pathc - 1];
            globfree(&g);
            return found;
        }
        globfree(&g);
    }
    throw ToolError("Ghostscript's sRGB profile was not found, so no PDF/A output intent can be written");
}

// Ghostscript under -dSAFER opens only the files it is given, so without the
// sandbox it runs as it did before there was one.
ToolResult runGhostscript(const std::string& gs, const std::vector<std::string>& args, const TempFolder& tmp,
    const volatile int* abortFlag, const std::string& readable = {})
{
    ToolLimits limits = toolLimits(ExternalTool::ghostscript);
    if (!readable.empty() && readable.rfind("/usr/", 0) != 0)
        limits.sandbox.readable.push_back(readable);
    if (sandboxAvailable()) {
        try {
            return runTool(gs, args, tmp.path(), abortFlag, limits);
        } catch (const SandboxUnavailable&) {
        }
    }
    limits.sandbox.enabled = false;
    return runTool(gs, args, tmp.path(), abortFlag, limits);
}

void toPdfA(fz_context* ctx, pdf_document* doc, int level, const volatile int* abortFlag, Result& result)
{
    if (level != 1)
        throw ToolError("PDF/A level " + std::to_string(level) + " is not supported; only level 1 is");
    const std::string gs = requireTool(ExternalTool::ghostscript);
    const std::string icc = srgbProfile();
    TempFolder tmp;
    char error[512] = "";
    const std::string input = tmp.file("input.pdf"), output = tmp.file("pdfa.pdf"), def = tmp.file("pdfa_def.ps");
    // Saved without encryption: Ghostscript reads it without a password and
    // PDF/A forbids encryption anyway.
    check(orvel_mu_save_plain(ctx, doc, input.c_str(), error, sizeof error), error);
    int pagesBefore = 0;
    check(orvel_mu_pdf_pages(ctx, input.c_str(), &pagesBefore, error, sizeof error), error);
    {
        std::ofstream ps(def, std::ios::binary);
        ps << "%!\n"
           << "/ICCProfile " << postscriptString(icc) << " def\n"
           << "[/_objdef {icc_PDFA} /type /stream /OBJ pdfmark\n"
           << "[{icc_PDFA} << /N 3 >> /PUT pdfmark\n"
           << "[{icc_PDFA} ICCProfile (r) file /PUT pdfmark\n"
           << "[/_objdef {OutputIntent_PDFA} /type /dict /OBJ pdfmark\n"
           << "[{OutputIntent_PDFA} << /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile {icc_PDFA}\n"
           << "  /OutputConditionIdentifier (sRGB) /Info (sRGB IEC61966-2.1) >> /PUT pdfmark\n"
           << "[{Catalog} << /OutputIntents [ {OutputIntent_PDFA} ] >> /PUT pdfmark\n";
        if (!ps)
            throw ToolError("Cannot write the PDF/A definition file");
    }
    ToolResult run = runGhostscript(gs,
        {"-dPDFA=" + std::to_string(level), "-dBATCH", "-dNOPAUSE", "-dQUIET", "-dSAFER", "--permit-file-read=" + icc,
            "-sDEVICE=pdfwrite", "-sColorConversionStrategy=RGB", "-sProcessColorModel=DeviceRGB",
            "-dPDFACompatibilityPolicy=1", "-sOutputFile=" + output, def, input},
        tmp, abortFlag, icc);
    if (run.exitCode != 0 || !fileStartsWith(output, "%PDF-"))
        throw ToolError("Ghostscript could not convert the document to PDF/A: " + run.failure());
    int pagesAfter = 0;
    check(orvel_mu_pdf_pages(ctx, output.c_str(), &pagesAfter, error, sizeof error), error);
    if (pagesAfter != pagesBefore)
        throw ToolError("The PDF/A conversion changed the page count from " + std::to_string(pagesBefore) + " to "
            + std::to_string(pagesAfter));
    check(orvel_mu_open_pdf(ctx, output.c_str(), &result.document, error, sizeof error), error);
}

void toGray(fz_context* ctx, pdf_document* doc, const volatile int* abortFlag, Result& result)
{
    const std::string gs = requireTool(ExternalTool::ghostscript);
    TempFolder tmp;
    char error[512] = "";
    const std::string input = tmp.file("input.pdf"), output = tmp.file("gray.pdf");
    check(orvel_mu_save_plain(ctx, doc, input.c_str(), error, sizeof error), error);
    int pagesBefore = 0;
    check(orvel_mu_pdf_pages(ctx, input.c_str(), &pagesBefore, error, sizeof error), error);
    // The pages as they are but for their colours: text stays text, images
    // keep their pixels (no downsampling), and no page is turned to follow
    // its text.
    ToolResult run = runGhostscript(gs,
        {"-dBATCH", "-dNOPAUSE", "-dQUIET", "-dSAFER", "-sDEVICE=pdfwrite", "-sColorConversionStrategy=Gray",
            "-dProcessColorModel=/DeviceGray", "-dAutoRotatePages=/None", "-dDownsampleColorImages=false",
            "-dDownsampleGrayImages=false", "-dDownsampleMonoImages=false", "-sOutputFile=" + output, input},
        tmp, abortFlag);
    if (run.exitCode != 0 || !fileStartsWith(output, "%PDF-"))
        throw ToolError("Ghostscript could not convert the document to grey: " + run.failure());
    int pagesAfter = 0;
    check(orvel_mu_pdf_pages(ctx, output.c_str(), &pagesAfter, error, sizeof error), error);
    if (pagesAfter != pagesBefore)
        throw ToolError("The grey conversion changed the page count from " + std::to_string(pagesBefore) + " to "
            + std::to_string(pagesAfter));
    check(orvel_mu_open_pdf(ctx, output.c_str(), &result.document, error, sizeof error), error);
}

const char* officeImportFilter(const std::string& format)
{
    if (format == "docx")
        return "MS Word 2007 XML";
    if (format == "xlsx")
        return "Calc MS Excel 2007 XML";
    if (format == "pptx")
        return "Impress MS PowerPoint 2007 XML";
    return nullptr;
}

// The suite's version as its own configuration states it
// (share/registry/main.xcd beside program/), e.g. "7.4"; empty when it
// cannot be read there.
std::string officeVersion(const std::string& soffice)
{
    char resolved[PATH_MAX];
    if (!::realpath(soffice.c_str(), resolved))
        return {};
    std::string program = resolved;
    program.erase(program.rfind('/'));
    std::ifstream in(program + "/../share/registry/main.xcd", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t prop = text.find("<prop oor:name=\"ooSetupVersion\">");
    const size_t open = text.find("<value>", prop);
    const size_t close = text.find("</value>", open);
    if (prop == std::string::npos || open == std::string::npos || close == std::string::npos || open - prop > 80)
        return {};
    std::string version = text.substr(open + 7, close - open - 7);
    if (version.empty() || version.find_first_not_of("0123456789.") != std::string::npos)
        return {};
    return version;
}

std::string profileItem(const std::string& path, const std::string& prop, const std::string& value)
{
    return "<item oor:path=\"" + path + "\"><prop oor:name=\"" + prop + "\" oor:op=\"fuse\"><value>" + value
        + "</value></prop></item>\n";
}

// The settings of a fresh profile. A document may link pictures, text or data
// from other files and from the network, which the suite would fetch into the
// PDF: linked content of documents is blocked, links are never updated, and
// every connection goes through a proxy that does not exist. And a new profile
// counts as the first start after an upgrade, on which the suite spends most
// of a conversion's time on its drawing self-tests: saying the profile last
// ran this very version skips them.
void seedOfficeProfile(const std::string& profile, const std::string& soffice)
{
    ::mkdir(profile.c_str(), 0700);
    ::mkdir((profile + "/user").c_str(), 0700);
    std::ofstream out(profile + "/user/registrymodifications.xcu", std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    if (const std::string version = officeVersion(soffice); !version.empty())
        out << profileItem("/org.openoffice.Setup/Product", "ooSetupLastVersion", version);
    const std::string scripting = "/org.openoffice.Office.Common/Security/Scripting";
    // No macro of a document runs: the highest security level, and macros
    // off altogether.
    out << profileItem(scripting, "MacroSecurityLevel", "3") << profileItem(scripting, "DisableMacrosExecution", "true")
        << profileItem(scripting, "BlockUntrustedRefererLinks", "true")
        // Writer counts 0 as never, Calc 1.
        << profileItem("/org.openoffice.Office.Writer/Content/Update", "Link", "0")
        << profileItem("/org.openoffice.Office.Calc/Content/Update", "Link", "1");
    const std::string inet = "/org.openoffice.Inet/Settings";
    // 2 is a proxy set by hand; port 9 (discard) on this machine refuses.
    out << profileItem(inet, "ooInetProxyType", "2") << profileItem(inet, "ooInetNoProxy", "");
    for (const char* scheme : {"HTTP", "HTTPS", "FTP"})
        out << profileItem(inet, std::string("ooInet") + scheme + "ProxyName", "127.0.0.1")
            << profileItem(inet, std::string("ooInet") + scheme + "ProxyPort", "9");
    out << "</oor:items>\n";
}

// One LibreOffice run that is to write outputs: through the warm suite when
// it can take it, else with a profile of its own inside tmp (the suite
// refuses to share a profile between two running instances). Sandboxed or
// not as asked; SandboxUnavailable when the sandbox did not start.
ToolResult runOffice(const TempFolder& tmp, const std::vector<std::string>& args,
    const std::vector<std::string>& outputs, const volatile int* abortFlag, bool sandboxed)
{
    const std::string soffice = requireTool(ExternalTool::libreOffice);
    auto seed = [&soffice](const std::string& profile) { seedOfficeProfile(profile, soffice); };
    if (std::optional<ToolResult> warm = runWarmOffice(soffice, args, tmp.path(), outputs, seed, abortFlag, sandboxed))
        return *warm;
    seed(tmp.file("profile"));
    std::vector<std::string> all{"--headless", "--invisible", "--norestore", "--nolockcheck", "--nologo",
        "--nodefault", "--nofirststartwizard", "-env:UserInstallation=" + fileUrl(tmp.file("profile"))};
    all.insert(all.end(), args.begin(), args.end());
    ToolLimits limits = toolLimits(ExternalTool::libreOffice);
    limits.sandbox.enabled = sandboxed;
    const std::string office = officeBinary(soffice);
    ToolResult run = runTool(office, all, tmp.path(), abortFlag, limits);
    // A new profile takes one start of its own (a few, to be safe).
    for (int again = 0; again < 3 && run.exitCode == kOfficeRestart && run.stopReason.empty(); again++)
        run = runTool(office, all, tmp.path(), abortFlag, limits);
    return run;
}

// A conversion whose input has nothing the sandbox would have kept from the
// suite (a PDF): sandboxed where it can be, else as it ran before there was
// a sandbox.
ToolResult runOfficeOnPdf(const TempFolder& tmp, const std::vector<std::string>& args,
    const std::vector<std::string>& outputs, const volatile int* abortFlag)
{
    if (sandboxAvailable()) {
        try {
            return runOffice(tmp, args, outputs, abortFlag, true);
        } catch (const SandboxUnavailable&) {
        }
    }
    return runOffice(tmp, args, outputs, abortFlag, false);
}

void fontCollector(void* user, const char* name)
{
    static_cast<std::vector<std::string>*>(user)->emplace_back(name);
}

void toPdf(fz_context* ctx, fz_stream* source, const std::string& format, fz_output* sink,
    const volatile int* abortFlag, Result& result)
{
    const char* filter = officeImportFilter(format);
    if (!filter)
        throw ToolError("Unsupported office format \"" + format + "\"; expected docx, xlsx or pptx");
    TempFolder tmp;
    char error[512] = "";
    const std::string input = tmp.file("document." + format);
    check(orvel_mu_stream_to_file(ctx, source, input.c_str(), abortFlag, error, sizeof error), error);
    // Without this check the suite would happily lay out a broken file as
    // plain text and report success.
    if (!fileStartsWith(input, "PK"))
        throw ToolError("The document is not a valid " + format + " file");
    // What the document links to (a picture at a path of this machine,
    // another file's text, an address on the network) would end up in a PDF
    // the user may pass on; the suite gets a copy without those links.
    removeExternalLinks(input);
    const std::string outDir = tmp.file("out");
    const std::string output = outDir + "/document.pdf";
    const std::vector<std::string> args{
        std::string("--infilter=") + filter, "--convert-to", "pdf", "--outdir", outDir, input};
    // Without the sandbox the suite would still reach this machine's files
    // through an SVG's links and a formula's references: those go too.
    const bool sandboxed = sandboxAvailable();
    if (!sandboxed)
        removeLocalReferences(input);
    ToolResult run;
    try {
        run = runOffice(tmp, args, {output}, abortFlag, sandboxed);
    } catch (const SandboxUnavailable&) {
        if (!sandboxed)
            throw;
        // Never unsandboxed on a document that still holds them.
        removeLocalReferences(input);
        run = runOffice(tmp, args, {output}, abortFlag, false);
    }
    if (!fileStartsWith(output, "%PDF-"))
        throw ToolError("LibreOffice could not convert the document to PDF: " + run.failure());
    int pages = 0;
    check(orvel_mu_pdf_pages(ctx, output.c_str(), &pages, error, sizeof error), error);
    if (pages < 1)
        throw ToolError("LibreOffice produced a PDF without pages");
    std::vector<std::string> pdfFonts;
    if (orvel_mu_pdf_fonts(ctx, output.c_str(), fontCollector, &pdfFonts, error, sizeof error) == ORVEL_MU_OK)
        result.warnings = fontWarnings(requestedFonts(input, format), pdfFonts);
    check(orvel_mu_file_to_output(ctx, output.c_str(), sink, abortFlag, error, sizeof error), error);
}

// The workbook as the suite saves it after reading it: the formulas the file
// holds no value for come out computed (the suite computes those on load;
// the others keep the values stored). Sandboxed as toPdf runs it.
void recalculate(fz_context* ctx, fz_stream* source, fz_output* sink, const volatile int* abortFlag)
{
    TempFolder tmp;
    char error[512] = "";
    const std::string input = tmp.file("workbook.xlsx");
    check(orvel_mu_stream_to_file(ctx, source, input.c_str(), abortFlag, error, sizeof error), error);
    if (!fileStartsWith(input, "PK"))
        throw ToolError("The document is not a valid xlsx file");
    removeExternalLinks(input);
    const std::string outDir = tmp.file("out");
    const std::string output = outDir + "/workbook.xlsx";
    const std::vector<std::string> args{std::string("--infilter=") + officeImportFilter("xlsx"), "--convert-to",
        "xlsx:Calc MS Excel 2007 XML", "--outdir", outDir, input};
    const bool sandboxed = sandboxAvailable();
    if (!sandboxed)
        removeLocalReferences(input);
    ToolResult run;
    try {
        run = runOffice(tmp, args, {output}, abortFlag, sandboxed);
    } catch (const SandboxUnavailable&) {
        if (!sandboxed)
            throw;
        removeLocalReferences(input);
        run = runOffice(tmp, args, {output}, abortFlag, false);
    }
    if (!fileStartsWith(output, "PK"))
        throw ToolError("LibreOffice could not recalculate the workbook: " + run.failure());
    check(orvel_mu_file_to_output(ctx, output.c_str(), sink, abortFlag, error, sizeof error), error);
}

// Collects page text: characters grouped into cells at wide gaps, and with
// keepGlyphs each page's horizontal characters one by one.
struct TextCollector {
    std::vector<TextPage> pages;
    bool keepGlyphs = false;
    // The rules of each page, when they were read before its text.
    std::vector<std::vector<Ruling>> rulings;
    std::vector<std::vector<PageGlyph>> glyphs;
    int lastLine = -1;
    double lastX1 = 0;
    static void page(void* user, int, float w, float h)
    {
        auto* self = static_cast<TextCollector*>(user);
        self->pages.push_back(TextPage{w, h, {}, 0, 0, {}});
        if (self->pages.size() <= self->rulings.size())
            self->pages.back().rulings = std::move(self->rulings[self->pages.size() - 1]);
        if (self->keepGlyphs)
            self->glyphs.emplace_back();
        self->lastLine = -1;
    }
    static void chr(void* user, const orvel_text_char* c)
    {
        auto* self = static_cast<TextCollector*>(user);
        TextPage& p = self->pages.back();
        bool space = c->c == ' ' || c->c == '\t' || c->c == 0xA0;
        if (!space)
            p.chars++;
        if (self->keepGlyphs && c->horizontal && !space)
            self->glyphs.back().push_back(PageGlyph{c->c, c->x0, c->y0, c->x1, c->y1, c->line});
        if (!c->horizontal) {
            if (!space && c->line != self->lastLine)
                p.droppedRotated++;
            self->lastLine = c->line;
            self->lastX1 = -1e9;
            return;
        }
        double gap = c->x0 - self->lastX1;
        bool newCell =
            c->line != self->lastLine || gap > std::max(2.0f, c->size) * 1.2 || ruledBetween(p, self->lastX1, *c);
        if (space) {
            if (!newCell && !p.cells.empty())
                p.cells.back().text += ' ';
            self->lastLine = c->line;
            return;
        }
        if (newCell || p.cells.empty())
            p.cells.push_back(TextCell{c->x0, (c->y0 + c->y1) / 2, {}, c->x1});
        appendUtf8(p.cells.back().text, c->c);
        p.cells.back().right = std::max(p.cells.back().right, static_cast<double>(c->x1));
        self->lastLine = c->line;
        self->lastX1 = c->x1;
    }
    static void rule(void* user, int page, float x0, float y0, float x1, float y1)
    {
        auto* self = static_cast<TextCollector*>(user);
        if (page < 0)
            return;
        if (self->rulings.size() <= static_cast<size_t>(page))
            self->rulings.resize(static_cast<size_t>(page) + 1);
        self->rulings[static_cast<size_t>(page)].push_back(Ruling{x0, y0, x1, y1});
    }
    // Whether a rule down the page stands between the last character and c:
    // the sides of a table's cell part their texts however close they are.
    static bool ruledBetween(const TextPage& p, double lastX1, const orvel_text_char& c)
    {
        const double middle = (c.y0 + c.y1) / 2;
        return std::any_of(p.rulings.begin(), p.rulings.end(), [&](const Ruling& r) {
            return r.x0 == r.x1 && r.x0 > lastX1 - 0.5 && r.x0 < c.x0 + 0.5 && r.y0 <= middle && middle <= r.y1;
        });
    }
    static void appendUtf8(std::string& s, int c)
    {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 63));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 63));
            s += static_cast<char>(0x80 | (c & 63));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 63));
            s += static_cast<char>(0x80 | ((c >> 6) & 63));
            s += static_cast<char>(0x80 | (c & 63));
        }
    }
};

void trimCells(std::vector<TextPage>& pages)
{
    for (TextPage& p : pages)
        for (TextCell& c : p.cells)
            while (!c.text.empty() && c.text.back() == ' ')
                c.text.pop_back();
}

// Imported whole, a PDF comes out of the office suite as a DOCX of one page
// whose single paragraph anchors the boxes of every page. So each page is
// imported on its own (one run of the suite for all of them) and the pages
// are joined, a section per page.
void docxKeepingLayout(fz_context* ctx, const TempFolder& tmp, const std::string& input, TextCollector& text, int pages,
                       const std::string& output, const volatile int* abortFlag)
{
    char error[512] = "";
    ::mkdir(tmp.file("pages").c_str(), 0700);
    const std::string outDir = tmp.file("pages-docx");
    std::vector<std::string> pdfs, packages;
    for (int i = 0; i < pages; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "page-%04d", i + 1);
        pdfs.push_back(tmp.file("pages/" + std::string(name) + ".pdf"));
        packages.push_back(outDir + "/" + name + ".docx");
    }
    std::vector<const char*> paths;
    for (const std::string& p : pdfs)
        paths.push_back(p.c_str());
    check(orvel_mu_split_pages(ctx, input.c_str(), paths.data(), pages, abortFlag, error, sizeof error), error);
    std::vector<std::string> args{"--infilter=writer_pdf_import", "--convert-to", "docx:MS Word 2007 XML", "--outdir",
        outDir};
    args.insert(args.end(), pdfs.begin(), pdfs.end());
    ToolResult run = runOfficeOnPdf(tmp, args, packages, abortFlag);
    std::vector<DocxPage> docx;
    for (size_t i = 0; i < packages.size(); i++) {
        if (!fileStartsWith(packages[i], "PK"))
            throw ToolError(
                "LibreOffice could not convert page " + std::to_string(i + 1) + " to docx: " + run.failure());
        const bool measured = i < text.pages.size();
        docx.push_back(DocxPage{packages[i], measured ? text.pages[i].width : 0, measured ? text.pages[i].height : 0,
                                i < text.glyphs.size() ? std::move(text.glyphs[i]) : std::vector<PageGlyph>{}});
    }
    joinDocxPages(docx, output);
}

void fromPdf(fz_context* ctx, fz_stream* source, const std::string& format, const std::string& layout,
    fz_output* sink, const volatile int* abortFlag, Result& result)
{
    if (format != "docx" && format != "pptx" && format != "xlsx")
        throw ToolError("Unsupported office format \"" + format + "\"; expected docx, pptx or xlsx");
    TempFolder tmp;
    char error[512] = "";
    const std::string input = tmp.file("document.pdf");
    check(orvel_mu_stream_to_file(ctx, source, input.c_str(), abortFlag, error, sizeof error), error);
    int pages = 0;
    check(orvel_mu_pdf_pages(ctx, input.c_str(), &pages, error, sizeof error), error);
    bool keep = layout != "flow";
    TextCollector text;
    text.keepGlyphs = format == "docx" && keep && pages <= kKeepLayoutPageLimit;
    if (format == "xlsx")
        check(orvel_mu_pdf_rulings(ctx, input.c_str(), TextCollector::rule, &text, abortFlag, error, sizeof error),
              error);
    check(orvel_mu_pdf_text(ctx, input.c_str(), TextCollector::page, TextCollector::chr, &text, abortFlag, error,
              sizeof error),
        error);
    trimCells(text.pages);
    std::string noText;
    int listed = 0;
    for (size_t i = 0; i < text.pages.size(); i++)
        if (text.pages[i].chars == 0 && listed++ < 50)
            noText += (noText.empty() ? "" : ",") + std::to_string(i + 1);
    if (!noText.empty())
        result.warnings.push_back("no_text_layer|" + noText);

    std::string output = tmp.file("out/document." + format);
    ::mkdir(tmp.file("out").c_str(), 0700);
    if (format == "xlsx") {
        int rotated = 0;
        for (const TextPage& p : text.pages)
            rotated += p.droppedRotated;
        if (rotated > 0)
            result.warnings.push_back("rotated_text_dropped|" + std::to_string(rotated));
        writeXlsx(output, text.pages, keep);
    } else if (format == "docx" && (!keep || pages > kKeepLayoutPageLimit)) {
        if (keep)
            result.warnings.push_back("flow_fallback|" + std::to_string(pages));
        check(orvel_mu_pdf_to_docx(ctx, input.c_str(), output.c_str(), abortFlag, error, sizeof error), error);
    } else if (format == "docx") {
        docxKeepingLayout(ctx, tmp, input, text, pages, output, abortFlag);
    } else {
        ToolResult run = runOfficeOnPdf(tmp,
            {"--infilter=impress_pdf_import", "--convert-to", "pptx:Impress MS PowerPoint 2007 XML", "--outdir",
                tmp.file("out"), input},
            {output}, abortFlag);
        if (!fileStartsWith(output, "PK"))
            throw ToolError("LibreOffice could not convert the PDF to " + format + ": " + run.failure());
    }
    if (!fileStartsWith(output, "PK"))
        throw ToolError("The converter did not produce a " + format + " package");
    check(orvel_mu_file_to_output(ctx, output.c_str(), sink, abortFlag, error, sizeof error), error);
}

template <typename Body>
Result guarded(Body body) noexcept
{
    Result result;
    try {
        body(result);
    } catch (const ToolCancelled&) {
        result.outcome = Outcome::cancelled;
    } catch (const std::exception& e) {
        result.outcome = Outcome::failed;
        result.message = e.what();
    } catch (...) {
        result.outcome = Outcome::failed;
        result.message = "conversion failed";
    }
    if (result.outcome != Outcome::ok)
        result.warnings.clear();
    return result;
}

// Moves the outcome into plain C values before any fz_throw, so no C++
// object is alive when MuPDF unwinds.
struct Plain {
    int outcome;
    char message[1024];
    orvel_warnings warnings;
    pdf_document* document;
};

void toPlain(Result&& r, Plain* plain)
{
    plain->outcome = static_cast<int>(r.outcome);
    std::snprintf(plain->message, sizeof plain->message, "%s", r.message.c_str());
    plain->document = r.document;
    plain->warnings.count = 0;
    plain->warnings.items = nullptr;
    if (!r.warnings.empty()) {
        plain->warnings.items = static_cast<char**>(std::calloc(r.warnings.size(), sizeof(char*)));
        for (const std::string& w : r.warnings)
            if (plain->warnings.items)
                plain->warnings.items[plain->warnings.count++] = ::strdup(w.c_str());
    }
}

void finish(fz_context* ctx, Plain* plain, orvel_warnings* warnings)
{
    if (warnings)
        *warnings = plain->warnings;
    else
        orvel_drop_warnings(&plain->warnings);
    if (plain->outcome == static_cast<int>(Outcome::cancelled))
        fz_throw(ctx, FZ_ERROR_ABORT, "cancelled");
    if (plain->outcome == static_cast<int>(Outcome::failed))
        fz_throw(ctx, FZ_ERROR_GENERIC, "%s", plain->message);
}

void runPdfA(fz_context* ctx, pdf_document* doc, int level, const volatile int* abortFlag, Plain* plain)
{
    toPlain(guarded([&](Result& r) { toPdfA(ctx, doc, level, abortFlag, r); }), plain);
}

void runGray(fz_context* ctx, pdf_document* doc, const volatile int* abortFlag, Plain* plain)
{
    toPlain(guarded([&](Result& r) { toGray(ctx, doc, abortFlag, r); }), plain);
}

void runToPdf(fz_context* ctx, fz_stream* source, const char* format, fz_output* sink, const volatile int* abortFlag,
    Plain* plain)
{
    toPlain(guarded([&](Result& r) { toPdf(ctx, source, format ? format : "", sink, abortFlag, r); }), plain);
}

void runRecalculate(fz_context* ctx, fz_stream* source, fz_output* sink, const volatile int* abortFlag, Plain* plain)
{
    toPlain(guarded([&](Result&) { recalculate(ctx, source, sink, abortFlag); }), plain);
}

void runFromPdf(fz_context* ctx, fz_stream* source, const char* format, const char* layout, fz_output* sink,
    const volatile int* abortFlag, Plain* plain)
{
    toPlain(guarded([&](Result& r) {
        fromPdf(ctx, source, format ? format : "", layout ? layout : "keep", sink, abortFlag, r);
    }),
        plain);
}

} // namespace

} // namespace orvel::engine

extern "C" {

int orvel_remove_stale_converter_folders(void)
{
    return orvel::engine::removeStaleConverterFolders();
}

void orvel_drop_warnings(orvel_warnings* warnings)
{
    if (!warnings)
        return;
    for (int i = 0; i < warnings->count; i++)
        std::free(warnings->items[i]);
    std::free(warnings->items);
    warnings->items = nullptr;
    warnings->count = 0;
}

pdf_document* orvel_convert_to_pdfa(fz_context* ctx, pdf_document* doc, int level, const volatile int* abort_flag)
{
    orvel::engine::Plain plain;
    orvel::engine::runPdfA(ctx, doc, level, abort_flag, &plain);
    orvel::engine::finish(ctx, &plain, nullptr);
    return plain.document;
}

pdf_document* orvel_convert_to_gray(fz_context* ctx, pdf_document* doc, const volatile int* abort_flag)
{
    orvel::engine::Plain plain;
    orvel::engine::runGray(ctx, doc, abort_flag, &plain);
    orvel::engine::finish(ctx, &plain, nullptr);
    return plain.document;
}

void orvel_convert_to_pdf(fz_context* ctx, fz_stream* source, const char* format, fz_output* sink,
    const volatile int* abort_flag, orvel_warnings* warnings)
{
    orvel::engine::Plain plain;
    orvel::engine::runToPdf(ctx, source, format, sink, abort_flag, &plain);
    orvel::engine::finish(ctx, &plain, warnings);
}

void orvel_recalculate_workbook(fz_context* ctx, fz_stream* source, fz_output* sink, const volatile int* abort_flag)
{
    orvel::engine::Plain plain;
    orvel::engine::runRecalculate(ctx, source, sink, abort_flag, &plain);
    orvel::engine::finish(ctx, &plain, nullptr);
}

void orvel_convert_from_pdf(fz_context* ctx, fz_stream* source, const char* format, const char* layout,
    fz_output* sink, const volatile int* abort_flag, orvel_warnings* warnings)
{
    orvel::engine::Plain plain;
    orvel::engine::runFromPdf(ctx, source, format, layout, sink, abort_flag, &plain);
    orvel::engine::finish(ctx, &plain, warnings);
}

} // extern "C"
