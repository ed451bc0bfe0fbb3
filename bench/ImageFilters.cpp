// DCT and CCITT decoding beside libjpeg-turbo (in this process and as djpeg) and libtiff on the same
// data, one page at 150 dpi;
// then what a scanned page costs the rasterizer: a 300 dpi mask reduced onto the page, upright and
// turned a quarter, and a transparency group composited back.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "engine/core/Memory.h"
#include "engine/stream/CCITTFaxDecodeStream.h"
#include "engine/stream/DCTDecodeStream.h"
#include "engine/raster/Rasterizer.h"
#include "engine/stream/MemorySourceStream.h"
#include "FaxTiff.h"

namespace {

// Each decoder runs beside a reference on the same bytes: jpegData and faxData encode their pages
// on first use and keep them, so our streams, libjpeg, djpeg and libtiff all read one encoding.
// The decoded blocks overwrite one small buffer, since only the decoding matters. The raster
// benchmarks take no encoded data: pageMask pulls a byte mask row by row through maskRows, and
// pageComposite blends a prepared group over a page cleared in each iteration. The CCITT pair also
// shares a file on disk, which faxData writes and libtiffCcitt opens.
constexpr int pageWidth = 1275, pageHeight = 1650;

// Red and green are slow waves that compress well, while x ^ y gives blue abrupt steps. The waves
// stay within 28 to 228 and 38 to 218, so the casts to a byte lose nothing but the fraction.
std::vector<unsigned char> photo(int width, int height) {
    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = (unsigned char)(128 + 100 * std::sin(x * 0.01 + y * 0.003));
            p[1] = (unsigned char)(128 + 90 * std::cos(y * 0.013));
            p[2] = (unsigned char)((x ^ y) & 0xFF);
        }
    return rgb;
}

// The size of a camera photo: smooth shading, fine grain and hard edges, as photos have.
std::vector<unsigned char> cameraPhoto(int width, int height) {
    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    std::mt19937 random(11);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
            // Tiles of 97 x 61 pixels whose column and row numbers add up to a multiple of 5 are
            // inverted, which makes the hard edges: at (200, 200) the tile is 2 + 3 = 5, so it is.
            const bool edge = (x / 97 + y / 61) % 5 == 0;
            // One grain value from -8 to 8 is added to all three channels, so it changes the
            // brightness more than the hue.
            const int grain = int(random() % 17) - 8;
            const int v[3] = {int(128 + 90 * std::sin(x * 0.004 + y * 0.002)), int(120 + 80 * std::cos(y * 0.005)),
                              int(100 + 60 * std::sin((x + y) * 0.003))};
            for (int c = 0; c < 3; ++c) {
                int value = (edge ? 255 - v[c] : v[c]) + grain;
                p[c] = (unsigned char)(value < 0 ? 0 : value > 255 ? 255 : value);
            }
        }
    return rgb;
}

// An entry's place in jpegCases is the benchmark argument. Without subsampled the chroma keeps
// full resolution.
struct JpegCase {
    int width, height;
    bool progressive, subsampled;
    int quality;
    bool grey = false;
};

// 0: baseline 4:2:0, 1: progressive 4:2:0, 2: baseline 4:4:4, 3: baseline 4:4:4 at quality 97 (many
// coefficients per block, as in photos kept at high quality: the Huffman decoding dominates), all one
// page at 150 dpi; 4 and 5: a 4000 x 3000 camera photo, baseline and progressive 4:2:0; 6 and 7: the
// same photo in grey.
const JpegCase jpegCases[] = {
    {pageWidth, pageHeight, false, true, 85}, {pageWidth, pageHeight, true, true, 85},
    {pageWidth, pageHeight, false, false, 85}, {pageWidth, pageHeight, false, false, 97},
    {4000, 3000, false, true, 90}, {4000, 3000, true, true, 90},
    {4000, 3000, false, true, 90, true}, {4000, 3000, true, true, 90, true},
};

// The luma of each pixel, for the grey cases.
std::vector<unsigned char> grey(const std::vector<unsigned char>& rgb) {
    std::vector<unsigned char> out(rgb.size() / 3);
    // The weights add up to 256 and 128 rounds the shift, so white stays white: (255 * 256 + 128)
    // >> 8 = 255.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (unsigned char)((77 * rgb[3 * i] + 150 * rgb[3 * i + 1] + 29 * rgb[3 * i + 2] + 128) >> 8);
    return out;
}

std::string jpegOf(const std::vector<unsigned char>& samples, const JpegCase& c) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The standard handler ends the process on a fatal error, which is why no libjpeg call here is
    // checked.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // A null buffer with size 0 tells jpeg_mem_dest to allocate the output with malloc and let it
    // grow. It belongs to the caller and outlives the compressor, hence the free after the copy.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(c.width);
    info.image_height = JDIMENSION(c.height);
    info.input_components = c.grey ? 1 : 3;
    info.in_color_space = c.grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the colour space set above and overwrite the tables, the scan script
    // and the sampling, so quality, progression and sampling factors must come after them and
    // before jpeg_start_compress.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, c.quality, TRUE);
    if (c.progressive) jpeg_simple_progression(&info);
    // The defaults sample luma 2 x 2 against chroma 1 x 1, which is 4:2:0; factors of 1 throughout
    // give 4:4:4. The grey cases are all marked subsampled, so this loop meets only images of
    // three components.
    if (!c.subsampled)
        for (int i = 0; i < 3; ++i) info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // JSAMPROW isn't const, but the compressor only reads the row. next_scanline moves on with
        // each row written, which ends the loop.
        JSAMPROW row = const_cast<unsigned char*>(&samples[size_t(info.next_scanline) * c.width * info.input_components]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    free(buffer);
    return out;
}

const std::string& jpegData(int kind) {
    static std::string data[std::size(jpegCases)];
    // An empty string marks a case not yet encoded. The array never changes size, so references
    // already returned stay valid.
    if (data[kind].empty()) {
        const JpegCase& c = jpegCases[kind];
        const std::vector<unsigned char> rgb =
            c.width == pageWidth ? photo(c.width, c.height) : cameraPhoto(c.width, c.height);
        data[kind] = jpegOf(c.grey ? grey(rgb) : rgb, c);
    }
    return data[kind];
}

void drain(Stream* stream, std::vector<unsigned char>& out) {
    stream->reset();
    size_t n = 0;
    // Each block lands at the start of out, so its size sets the block size, not how much can be
    // decoded.
    for (int got; (got = stream->readBlock(out.data(), int(out.size()))) > 0;) n += size_t(got);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out.data());
}

void ourDct(benchmark::State& state) {
    const std::string& data = jpegData(int(state.range(0)));
    const JpegCase& c = jpegCases[state.range(0)];
    // One row of RGB samples, or three rows of a grey image.
    std::vector<unsigned char> out(size_t(c.width) * 3);
    for (auto _ : state) {
        PdfObject none;
        none.initNull();
        DCTDecodeStream stream(new MemorySourceStream(data.data(), 0, int64_t(data.size()), &none), -1);
        drain(&stream, out);
    }
    // The rate counts decoded samples, not JPEG bytes: 36 million an iteration for the colour
    // camera photo, 12 million in grey. The product starts from an int64_t, as many iterations
    // would overflow an int.
    state.SetBytesProcessed(int64_t(state.iterations()) * c.width * c.height * (c.grey ? 1 : 3));
}

void libjpegDct(benchmark::State& state) {
    const std::string& data = jpegData(int(state.range(0)));
    const JpegCase& c = jpegCases[state.range(0)];
    std::vector<unsigned char> row(size_t(c.width) * 3);
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        jpeg_read_header(&info, TRUE);
        // Nothing is changed between the header and this call, so libjpeg's defaults apply, among
        // them smooth chroma upsampling.
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            JSAMPROW p = row.data();
            jpeg_read_scanlines(&info, &p, 1);
        }
        // jpeg_finish_decompress expects every row to have been read, so the loop above must run
        // to output_height.
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(row.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * c.width * c.height * (c.grey ? 1 : 3));
}

// djpeg itself on the same file: the time is its CPU time (the process's start and the PPM written to
// /dev/null included). Second argument 1: -nosmooth, the tests' oracle, whose chroma is replicated as
// ours is; 0: its default smooth upsampling.
void djpegDct(benchmark::State& state) {
    const std::string& data = jpegData(int(state.range(0)));
    const std::string path = "/tmp/quillmark-bench-dct-" + std::to_string(state.range(0)) + ".jpg";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    if (std::system("command -v djpeg >/dev/null 2>&1") != 0) {
        state.SkipWithError("no djpeg");
        return;
    }
    const std::string command =
        std::string("djpeg -dct int ") + (state.range(1) ? "-nosmooth " : "") + "-outfile /dev/null " + path;
    for (auto _ : state) {
        // The clock covers only children that have ended. std::system waits for the shell, so the
        // difference holds the CPU time of the shell and djpeg.
        const double start = childSeconds();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("djpeg failed");
            break;
        }
        // This counts only because the benchmark is registered with UseManualTime.
        state.SetIterationTime(childSeconds() - start);
    }
    std::remove(path.c_str());
}

// A text-like bilevel page: lines of short black strokes, encoded as Group 4 by libtiff.
const std::string& faxData() {
    static const std::string data = [] {
        std::mt19937 random(5);
        // The page is encoded once: the strip is kept for ourCcitt and the file stays at this path
        // for libtiffCcitt.
        return faxbench::writeG4Tiff("/tmp/quillmark-bench-fax.tif", pageWidth, pageHeight,
                                     [&](int y, unsigned char* row) {
                                         // writeG4Tiff passes the same buffer for every row, so
                                         // the bits of the previous row must go before new ones
                                         // are set.
                                         std::fill(row, row + (pageWidth + 7) / 8, 0);
                                         // Of every 40 rows the first 14 have ink: y = 45 has (45
                                         // / 20 = 2, 45 % 20 = 5), y = 25 has none. There each
                                         // pixel is black with a chance of one in three, which
                                         // makes very short runs.
                                         if ((y / 20) % 2 == 0 && y % 20 < 14)
                                             for (int x = 100; x < pageWidth - 100; ++x)
                                                 if ((random() % 3) == 0) row[x / 8] |= (unsigned char)(0x80 >> (x % 8));
                                     })
            .strip;
    }();
    return data;
}

void ourCcitt(benchmark::State& state) {
    const std::string& data = faxData();
    std::vector<unsigned char> out(4096);
    for (auto _ : state) {
        PdfObject none;
        none.initNull();
        CCITTFaxDecodeStream stream(new MemorySourceStream(data.data(), 0, int64_t(data.size()), &none), -1, false,
                                    false, pageWidth, pageHeight, true, false);
        drain(&stream, out);
    }
}

void libtiffCcitt(benchmark::State& state) {
    // Called only so that the file exists, whichever benchmark runs first; the strip isn't used
    // here.
    faxData();
    std::vector<unsigned char> row(size_t((pageWidth + 7) / 8));
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen("/tmp/quillmark-bench-fax.tif", "r");
        // Rows are read in order because Group 4 codes each one against the row above.
        for (int y = 0; y < pageHeight; ++y) TIFFReadScanline(tiff, row.data(), uint32_t(y), 0);
        TIFFClose(tiff);
        benchmark::DoNotOptimize(row.data());
    }
}

// A 300 dpi text-like mask: one byte a pixel, 1 where ink is.
const std::vector<uint8_t>& scanMask() {
    static const std::vector<uint8_t> mask = [] {
        std::vector<uint8_t> m(size_t(2 * pageWidth) * 2 * pageHeight);
        std::mt19937 random(3);
        // Twice the page size each way, 2550 x 3300. Bands of 40 rows alternate with gaps, with
        // ink in their first 28 rows, as slanting steps of cells 3 pixels wide and 5 high.
        for (int y = 0; y < 2 * pageHeight; ++y)
            if ((y / 40) % 2 == 0 && y % 40 < 28)
                for (int x = 200; x < 2 * pageWidth - 200; ++x) m[size_t(y) * 2 * pageWidth + x] = (x / 3 + y / 5) % 4 == 0;
        return m;
    }();
    return mask;
}

struct MaskSource {
    const std::vector<uint8_t>* mask;
    // The next row to hand out. It only moves forward, so each fill needs a new MaskSource.
    int width, row = 0;
};

// Copies one row to out and moves on. It doesn't check for the end, so the caller must ask for no
// more than the image's rows.
bool maskRows(void* p, uint8_t* out) {
    auto* s = static_cast<MaskSource*>(p);
    std::memcpy(out, s->mask->data() + size_t(s->row++) * s->width, size_t(s->width));
    return true;
}

// arg: 0 upright, 1 turned a quarter (a landscape scan on a portrait page).
void pageMask(benchmark::State& state) {
    PageBitmap bitmap(pageWidth, pageHeight, 4, ColorMode::Bgr24, true, false);
    Rasterizer raster(&bitmap, true, nullptr);
    raster.setFillPattern(std::make_unique<SolidColor>(0, 0, 0));
    const bool turned = state.range(0) != 0;
    // The turned case reads the same 8415000 bytes as rows of 3300 instead of 2550. The ink
    // pattern comes out different, but the number of pixels is equal.
    const int w = turned ? 2 * pageHeight : 2 * pageWidth, h = turned ? 2 * pageWidth : 2 * pageHeight;
    const double upright[6] = {double(pageWidth), 0, 0, -double(pageHeight), 0, double(pageHeight)};
    // Both matrices map the unit square onto the whole page. Upright, x follows the image's width
    // and y is flipped; here the width runs along the page's height, so (1, 0) goes to (0, 1650).
    const double quarter[6] = {0, double(pageHeight), double(pageWidth), 0, 0, 0};
    for (auto _ : state) {
        const uint8_t white[3] = {255, 255, 255};
        // Clearing first gives each iteration the same white page to paint on; its cost is part of
        // the time.
        raster.clear(white, 0);
        MaskSource src{&scanMask(), w};
        raster.fillImageMask(maskRows, &src, w, h, turned ? quarter : upright, false);
    }
}

// A page-sized group, half of it clear, composited back over the page.
void pageComposite(benchmark::State& state) {
    PageBitmap bitmap(pageWidth, pageHeight, 4, ColorMode::Bgr24, true, false);
    PageBitmap group(pageWidth, pageHeight, 4, ColorMode::Bgr24, true, false);
    std::mt19937 random(9);
    for (int y = 0; y < pageHeight; ++y) {
        uint8_t* row = group.rowPointer(y);
        // Three colour bytes a pixel, reached through rowPointer; alpha is a separate plane of
        // exactly pageWidth bytes a row.
        for (int i = 0; i < 3 * pageWidth; ++i) row[i] = uint8_t(random());
        // A checkerboard of 64-pixel squares: where the square numbers add up to an odd number, as
        // at (64, 0), alpha is 0. Elsewhere about half the pixels are opaque and the others take a
        // random alpha, so clear, opaque and partial pixels all occur.
        for (int x = 0; x < pageWidth; ++x)
            group.alphaPlane[size_t(y) * pageWidth + x] = uint8_t((x / 64 + y / 64) % 2 ? 0 : random() % 2 ? 255 : random());
    }
    Rasterizer raster(&bitmap, true, nullptr);
    for (auto _ : state) {
        const uint8_t white[3] = {255, 255, 255};
        raster.clear(white, 255);
        raster.composite(&group, 0, 0, 0, 0, pageWidth, pageHeight, false, false);
    }
}

}  // namespace

BENCHMARK(pageMask)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(pageComposite)->Unit(benchmark::kMillisecond);
// The argument indexes jpegCases, so this range and the next must end at its last entry.
BENCHMARK(ourDct)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(libjpegDct)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
// The grey cases run only with smooth upsampling, since without chroma -nosmooth has nothing to
// change.
BENCHMARK(djpegDct)
    ->Args({4, 0})->Args({4, 1})->Args({5, 0})->Args({5, 1})->Args({6, 0})->Args({7, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ourCcitt)->Unit(benchmark::kMillisecond);
BENCHMARK(libtiffCcitt)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
