// The child the history's text reader starts, as the program runs it, for tests whose executable is
// not the program. With --exit-on-request it dies as soon as a request arrives, as a crashing child would.
#include "platform/TextRecognitionWorker.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--exit-on-request") == 0) {
        char length[4];
        if (::read(STDIN_FILENO, length, sizeof length) > 0)
            ::raise(SIGKILL);
        return 0;
    }
    return TextRecognitionWorker::serve(STDIN_FILENO, STDOUT_FILENO);
}
