#pragma once

#include <QString>

// Puts an answer into the application that has the focus.
namespace InsertService {
// Typing into other applications is not part of this build: the text goes to the clipboard so the
// user can paste it, and the trace says so.
void insert(const QString& text);
} // namespace InsertService
