/*
 * Produces zlib streams and repeatable test data, and inflates with zlib itself for comparison.
 * deflatePieces does the compression and deflateString is its one-piece form. The generators
 * depend on size and seed alone, so a failing case can be run again with the same bytes.
 */
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

// zlib as a test oracle: writes the streams our inflater reads.
namespace zlibtest {

// Compresses the pieces in order, flushing with flush after each one but the last.
inline std::string deflatePieces(const std::vector<std::string>& pieces, int level, int strategy, int flush,
                                 int memLevel = 8) {
    // The 15 selects the largest window and the zlib header and trailer. The last piece finishes
    // the stream, so an empty list of pieces gives an empty string and not a valid stream.
    z_stream zs{};
    deflateInit2(&zs, level, Z_DEFLATED, 15, memLevel, strategy);
    std::string out;
    char buffer[16384];
    for (size_t i = 0; i < pieces.size(); ++i) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pieces[i].data()));
        zs.avail_in = static_cast<uInt>(pieces[i].size());
        int mode = i + 1 == pieces.size() ? Z_FINISH : flush;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buffer);
            zs.avail_out = sizeof buffer;
            deflate(&zs, mode);
            out.append(buffer, sizeof buffer - zs.avail_out);
        } while (zs.avail_out == 0 || (mode == Z_FINISH && zs.avail_in > 0));
    }
    deflateEnd(&zs);
    return out;
}

inline std::string deflateString(const std::string& data, int level = 6, int strategy = Z_DEFAULT_STRATEGY) {
    return deflatePieces({data}, level, strategy, Z_NO_FLUSH);
}

// zlib's own inflation of a zlib stream; false when zlib refuses it or stops at limit bytes of output.
inline bool inflateString(const std::string& compressed, std::string* out, size_t limit = SIZE_MAX) {
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    zs.avail_in = static_cast<uInt>(compressed.size());
    char buffer[16384];
    int status;
    out->clear();
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        status = inflate(&zs, Z_NO_FLUSH);
        out->append(buffer, sizeof buffer - zs.avail_out);
    } while (status == Z_OK && out->size() < limit);
    inflateEnd(&zs);
    return status == Z_STREAM_END;
}

// Test data of several characters, deterministic.
inline std::string textLike(size_t size, uint32_t seed = 1) {
    static const char* words[] = {"stream ", "endobj ", "0 0 612 792 re ", "BT /F1 12 Tf ", "(Hello) Tj ",
                                  "ET\n",     "q 1 0 0 1 ",   "cm ",             "Q\n",          "obj << >> "};
    std::string out;
    uint32_t state = seed;
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        // The high bits choose the word, since the low bits of such a generator repeat after a
        // short period. The 10 is the number of words above.
        out += words[(state >> 16) % 10];
        if ((state >> 8) % 7 == 0) out += std::to_string(state % 1000) + ' ';
    }
    out.resize(size);
    return out;
}

// An xorshift generator that takes the low byte of each state. A seed of 0 would stay 0 and give
// nothing but zero bytes.
inline std::string randomBytes(size_t size, uint32_t seed = 7) {
    std::string out(size, '\0');
    uint32_t state = seed;
    for (char& c : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    return out;
}

// Long runs and short random stretches: matches at every distance, and literals.
inline std::string mixed(size_t size, uint32_t seed = 3) {
    std::string out;
    uint32_t state = seed;
    while (out.size() < size) {
        state = state * 1664525u + 1013904223u;
        switch ((state >> 24) % 4) {
        case 0:
            out.append(1 + (state >> 8) % 300, static_cast<char>(state));
            break;
        case 1:
            out += randomBytes(1 + (state >> 10) % 40, state);
            break;
        default:
            if (!out.empty()) {
                // Copies reach back 1 to 32768 bytes and are 3 to 258 long, the ranges a deflate
                // match can have. Nothing can be copied while the output is empty, so that round
                // is skipped.
                size_t distance = 1 + (state >> 4) % std::min<size_t>(out.size(), 32768);
                size_t length = 3 + (state >> 20) % 256;
                // Byte by byte, because a copy longer than its distance has to read bytes it has
                // just written: distance 1 repeats the last byte.
                for (size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
            }
            break;
        }
    }
    out.resize(size);
    return out;
}

}  // namespace zlibtest
