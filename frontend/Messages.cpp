/*
 * Writes one prefixed message to the stream its kind selects and flushes it immediately.
 */
#include "frontend/Messages.h"

#include <cstdio>

void showMessage(MessageKind kind, const std::string& text) {
    FILE* stream = kind == MessageKind::Information ? stdout : stderr;
    std::fprintf(stream, "Quillmark: %s\n", text.c_str());
    std::fflush(stream);
}
