#include "platform/TextRecognitionWorker.h"

#include "platform/BackgroundThread.h"
#include "platform/TextRecognizer.h"
#include "platform/TraceLog.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QProcess>
#include <QtEndian>
#include <cerrno>
#include <csignal>
#include <unistd.h>

// The conversation: each frame is a 4-byte big-endian length and that many bytes.
//   request: width, height, bytes per line (each 4 bytes big-endian), then the rows of the image in
//            8-bit grey (what recognition works on anyway: the cheapest form that loses nothing)
//   answer:  a status byte, then UTF-8: the text (ok) or the reason (failed, badRequest)
namespace {
enum Status : char { ok = 0, failed = 1, badRequest = 2 };
constexpr int kRequestHeaderBytes = 12;
// A child that failed this often in one batch is not started again for it.
constexpr int kMaxChildFailures = 3;
constexpr int kStartTimeoutMs = 10 * 1000;

QMutex programMutex;
QString workerProgram;
QStringList workerArguments;

void putU32(char* to, quint32 value) {
    qToBigEndian(value, to);
}

quint32 getU32(const char* from) {
    return qFromBigEndian<quint32>(from);
}

// ---- the child's side: plain blocking file descriptors ----

// All of count bytes through ::read or ::write, across interruptions; false at end of input or on an
// error (what was moved before is lost).
template <typename Transfer, typename Byte> bool transferAll(Transfer transfer, int fd, Byte* at, size_t count) {
    while (count > 0) {
        const ssize_t n = transfer(fd, at, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        count -= size_t(n);
    }
    return true;
}

bool readAll(int fd, char* to, size_t count) {
    return transferAll(::read, fd, to, count);
}

bool writeAll(int fd, const char* from, size_t count) {
    return transferAll(::write, fd, from, count);
}

bool answer(int fd, Status status, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray frame(4 + 1, Qt::Uninitialized);
    putU32(frame.data(), quint32(1 + utf8.size()));
    frame[4] = char(status);
    frame += utf8;
    return writeAll(fd, frame.constData(), size_t(frame.size()));
}

// The image a request carries, or a null image with the reason in error.
QImage requestedImage(const QByteArray& payload, QString* error) {
    if (payload.size() < kRequestHeaderBytes) {
        *error = QStringLiteral("The request is too short.");
        return {};
    }
    const quint32 width = getU32(payload.constData()), height = getU32(payload.constData() + 4),
                  bytesPerLine = getU32(payload.constData() + 8);
    const quint64 expected = quint64(bytesPerLine) * height + kRequestHeaderBytes;
    if (width == 0 || height == 0 || width > 1u << 20 || height > 1u << 20 || bytesPerLine < width ||
        expected != quint64(payload.size())) {
        *error = QStringLiteral("The request does not hold an image.");
        return {};
    }
    // The bytes stay the payload's; recognition only reads them.
    return QImage(reinterpret_cast<const uchar*>(payload.constData()) + kRequestHeaderBytes, int(width), int(height),
                  qsizetype(bytesPerLine), QImage::Format_Grayscale8);
}
} // namespace

int TextRecognitionWorker::serve(int inputFd, int outputFd) {
    // Answers go to a descriptor of their own; whatever a library prints to standard output lands
    // on standard error instead of in the middle of a frame.
    const int answers = ::dup(outputFd);
    if (answers < 0)
        return 1;
    if (outputFd == STDOUT_FILENO)
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    std::signal(SIGPIPE, SIG_IGN);
    // The history's reading is background work, like the thread that asked for it.
    BackgroundThread::lowerCurrentThreadPriority();
    for (;;) {
        char length[4];
        if (!readAll(inputFd, length, sizeof length))
            return 0; // the parent is done (or gone)
        const quint32 size = getU32(length);
        if (size > kMaxFrameBytes)
            return 2;
        QByteArray payload(qsizetype(size), Qt::Uninitialized);
        if (!readAll(inputFd, payload.data(), size))
            return 1;
        QString error;
        const QImage image = requestedImage(payload, &error);
        bool written = false;
        if (image.isNull()) {
            written = answer(answers, badRequest, error);
        } else {
            try {
                written = answer(answers, ok, TextRecognizer::recognize(image, TextRecognizer::Mode::accurate));
            } catch (const TextRecognitionError& e) {
                written = answer(answers, failed, e.message());
            } catch (const std::exception& e) {
                written = answer(answers, failed, QString::fromUtf8(e.what()));
            }
        }
        if (!written)
            return 1;
    }
}

// ---- the parent's side ----

void TextRecognitionWorker::setProgram(const QString& program, const QStringList& arguments) {
    QMutexLocker lock(&programMutex);
    workerProgram = program;
    workerArguments = arguments;
}

TextRecognitionWorker::TextRecognitionWorker(int timeoutMs) : timeoutMs_(timeoutMs) {}

TextRecognitionWorker::~TextRecognitionWorker() {
    stopChild();
}

qint64 TextRecognitionWorker::childProcessId() const {
    return child_ && child_->state() == QProcess::Running ? child_->processId() : 0;
}

bool TextRecognitionWorker::ensureChild() {
    if (child_ && child_->state() == QProcess::Running)
        return true;
    if (child_)
        childFailed(QStringLiteral("the worker ended"));
    if (failures_ >= kMaxChildFailures)
        return false;
    QString program;
    QStringList arguments;
    {
        QMutexLocker lock(&programMutex);
        program = workerProgram;
        arguments = workerArguments;
    }
    if (program.isEmpty())
        return false;
    child_ = std::make_unique<QProcess>();
    child_->setProgram(program);
    child_->setArguments(arguments);
    child_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child_->start();
    if (!child_->waitForStarted(kStartTimeoutMs)) {
        childFailed(QStringLiteral("the worker could not start: %1").arg(child_->errorString()));
        return false;
    }
    return true;
}

TextRecognitionWorker::Outcome TextRecognitionWorker::askChild(const QImage& gray, QString* text, QString* error) {
    const QDeadlineTimer deadline(timeoutMs_);
    const qsizetype rowBytes = gray.bytesPerLine();
    char header[4 + kRequestHeaderBytes];
    putU32(header, quint32(kRequestHeaderBytes + rowBytes * gray.height()));
    putU32(header + 4, quint32(gray.width()));
    putU32(header + 8, quint32(gray.height()));
    putU32(header + 12, quint32(rowBytes));
    if (child_->write(header, sizeof header) != qint64(sizeof header) ||
        child_->write(reinterpret_cast<const char*>(gray.constBits()), rowBytes * gray.height()) < 0) {
        childFailed(QStringLiteral("the request could not be sent"));
        return Outcome::childFailed;
    }
    while (child_->bytesToWrite() > 0) {
        if (!child_->waitForBytesWritten(int(deadline.remainingTime()))) {
            childFailed(QStringLiteral("the request could not be sent"));
            return Outcome::childFailed;
        }
    }
    const auto waitFor = [&](qint64 bytes) {
        while (child_->bytesAvailable() < bytes)
            if (deadline.hasExpired() || !child_->waitForReadyRead(int(deadline.remainingTime())))
                return false;
        return true;
    };
    if (!waitFor(4)) {
        childFailed(deadline.hasExpired() ? QStringLiteral("the worker did not answer in time")
                                          : QStringLiteral("the worker ended without an answer"));
        return Outcome::childFailed;
    }
    char length[4];
    child_->read(length, 4);
    const quint32 size = getU32(length);
    if (size < 1 || size > kMaxFrameBytes || !waitFor(size)) {
        childFailed(QStringLiteral("the worker's answer was cut short"));
        return Outcome::childFailed;
    }
    const QByteArray payload = child_->read(size);
    const QString message = QString::fromUtf8(payload.constData() + 1, payload.size() - 1);
    switch (payload.at(0)) {
    case ok:
        *text = message;
        return Outcome::answered;
    case failed:
        *error = message.isEmpty() ? QStringLiteral("The text in this image could not be recognised.") : message;
        return Outcome::answered;
    default:
        childFailed(QStringLiteral("the worker refused the request: %1").arg(message));
        return Outcome::childFailed;
    }
}

QString TextRecognitionWorker::recognize(const QImage& image) {
    // What recognition itself answers without reading anything.
    if (image.isNull() || image.width() < 3 || image.height() < 3)
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // An image too large for one frame is read here.
    const bool fits = quint64(gray.sizeInBytes()) + kRequestHeaderBytes <= kMaxFrameBytes;
    if (fits && ensureChild()) {
        QString text, error;
        if (askChild(gray, &text, &error) == Outcome::answered) {
            if (!error.isEmpty())
                throw TextRecognitionError(error);
            return text;
        }
    }
    if (failures_ > 0)
        ++fallbacks_;
    return TextRecognizer::recognize(gray, TextRecognizer::Mode::accurate);
}

void TextRecognitionWorker::childFailed(const QString& why) {
    ++failures_;
    if (!traced_) {
        traced_ = true;
        debugTrace(QStringLiteral("[Glintframe] Text indexing reads in this process: %1").arg(why));
    }
    if (child_) {
        child_->kill();
        child_->waitForFinished(1000);
        child_.reset();
    }
}

void TextRecognitionWorker::stopChild() {
    if (!child_)
        return;
    // Closing its input ends the child once it has answered; one that hangs is killed.
    child_->closeWriteChannel();
    if (!child_->waitForFinished(2000)) {
        child_->kill();
        child_->waitForFinished(1000);
    }
    child_.reset();
}
