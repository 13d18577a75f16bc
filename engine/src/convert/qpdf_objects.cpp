#include "convert/qpdf_objects.h"

// qpdf 11 without its deprecated PointerHolder.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <string>

namespace {

// MuPDF's lexer holds 64 KiB of a token and reads a longer number as two,
// which breaks the dictionary around it. It keeps a real as a float, so the
// digits past these say nothing to it.
constexpr size_t kMaxRealText = 64;
// The digits of FLT_MAX, to which MuPDF clamps a larger real.
const std::string kLargestFloat = "340282346638528859811704183484516925440";

bool isLongReal(QPDFObjectHandle& object)
{
    return object.isReal() && object.getRealValue().size() > kMaxRealText;
}

// text, a real as written ([sign] digits [. digits]), cut to at most
// kMaxRealText characters; the fraction is cut, the whole part kept up to
// the largest float.
std::string shortReal(const std::string& text)
{
    const size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    const size_t sign = !whole.empty() && (whole[0] == '-' || whole[0] == '+') ? 1 : 0;
    if (whole.size() - sign > kLargestFloat.size())
        whole = whole.substr(0, sign) + kLargestFloat;
    if (point == std::string::npos || whole.size() + 1 >= kMaxRealText)
        return whole.size() > sign ? whole : whole + "0";
    return whole + "." + text.substr(point + 1, kMaxRealText - whole.size() - 1);
}

// Cuts the long reals among the direct objects object holds.
void shortenReals(QPDFObjectHandle object)
{
    if (object.isArray()) {
        const int count = object.getArrayNItems();
        for (int i = 0; i < count; ++i) {
            QPDFObjectHandle item = object.getArrayItem(i);
            if (item.isIndirect())
                continue;
            if (isLongReal(item))
                object.setArrayItem(i, QPDFObjectHandle::newReal(shortReal(item.getRealValue())));
            else
                shortenReals(item);
        }
    } else if (object.isDictionary()) {
        for (const std::string& key : object.getKeys()) {
            QPDFObjectHandle value = object.getKey(key);
            if (value.isIndirect())
                continue;
            if (isLongReal(value))
                object.replaceKey(key, QPDFObjectHandle::newReal(shortReal(value.getRealValue())));
            else
                shortenReals(value);
        }
    }
}

// The objects the file's cross-reference table lists, in it or in object
// streams; taken once, when first asked.
class ListedObjects {
public:
    explicit ListedObjects(QPDF& pdf) : _pdf(pdf) {}
    bool has(int num, int gen)
    {
        if (!_table)
            _table = _pdf.getXRefTable();
        auto found = _table->find(QPDFObjGen(num, gen));
        return found != _table->end() && (found->second.getType() == 1 || found->second.getType() == 2);
    }

private:
    QPDF& _pdf;
    std::optional<std::map<QPDFObjGen, QPDFXRefEntry>> _table;
};

char *copied(const std::string &text)
{
    char *out = static_cast<char *>(std::malloc(text.size() + 1));
    if (out)
        std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// One object into its entry; a failure leaves the entry empty.
void readOne(QPDF& pdf, ListedObjects& listed, orvel_qpdf_object& object)
{
    try {
        const size_t warnings = pdf.numWarnings();
        QPDFObjectHandle found = pdf.getObjectByID(object.num, object.gen);
        if (found.isNull()) {
            // qpdf reads what it cannot parse, and what is missing, as null
            // too, with a warning for the first.
            object.null_object = pdf.numWarnings() == warnings && listed.has(object.num, object.gen);
            return;
        }
        if (!found.isStream()) {
            if (isLongReal(found))
                object.text = copied(shortReal(found.getRealValue()));
            else {
                shortenReals(found);
                object.text = copied(found.unparseResolved());
            }
            return;
        }
        shortenReals(found.getDict());
        std::shared_ptr<Buffer> data = found.getRawStreamData();
        const size_t length = data ? data->getSize() : 0;
        unsigned char *bytes = static_cast<unsigned char *>(std::malloc(length ? length : 1));
        if (!bytes)
            return;
        if (length)
            std::memcpy(bytes, data->getBuffer(), length);
        object.text = copied(found.getDict().unparse());
        if (!object.text) {
            std::free(bytes);
            return;
        }
        object.stream = 1;
        object.data = bytes;
        object.length = length;
    } catch (const std::exception &) {
        orvel_qpdf_objects_clear(&object, 1);
    }
}

} // namespace

int orvel_qpdf_read_objects(const char *input, const char *password, orvel_qpdf_object *objects, int count)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(input, password ? password : "");
        ListedObjects listed(pdf);
        for (int i = 0; i < count; ++i)
            readOne(pdf, listed, objects[i]);
        return 1;
    } catch (const std::exception &) {
        orvel_qpdf_objects_clear(objects, count);
        return 0;
    }
}

void orvel_qpdf_objects_clear(orvel_qpdf_object *objects, int count)
{
    for (int i = 0; i < count; ++i) {
        std::free(objects[i].text);
        std::free(objects[i].data);
        objects[i].text = nullptr;
        objects[i].data = nullptr;
        objects[i].null_object = 0;
        objects[i].stream = 0;
        objects[i].length = 0;
    }
}
