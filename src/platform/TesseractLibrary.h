#pragma once

#include <tesseract/capi.h>

// Tesseract's C interface, loaded the first time text is read instead of linked into the program. The
// library brings some fifty others (network, archive and image libraries among them) that would be
// mapped and relocated at every launch, and cost memory all day, in a tray program that usually never
// reads text itself (the history reads in a child process of its own).
//
// Each member has the type of the function it stands for, so the compiler checks every call against
// the installed headers. The library stays loaded until the process ends.
struct TesseractLibrary {
    decltype(&::TessBaseAPICreate) TessBaseAPICreate = nullptr;
    decltype(&::TessBaseAPIDelete) TessBaseAPIDelete = nullptr;
    decltype(&::TessBaseAPIInit4) TessBaseAPIInit4 = nullptr;
    decltype(&::TessBaseAPISetPageSegMode) TessBaseAPISetPageSegMode = nullptr;
    decltype(&::TessBaseAPISetVariable) TessBaseAPISetVariable = nullptr;
    decltype(&::TessBaseAPIClear) TessBaseAPIClear = nullptr;
    decltype(&::TessBaseAPIClearPersistentCache) TessBaseAPIClearPersistentCache = nullptr;
    decltype(&::TessBaseAPISetImage) TessBaseAPISetImage = nullptr;
    decltype(&::TessBaseAPISetSourceResolution) TessBaseAPISetSourceResolution = nullptr;
    decltype(&::TessBaseAPIRecognize) TessBaseAPIRecognize = nullptr;
    decltype(&::TessBaseAPIGetIterator) TessBaseAPIGetIterator = nullptr;
    decltype(&::TessResultIteratorGetUTF8Text) TessResultIteratorGetUTF8Text = nullptr;
    decltype(&::TessResultIteratorNext) TessResultIteratorNext = nullptr;
    decltype(&::TessResultIteratorDelete) TessResultIteratorDelete = nullptr;
    decltype(&::TessDeleteText) TessDeleteText = nullptr;
    // The OpenMP runtime Tesseract comes with; null when it was built without one.
    void (*omp_set_num_threads)(int) = nullptr;
    void (*omp_set_dynamic)(int) = nullptr;

    // The library, loaded by the first call (once, whichever thread asks first); null when it or one of
    // the functions above cannot be found (the reason is logged once).
    static const TesseractLibrary* get();
};
