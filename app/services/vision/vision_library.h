#pragma once
// The vision library: text recognition on Tesseract (services/ocr/
// text_recognition_engine.h) and portrait analysis on OpenCV (services/
// portrait/portrait_cascades.h), built from the services' sources as
// vision.so beside the services library. It is loaded by the first call that
// asks for one of its functions and stays loaded until exit, so a start, and
// a process that never recognises or looks for faces, maps neither Tesseract
// nor OpenCV nor the dozens of libraries they bring. Thread-safe.
#include <QString>

namespace orvel {

// ORVEL_VISION_LIBRARY when set, else vision.so beside the services library.
QString visionLibraryPath();

// The function of the library with the given C name, or nullptr when the
// library does not load (the reason is logged once) or lacks it. The callers
// then take their "not available" paths.
void* visionSymbol(const char* name);

// visionSymbol as a pointer to Function, the type of the declaration the
// library defines (decltype of it, which links nothing).
template <typename Function>
Function* visionFunction(const char* name)
{
    return reinterpret_cast<Function*>(visionSymbol(name));
}

} // namespace orvel
