// GIF through giflib for the file structure; the LZW coding is our own (giflib's per-pixel hash lookups
// take most of a page's encoding time), handed to giflib as finished code blocks.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "converter/ImageEncoders.h"

namespace {

int writeToStream(GifFileType* gif, const GifByteType* data, int length) {
    FILE* out = static_cast<FILE*>(gif->UserData);
    return int(fwrite(data, 1, size_t(length), out));
}

constexpr int kMaxCodeBits = 12;
constexpr int kMaxCodes = 1 << kMaxCodeBits;
// String table: open addressing over (prefix code, pixel) keys, an entry packing the key above the code.
// Inserted codes are never below 6 (clear + 2), so an entry whose code bits are 0 is empty. 8192 entries
// of 4 bytes stay in the first-level cache and are at most half full.
constexpr int kHashBits = 13;
constexpr uint32_t kHashSize = 1u << kHashBits;

// Variable-width GIF LZW coder writing 255-byte sub-blocks through giflib.
//
// Most of a page is runs of one colour. The codes of the strings b, bb, bbb ... of each pixel value b
// are kept in order (a string b^(k+1) only ever enters the table as the child of b^k, so they are
// always b^1 .. b^K), and a run is walked through them in one step instead of one lookup per pixel.
class LzwCoder {
public:
    LzwCoder(GifFileType* gif, int minCodeSize)
        : gif_(gif), minCodeSize_(minCodeSize), clear_(1 << minCodeSize), table_(kHashSize), lastChild_(kMaxCodes), runLength_(kMaxCodes),
          runs_(size_t(clear_)) {}

    bool encode(const ImagingImage& image) {
        reset();
        emit(clear_);
        int prefix = -1;
        uint32_t previous = 0;
        for (int y = 0; y < image.height() && ok_; ++y) {
            const uint8_t* p = image.row(y);
            const uint8_t* end = p + image.width();
            if (prefix < 0)
                previous = prefix = *p++;
            while (p < end) {
                const uint32_t c = *p;
                // A prefix b^k ends with the previous pixel, so only a repeated pixel can extend a run.
                if (uint32_t k = c == previous ? runLength_[size_t(prefix)] : 0; k && c == runByte_[size_t(prefix)]) {
                    // The prefix is c^k: take as much of the run as the table holds.
                    const std::vector<uint16_t>& chain = runs_[c];
                    size_t room = chain.size() - k;
                    if (room) {
                        const uint8_t* q = p;
                        const uint8_t* stop = p + std::min<size_t>(room, size_t(end - p));
                        while (q < stop && *q == c)
                            ++q;
                        if (q > p) {
                            prefix = chain[k - 1 + size_t(q - p)];
                            p = q;
                            continue;
                        }
                    }
                }
                // The child last taken from this prefix, tried before the hash table.
                uint32_t& last = lastChild_[size_t(prefix)];
                if (last >> 16 == (c | 0x100)) {
                    prefix = int(last & 0xFFFF);
                    previous = c;
                    ++p;
                    continue;
                }
                const uint32_t key = uint32_t(prefix) << 8 | c;
                uint32_t slot = (key * 2654435761u) >> (32 - kHashBits);
                for (;;) {
                    const uint32_t entry = table_[slot];
                    if (entry >> 12 == key && (entry & 0xFFF)) {
                        last = (c | 0x100) << 16 | (entry & 0xFFF);
                        prefix = int(entry & 0xFFF);
                        break;
                    }
                    if ((entry & 0xFFF) == 0) {
                        emit(uint32_t(prefix));
                        if (next_ < kMaxCodes) {
                            table_[slot] = key << 12 | uint32_t(next_);
                            last = (c | 0x100) << 16 | uint32_t(next_);
                            if (uint32_t k = runLength_[size_t(prefix)]; k && c == runByte_[size_t(prefix)]) {
                                runLength_[size_t(next_)] = uint16_t(k + 1);
                                runByte_[size_t(next_)] = uint8_t(c);
                                runs_[c].push_back(uint16_t(next_));
                            }
                            ++next_;
                        } else {
                            emit(clear_);
                            reset();
                        }
                        prefix = int(c);
                        break;
                    }
                    slot = (slot + 1) & (kHashSize - 1);
                }
                previous = c;
                ++p;
            }
        }
        emit(uint32_t(prefix));
        emit(clear_ + 1);
        while (bits_ > 0) {
            putByte(uint8_t(accumulator_));
            accumulator_ >>= 8;
            bits_ = bits_ > 8 ? bits_ - 8 : 0;
        }
        flushBlock();
        return ok_ && EGifPutCodeNext(gif_, nullptr) == GIF_OK;
    }

private:
    void reset() {
        std::fill(table_.begin(), table_.end(), 0);
        std::fill(lastChild_.begin(), lastChild_.end(), 0);
        std::fill(runLength_.begin(), runLength_.end(), 0);
        for (uint32_t b = 0; b < clear_; ++b) {
            runLength_[b] = 1;
            runByte_[b] = uint8_t(b);
            runs_[b].assign(1, uint16_t(b));
        }
        next_ = int(clear_) + 2;
        width_ = minCodeSize_ + 1;
    }

    // Writes a code at the current width, then widens the codes once the table has outgrown them (the
    // decoder, one entry behind, widens at the same code).
    void emit(uint32_t code) {
        accumulator_ |= uint64_t(code) << bits_;
        bits_ += width_;
        while (bits_ >= 8) {
            putByte(uint8_t(accumulator_));
            accumulator_ >>= 8;
            bits_ -= 8;
        }
        if (next_ >= (1 << width_) && width_ < kMaxCodeBits)
            ++width_;
    }

    void putByte(uint8_t b) {
        block_[++blockLength_] = b;
        if (blockLength_ == 255)
            flushBlock();
    }

    void flushBlock() {
        if (blockLength_ == 0)
            return;
        block_[0] = uint8_t(blockLength_);
        int r = first_ ? EGifPutCode(gif_, minCodeSize_, block_) : EGifPutCodeNext(gif_, block_);
        first_ = false;
        ok_ = ok_ && r == GIF_OK;
        blockLength_ = 0;
    }

    GifFileType* gif_;
    int minCodeSize_;
    uint32_t clear_;
    int width_ = 0;
    int next_ = 0;
    uint64_t accumulator_ = 0;
    int bits_ = 0;
    uint8_t block_[256];
    int blockLength_ = 0;
    bool first_ = true;
    bool ok_ = true;
    std::vector<uint32_t> table_;
    std::vector<uint32_t> lastChild_;             // per code: 0x100 | pixel above the code of that child
    std::vector<uint16_t> runLength_;             // k when the code is b^k, else 0
    uint8_t runByte_[kMaxCodes] = {};             // b of such a code
    std::vector<std::vector<uint16_t>> runs_;     // per pixel value b: the codes of b^1 .. b^K
};

}  // namespace

bool encodeGif(const ImagingImage& image, FILE* out) {
    // GIF holds palette images only, and 16-bit sizes.
    if (!image.valid() || !image.indexed() || image.width() > 65535 || image.height() > 65535)
        return false;
    int error = 0;
    GifFileType* gif = EGifOpen(out, writeToStream, &error);
    if (!gif)
        return false;
    const int entries = 1 << image.bits();
    GifColorType colours[256];
    for (int i = 0; i < entries; ++i) {
        ImagingColor c = size_t(i) < image.palette.size() ? image.palette[size_t(i)] : ImagingColor{};
        colours[i] = {c.r, c.g, c.b};
    }
    ColorMapObject* map = GifMakeMapObject(entries, colours);
    bool ok = map && EGifPutScreenDesc(gif, image.width(), image.height(), 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, image.width(), image.height(), false, nullptr) == GIF_OK;
    GifFreeMapObject(map);
    if (ok) {
        LzwCoder coder(gif, image.bits() < 2 ? 2 : image.bits());
        ok = coder.encode(image);
    }
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    return ok;
}
