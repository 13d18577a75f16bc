/*
 * Checks how the prevailing line break of a text is found, and how text is encoded as Latin-1 or
 * refused.
 */
#include "services/office/text_encoding.h"

#include "core/app_exception.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(TextEncoding, DetectEolByMajority)
{
    // A tie goes to CR LF over LF, and to LF over CR; no break at all gives LF. A pair counts
    // once, so "a\r\nb\rc\r" has one pair against two lone CRs.
    struct Case {
        const char* text;
        const char* eol;
    } cases[] = {
        {"", "\n"},         {"no breaks", "\n"},     {"a\r\nb\r\n", "\r\n"}, {"a\nb\r\nc", "\r\n"},
        {"a\nb\nc\r\n", "\n"}, {"a\rb\rc\n", "\r"}, {"a\rb\n", "\n"},      {"a\r\nb\rc\r", "\r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detectEol(QString::fromLatin1(c.text)), QString::fromLatin1(c.eol)) << c.text;
    }
}

TEST(TextEncoding, LegacyTextIsLatinOneOrRefused)
{
    EXPECT_EQ(encodeLegacyText(QStringLiteral("caf\u00e9")), QByteArray("caf\xE9"));
    try {
        // U+20AC has no Latin-1 byte, so this call must throw; reaching the next line is the
        // failure.
        encodeLegacyText(QStringLiteral("5 \u20ac"));
        ADD_FAILURE() << "the euro sign was stored";
    } catch (const AppException& error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("encoding"))) << error.text().toStdString();
    }
}

} // namespace
} // namespace orvel
