#pragma once
// Office packages built from mutated parts, so that mutations reach the XML
// instead of dying in inflate. An input that starts with "@@ " is a list of
// parts, each "@@ <entry name>\n" followed by its bytes up to the next
// "\n@@ " or the end; the parts are zipped stored, in their order. Any other
// input is taken as a package as it stands, so seeds of real files still
// exercise the archive reading.
#include <QByteArray>

namespace orvel::fuzz {

QByteArray packageFromInput(const QByteArray& input);

} // namespace orvel::fuzz
