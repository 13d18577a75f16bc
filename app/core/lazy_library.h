#pragma once
// A library of the program's own that is loaded by the first call asking for
// one of its functions and stays loaded until exit (vision.so,
// image_codecs.so), so a start maps none of the libraries it links.
// Thread-safe.
#include <QString>

#include <mutex>

namespace orvel {

class LazyLibrary {
public:
    // fileName beside the library (or program) that holds anchor, unless
    // environmentVariable names another path; unavailable says what is lost
    // when it does not load. The strings are the caller's, kept as given.
    LazyLibrary(const char* environmentVariable, const char* fileName, const void* anchor, const char* unavailable);
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    QString path() const;
    // The function with the given C name, or nullptr when the library does
    // not load (the reason is logged once) or lacks it.
    void* symbol(const char* name);

private:
    void* handle();

    const char* _environmentVariable;
    const char* _fileName;
    const void* _anchor;
    const char* _unavailable;
    std::once_flag _loading;
    void* _handle = nullptr;
};

} // namespace orvel
