// CCITT Group 4 decoding of a 300 dpi letter page of text (2550 x 3300), ours beside libtiff on the same
// data: libtiff encodes the page once, then decodes its strip from an in-memory TIFF file.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/PdfObject.h"
#include "engine/stream/CCITTFaxDecodeStream.h"
#include "engine/stream/MemorySourceStream.h"
#include "FaxTiff.h"

namespace {

// textPage draws the page and g4Page has libtiff encode it once, in a static that both benchmarks
// share, so they decode the same data and the encoding stays outside their timed loops. ourG4
// reads the bare strip through CCITTFaxDecodeStream, while libtiffG4 opens the whole file through
// the memory callbacks, so its time includes parsing the TIFF directory. Rows are packed to whole
// bytes: (2550 + 7) / 8 = 319, whose last two bits are padding.
constexpr int pageWidth = 2550, pageHeight = 3300, rowBytes = (pageWidth + 7) / 8;

// Lines of words of glyph-like shapes (stems, bowls, bars and dots) between margins, as a scanned page
// of 11-point text has them, with a few rules and a filled box.
std::vector<unsigned char> textPage() {
    std::vector<unsigned char> page(size_t(rowBytes) * pageHeight, 0);
    // Pixels run from the high bit down: x = 10 sets 0x80 >> 2 = 0x20 in byte 1 of the row.
    auto set = [&](int x, int y) {
        if (x >= 0 && x < pageWidth && y >= 0 && y < pageHeight) page[size_t(y) * rowBytes + x / 8] |= 0x80 >> (x % 8);
    };
    // The fixed seed draws the same page on every run, which keeps timings comparable.
    std::mt19937 random(23);
    for (int base = 300; base < pageHeight - 300; base += 50) {
        int x = 300;
        // A word starts before x = 2150 and has at most 10 letters of at most 27 + 3 pixels, so it
        // ends before x = 2450, inside the page.
        while (x < pageWidth - 400) {
            const int letters = 2 + int(random() % 9);
            for (int l = 0; l < letters; ++l) {
                const int width = 14 + int(random() % 14), height = 20 + int(random() % 12);
                const int kind = int(random() % 4);
                for (int dy = 0; dy < height; ++dy)
                    for (int dx = 0; dx < width; ++dx) {
                        // Every letter has the left stem; kind 1 adds a right stem, 2 closes the
                        // top, bottom and right side, 3 adds a bar of three rows, and 0 stays a
                        // plain stem.
                        const bool stem = dx < 4 || (kind == 1 && dx >= width - 4);
                        const bool bowl = kind == 2 && (dy < 3 || dy >= height - 3 || dx >= width - 4);
                        const bool bar = kind == 3 && (dy >= height / 2 - 2 && dy < height / 2 + 1);
                        if (stem || bowl || bar) set(x + dx, base - dy);
                    }
                if (random() % 7 == 0)
                    for (int d = 0; d < 16; ++d) set(x + 2 + d % 4, base - height - 8 + d / 4);
                x += width + 3;
            }
            x += 20 + int(random() % 10);
        }
    }
    for (int y = 250; y < 254; ++y)
        for (int x = 300; x < pageWidth - 300; ++x) set(x, y);
    for (int y = 2900; y < 3000; ++y)
        for (int x = 1800; x < 2200; ++x) set(x, y);
    return page;
}

const faxbench::FaxTiff& g4Page() {
    static const faxbench::FaxTiff page = [] {
        char path[] = "/tmp/quillmark-bench-g4-XXXXXX";
        // mkstemp writes the unique name into this array, so it can't be a pointer to a literal;
        // only the name is needed afterwards, hence the close.
        const int fd = mkstemp(path);
        if (fd >= 0) close(fd);
        const std::vector<unsigned char> pixels = textPage();
        faxbench::FaxTiff result = faxbench::writeG4Tiff(path, pageWidth, pageHeight, [&](int y, unsigned char* row) {
            std::memcpy(row, &pixels[size_t(y) * rowBytes], size_t(rowBytes));
        });
        std::remove(path);
        return result;
    }();
    return page;
}

// An in-memory file for TIFFClientOpen.
struct MemoryFile {
    const std::string* bytes;
    toff_t position = 0;
};

tsize_t memoryRead(thandle_t h, tdata_t buffer, tsize_t size) {
    auto* m = static_cast<MemoryFile*>(h);
    // The count is cut to what is left, and a position past the end leaves 0: at 990 of 1000
    // bytes, a request for 64 gives 10.
    const tsize_t n = std::min<tsize_t>(size, tsize_t(m->bytes->size() - std::min<size_t>(m->position, m->bytes->size())));
    if (n > 0) std::memcpy(buffer, m->bytes->data() + m->position, size_t(n));
    m->position += toff_t(n > 0 ? n : 0);
    return n;
}
tsize_t memoryWrite(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t memorySeek(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<MemoryFile*>(h);
    m->position = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->position + offset : m->bytes->size() + offset;
    return m->position;
}
// There is nothing to close: the MemoryFile lives on the caller's stack and doesn't own its bytes.
int memoryClose(thandle_t) { return 0; }
toff_t memorySize(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes->size(); }
int memoryMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memoryUnmap(thandle_t, tdata_t, toff_t) {}

void ourG4(benchmark::State& state) {
    const faxbench::FaxTiff& page = g4Page();
    std::vector<unsigned char> out(size_t(rowBytes) * pageHeight);
    for (auto _ : state) {
        PdfObject none;
        none.initNull();
        CCITTFaxDecodeStream stream(new MemorySourceStream(page.strip.data(), 0, int64_t(page.strip.size()), &none),
                                    -1, false, false, pageWidth, pageHeight, true, false);
        stream.reset();
        size_t at = 0;
        // readBlock may return less than asked, so the loop goes on from where it stopped until
        // the page is full or the data ends.
        for (int n; at < out.size() && (n = stream.readBlock(out.data() + at, int(out.size() - at))) > 0;) at += size_t(n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * pageHeight);
}

void libtiffG4(benchmark::State& state) {
    const faxbench::FaxTiff& page = g4Page();
    std::vector<unsigned char> out(size_t(rowBytes) * pageHeight);
    TIFFSetWarningHandler(nullptr);
    for (auto _ : state) {
        MemoryFile file{&page.file};
        // The "m" turns off memory mapping, so libtiff fetches the data through memoryRead.
        TIFF* tiff = TIFFClientOpen("page", "rm", &file, memoryRead, memoryWrite, memorySeek, memoryClose, memorySize,
                                    memoryMap, memoryUnmap);
        // Strip 0 is the whole page, since writeG4Tiff sets the rows per strip to the page height.
        TIFFReadEncodedStrip(tiff, 0, out.data(), tmsize_t(out.size()));
        TIFFClose(tiff);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * pageHeight);
}

}  // namespace

BENCHMARK(ourG4)->Unit(benchmark::kMillisecond);
BENCHMARK(libtiffG4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
