#pragma once
// Which library files a tool's recent-files offer may list, by path.
#include <QString>

#include <functional>

namespace orvel {

struct Accepts {
    std::function<bool(const QString&)> test;

    bool operator()(const QString& path) const { return !test || test(path); }

    static Accepts image();
    static Accepts pdf();
    static Accepts pdfOrImage();
    // One lower-case extension with its dot (".docx").
    static Accepts office(const QString& extension);
};

} // namespace orvel
