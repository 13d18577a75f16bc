/*
 * Both lookups go through one process-wide LazyLibrary object, which is not built before the first
 * of them.
 */
#include "services/vision/vision_library.h"

#include "core/lazy_library.h"

namespace orvel {

namespace {

LazyLibrary& vision()
{
    // C++ lets one thread construct this static while the others wait.
    static LazyLibrary library("ORVEL_VISION_LIBRARY", "vision.so", reinterpret_cast<const void*>(&visionLibraryPath),
                               "Text recognition and portrait analysis are not available");
    return library;
}

} // namespace

QString visionLibraryPath()
{
    return vision().path();
}

void* visionSymbol(const char* name)
{
    return vision().symbol(name);
}

} // namespace orvel
