#include "convert/qpdf_objects.h"

// qpdf 11 without its deprecated PointerHolder.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

char *copied(const std::string &text)
{
    char *out = static_cast<char *>(std::malloc(text.size() + 1));
    if (out)
        std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// One object into its entry; a failure leaves the entry empty.
void readOne(QPDF &pdf, orvel_qpdf_object &object)
{
    try {
        QPDFObjectHandle found = pdf.getObjectByID(object.num, object.gen);
        if (found.isNull())
            return;
        if (!found.isStream()) {
            object.text = copied(found.unparseResolved());
            return;
        }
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
        for (int i = 0; i < count; ++i)
            readOne(pdf, objects[i]);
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
        objects[i].stream = 0;
        objects[i].length = 0;
    }
}
