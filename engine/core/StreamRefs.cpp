#include "engine/core/PdfObject.h"

#if __has_include("engine/stream/Stream.h")
#include "engine/stream/Stream.h"

void streamIncRef(Stream* stream) { stream->incRef(); }

bool streamDecRefAndDelete(Stream* stream) {
    if (stream->decRef() != 0) return false;
    delete stream;
    return true;
}
#else
void streamIncRef(Stream*) {}
bool streamDecRefAndDelete(Stream*) { return false; }
#endif
