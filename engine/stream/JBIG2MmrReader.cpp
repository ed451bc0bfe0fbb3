#include "engine/stream/JBIG2MmrReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/ErrorReport.h"
#include "engine/stream/FaxCodes.h"
#include "engine/stream/JBIG2Bitmap.h"

void JBIG2MmrReader::reset() {
    // Whole bytes looked at but not consumed go back to the input.
    if (input) {
        int64_t unread = loaded - consumed;
        int64_t back = std::min<int64_t>(bitCount / 8, unread > 0 ? unread / 8 : 0);
        if (back > 0 && size_t(back) <= input->position) input->position -= size_t(back);
    }
    buffer = 0;
    bitCount = 0;
    reported = false;
    start = input ? input->position : 0;
    loaded = consumed = 0;
}

uint32_t JBIG2MmrReader::look(int bits) {
    while (bitCount < bits) {
        int byte = input ? input->byte() : -1;
        if (byte >= 0) loaded += 8;
        buffer = (buffer << 8) | uint32_t(byte < 0 ? 0 : byte);
        bitCount += 8;
    }
    return uint32_t(buffer >> (bitCount - bits)) & ((1u << bits) - 1);
}

void JBIG2MmrReader::consume(int bits) {
    if (bitCount < bits) look(bits);
    bitCount -= bits;
    consumed += bits;
}

int JBIG2MmrReader::modeCode() {
    const fax::Entry& entry = fax::tables().modes[look(fax::modeBits)];
    if (entry.length == 0) return -1;
    consume(entry.length);
    return entry.run;
}

int JBIG2MmrReader::run(bool black) {
    const fax::Entry& entry =
        black ? fax::tables().black[look(fax::blackBits)] : fax::tables().white[look(fax::whiteBits)];
    if (entry.length == 0 || entry.run < 0) {
        // Damaged data meets bad codes bit after bit: one report until the next reset.
        if (!pastEnd() && !reported)
            reportError(-1, black ? "Bad black code in JBIG2 MMR stream" : "Bad white code in JBIG2 MMR stream");
        reported = true;
        consume(1);
        return 1;
    }
    consume(entry.length);
    return entry.run;
}

int JBIG2MmrReader::whiteRun() { return run(false); }

int JBIG2MmrReader::blackRun() { return run(true); }

uint32_t JBIG2MmrReader::peek24() { return look(24); }

void JBIG2MmrReader::skipTo(uint32_t length) {
    if (!input) return;
    input->seek(start + length);
    buffer = 0;
    bitCount = 0;
}

namespace {

// A full run: make-up codes until a terminating one, capped so that sums stay small.
int64_t fullRun(JBIG2MmrReader& reader, bool black, int64_t limit) {
    int64_t total = 0;
    for (;;) {
        int run = black ? reader.blackRun() : reader.whiteRun();
        total += run;
        if (run < 64 || total > limit || reader.pastEnd()) return total;
    }
}

}  // namespace

int jbig2DecodeMmrBitmap(JBIG2MmrReader& reader, JBIG2BitmapSegment& bitmap) {
    const int64_t width = bitmap.width();
    // Changes of colour along a row, white first; the reference row carries three sentinels.
    std::vector<int64_t> reference{width, width, width};
    std::vector<int64_t> coding;
    coding.reserve(64);
    for (int y = 0; y < bitmap.height(); ++y) {
        if (reader.pastEnd()) return y;  // the rest stays white
        bool stopped = false;
        coding.clear();
        int64_t a0 = -1;
        int colour = 0;
        size_t b = 0;
        while (a0 < width) {
            // b1: the first change on the reference row right of a0 to the colour opposite a0's.
            while (b > 0 && reference[b - 1] > a0) --b;
            while (b + 3 < reference.size() && (reference[b] <= a0 || int(b & 1) != colour)) ++b;
            int64_t b1 = reference[b];
            int64_t b2 = reference[b + 1];
            int mode = reader.modeCode();
            if (reader.pastEnd()) mode = -1;
            if (mode == fax::modePass) {
                a0 = b2;
            } else if (mode == fax::modeHorizontal) {
                int64_t start = a0 < 0 ? 0 : a0;
                int64_t run1 = fullRun(reader, colour == 1, width);
                int64_t run2 = fullRun(reader, colour == 0, width);
                int64_t a1 = start + run1;
                if (a1 > width) a1 = width;
                int64_t a2 = a1 + run2;
                if (a2 > width) a2 = width;
                coding.push_back(a1);
                coding.push_back(a2);
                a0 = a2;
                if (reader.pastEnd()) break;
            } else if (mode >= fax::modeV0 && mode <= fax::modeVL3) {
                int64_t offset = mode <= fax::modeVR3 ? mode - fax::modeV0 : -(mode - fax::modeVL1 + 1);
                int64_t a1 = b1 + offset;
                int64_t floor = a0 < 0 ? 0 : a0;
                if (a1 < floor) a1 = floor;
                if (a1 > width) a1 = width;
                coding.push_back(a1);
                a0 = a1;
                colour ^= 1;
            } else {
                // A bad code or the end of the data: the rest of the row is white, and so is every
                // following row (a bad code consumes nothing, so each would meet it again).
                if (coding.size() & 1) coding.push_back(a0 < 0 ? 0 : a0);
                stopped = true;
                break;
            }
        }
        // A row that ends black closes its last run at the row's end.
        if (coding.size() & 1) coding.push_back(width);
        uint8_t* row = bitmap.row(y);
        for (size_t i = 0; i + 1 < coding.size(); i += 2) fax::fillSpan(row, coding[i], coding[i + 1]);
        if (stopped) return y + 1;
        reference.assign(coding.begin(), coding.end());
        reference.push_back(width);
        reference.push_back(width);
        reference.push_back(width);
    }
    return bitmap.height();
}
