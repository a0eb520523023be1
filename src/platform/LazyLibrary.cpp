/*
 * Opens the library in the constructor and leaves the verdict to finish(), which belongs after the
 * look-ups: when it fails it closes the library, and pointers already filled in must not be
 * called.
 */
#include "platform/LazyLibrary.h"

#include <dlfcn.h>

LazyLibrary::LazyLibrary(const QByteArray& soname) : soname_(soname) {
    handle_ = dlopen(soname.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error_ = why ? QString::fromLocal8Bit(why) : QString::fromLatin1(soname + " could not be opened");
    }
}

void* LazyLibrary::symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

bool LazyLibrary::finish() {
    if (!handle_)
        return false;
    if (missing_.isEmpty())
        return true;
    dlclose(handle_);
    handle_ = nullptr;
    error_ = QStringLiteral("%1 lacks %2").arg(QString::fromLatin1(soname_), missing_.join(QStringLiteral(", ")));
    return false;
}
