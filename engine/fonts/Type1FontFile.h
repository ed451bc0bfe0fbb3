#pragma once

#include "engine/core/ByteString.h"
#include "engine/fonts/FontFile.h"

// The clear-text part of a Type 1 program (PFA, or the text segment of a PFB): font name and encoding.
class Type1FontFile : public FontFile {
public:
    // The caller keeps the bytes; scanned on first use.
    static Type1FontFile* fromBuffer(const char* data, int32_t length);
    // Null only when the file cannot be read.
    static Type1FontFile* fromFile(const char* path);
    ~Type1FontFile() override;

    // Null when the program declares none.
    const ByteString* name();
    // 256 glyph names (null entries for unencoded codes), the static StandardEncoding, or null.
    const char* const* encoding();
    // True when the scan ran to the end of the bytes given: a longer part of the program could give a
    // different name or encoding. False means the bytes given were enough.
    bool ranOutOfData();

private:
    Type1FontFile(const char* data, int32_t length, bool owns) : FontFile(data, length, owns) {}
    void parse();

    ByteString* fontName = nullptr;
    const char** customEncoding = nullptr; // names owned (copyCString)
    const char* const* encodingTable = nullptr;
    bool parsed = false;
    bool reachedEnd = false;
};
