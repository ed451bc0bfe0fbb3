#pragma once

#include <string>

// The terminal form of the program's message boxes: one line "Quillmark: <text>", information on standard
// output, warnings and errors on standard error.
enum class MessageKind { Information, Warning, Error };

void showMessage(MessageKind kind, const std::string& text);
