#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A shared library that the program opens the first time it needs it instead of linking it: opened
// locally by its soname (its symbols, and those of the libraries it brings, stay out of the program's
// own lookup scope) and never closed once in use, since code made with it may still run at exit. Its
// functions are looked up by name into pointers of the types their headers declare, so every call
// through them is checked like a direct call.
class LazyLibrary {
public:
    explicit LazyLibrary(const QByteArray& soname);

    // A function the caller cannot do without: missing, it makes the library unusable (see finish).
    template <typename Function> void require(Function& into, const char* name) {
        into = reinterpret_cast<Function>(symbol(name));
        if (handle_ && !into)
            missing_ << QString::fromLatin1(name);
    }
    // A function the caller can do without; left null when missing. Also found in the libraries this
    // one brings with it.
    template <typename Function> void lookUp(Function& into, const char* name) {
        into = reinterpret_cast<Function>(symbol(name));
    }

    // After the look-ups: true when the library opened and has every required function; otherwise it is
    // closed again (nothing has been made with it yet) and error() says why.
    bool finish();
    const QString& error() const { return error_; }

private:
    void* symbol(const char* name) const;

    QByteArray soname_;
    void* handle_ = nullptr;
    QStringList missing_;
    QString error_;
};
