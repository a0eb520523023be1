#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>

class QProcess;

// Accurate text recognition in a short-lived child process of our own. Reading a batch of stored
// captures leaves Tesseract's models and the allocator's pools tens of megabytes large long after the
// text is read; in a child that memory goes back to the system the moment the batch ends. The child is
// this program started with kOption (see serve()); it is spoken to over its standard input and output.
//
// One object per batch, used on one thread (it blocks that thread: never the UI's). The child starts at
// the first image and ends with the object. When it cannot start, dies or does not answer in time, the
// image is read in this process instead, so no text is lost.
class TextRecognitionWorker {
public:
    static constexpr const char* kOption = "--recognize-text-worker";
    // A frame (request or answer) larger than this ends the conversation.
    static constexpr quint32 kMaxFrameBytes = 256u * 1024 * 1024;
    static constexpr int kDefaultTimeoutMs = 60 * 1000;

    // The program (an absolute path) and arguments that start a child; the application sets its own
    // executable with kOption. Without a program every image is read in this process.
    static void setProgram(const QString& program, const QStringList& arguments);

    explicit TextRecognitionWorker(int timeoutMs = kDefaultTimeoutMs);
    ~TextRecognitionWorker();
    TextRecognitionWorker(const TextRecognitionWorker&) = delete;
    TextRecognitionWorker& operator=(const TextRecognitionWorker&) = delete;

    // The text of the image, as TextRecognizer::recognize in accurate mode reads it. Throws
    // TextRecognitionError when recognition fails (in the child or, after a child failure, here).
    QString recognize(const QImage& image);

    // The running child's process id, 0 when none runs.
    qint64 childProcessId() const;
    // Images read here because the child failed.
    int fallbackCount() const { return fallbacks_; }

    // The child's side: answers requests from input until it closes or sends a frame that is too large.
    // Returns the process's exit code. Needs no application object and no display.
    static int serve(int inputFd, int outputFd);

private:
    enum class Outcome { answered, childFailed };
    Outcome askChild(const QImage& gray, QString* text, QString* error);
    bool ensureChild();
    void stopChild();
    void childFailed(const QString& why);

    int timeoutMs_;
    std::unique_ptr<QProcess> child_;
    int failures_ = 0;
    int fallbacks_ = 0;
    bool traced_ = false;
};
