#include "services/library/search_fold.h"

#include <QHash>

#include <utility>

namespace orvel {

QString foldForSearch(const QString& text)
{
    static const QHash<char16_t, char16_t> table = [] {
        const std::pair<char16_t, const char16_t*> rows[] = {
            {u'a', u"àáâãäåāăą"}, {u'c', u"çćčĉċ"},     {u'd', u"ďđ"},         {u'e', u"èéêëēĕėęě"},
            {u'g', u"ĝğġģ"},      {u'i', u"ìíîïĩīĭįı"}, {u'l', u"ĺļľł"},       {u'n', u"ñńņň"},
            {u'o', u"òóôõöøōŏő"}, {u'r', u"ŕŗř"},       {u's', u"śŝşšș"},      {u't', u"ţťț"},
            {u'u', u"ùúûüũūŭůűų"}, {u'y', u"ýÿ"},       {u'z', u"źżž"},
        };
        QHash<char16_t, char16_t> map;
        for (const auto& [base, letters] : rows) {
            for (const char16_t* c = letters; *c; ++c) {
                map.insert(*c, base);
            }
        }
        return map;
    }();
    QString folded = text.toLower();
    // Every folded letter is a single code unit; a surrogate pair's halves
    // never match the table and stay as they are.
    for (QChar& c : folded) {
        if (const auto it = table.constFind(c.unicode()); it != table.constEnd()) {
            c = QChar(it.value());
        }
    }
    return folded;
}

} // namespace orvel
