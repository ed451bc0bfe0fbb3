// Every JPEG 2000 image of the corpus decodes through the filter chain without a crash or a hang; the
// 8-bit gray and RGB ones are compared with opj_decompress where it is installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/PdfArray.h"
#include "engine/stream/CorpusStreams.h"
#include "engine/stream/JPXCodestream.h"
#include "engine/stream/JPXDecodeStream.h"
#include "engine/stream/PnmFile.h"

namespace {

// Pulls the stream in blocks of up to 8192 bytes until readBlock returns zero or less, appending
// just the bytes it counted. It neither resets nor closes the stream: the caller resets first, so
// reading starts at the beginning, and closes afterwards.
std::string readStream(Stream* stream) {
    std::string out;
    unsigned char buffer[8192];
    for (int n; (n = stream->readBlock(buffer, sizeof buffer)) > 0;) out.append(reinterpret_cast<char*>(buffer), size_t(n));
    return out;
}

}  // namespace

TEST(JPXCorpus, EveryImageDecodes) {
    QM_REQUIRE_CORPUS();
    // The shell's exit status is 0 when the tool is on the path. Without it the images are still
    // decoded, and the comparison below is left out.
    bool oracle = std::system("command -v opj_decompress >/dev/null 2>&1") == 0;
    // QM_JPX_PLAIN=1 decodes without the vector code (its digests must be the same).
    if (std::getenv("QM_JPX_PLAIN")) jpx::useVectorCode(false);
    // The process id in the name keeps two runs at the same time from overwriting each other's
    // files; the directory is removed once the corpus is through.
    std::string temp = (std::filesystem::temp_directory_path() / ("qm-jpx-corpus-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(temp);
    size_t images = 0, decoded = 0, compared = 0, agreeing = 0;
    // The lambda captures by reference, so the four counters add up over the whole corpus, and the
    // call itself returns the number of files.
    const size_t files = corpustest::forEachCorpusObject(
        "JPXDecode", [&](const std::string& name, int32_t number, PdfObject& object, ErrorCapture& errors) {
            if (!corpustest::streamUsesFilter(object, "JPXDecode")) return;
            ++images;
            Stream* stream = object.getStream();
            stream->reset();
            std::string samples = readStream(stream);
            stream->close();
            // An image that gives no samples lowers this count in the summary but does not fail
            // the test.
            if (!samples.empty()) ++decoded;
            // QM_JPX_DIGESTS=FILE lists a digest of every image's samples, to compare decoder versions.
            if (const char* digests = std::getenv("QM_JPX_DIGESTS")) {
                // The hash mixes in one byte at a time, xor first and then multiply, so the order
                // of the samples counts as well as their values. Overflow wraps at 64 bits, and
                // the uint8_t cast gives the same result whether char is signed or not.
                uint64_t hash = 14695981039346656037ull;
                for (char c : samples) hash = (hash ^ uint8_t(c)) * 1099511628211ull;
                // Opened for appending once per image, so the lines of one run, and of later runs
                // on the same file, follow each other.
                std::ofstream(digests, std::ios::app) << name << " " << number << " " << samples.size() << " "
                                                      << std::hex << hash << "\n";
            }
            else if (std::getenv("QM_JPX_VERBOSE"))
                for (auto& m : errors.messages()) std::printf("%s %d: %s\n", name.c_str(), number, m.c_str());
            // Null when the outermost filter is of another class; such an image is decoded but not
            // compared.
            auto* jpx = dynamic_cast<JPXDecodeStream*>(stream);
            if (oracle && jpx && !samples.empty()) {
                // The JPX data itself, as the filters below give it.
                Stream* below = jpx->nextStream();
                below->reset();
                std::string coded = readStream(below);
                below->close();
                // Reading the coded data has run the stream below to its end, so the filter is
                // reset again before its channels are asked for.
                stream->reset();
                int channels = jpx->outputChannels();
                // False for zero channels, and for a channel of another depth: the comparison
                // below takes one byte as one sample.
                bool bytes = channels > 0;
                for (int c = 0; c < channels; ++c) bytes = bytes && jpx->channelBits(c) == 8;
                stream->close();
                if (std::getenv("QM_JPX_VERBOSE"))
                    std::printf("%s %d: %d channels, bits %d, %zu bytes, first byte %d\n", name.c_str(), number,
                                channels, channels ? jpx->channelBits(0) : 0, samples.size(),
                                coded.empty() ? -1 : int(uint8_t(coded[0])));
                // With an Indexed colour space of the PDF's own the filter gives the palette indexes,
                // while opj_decompress applies the palette: nothing to compare.
                PdfObject space;
                object.getStream()->dictionary()->lookup("ColorSpace", &space);
                bool indexed = false;
                // The length is checked before element 0 is read; a colour space given as a plain
                // name leaves indexed false.
                if (space.isArray() && space.getArray()->length() > 0) {
                    PdfObject first;
                    space.getArray()->get(0, &first);
                    indexed = first.isName("Indexed") || first.isName("I");
                    first.release();
                }
                space.release();
                if (!coded.empty() && bytes && !indexed) {
                    // A bare code stream begins with a marker, whose first byte is 0xFF, while a
                    // JP2 file begins with a box length. The tool picks its reader by the
                    // extension.
                    std::string in = temp + "/in" + (uint8_t(coded[0]) == 0xFF ? ".j2k" : ".jp2");
                    // Gray and RGB as PNM; other channel counts as raw planes.
                    bool planar = channels != 1 && channels != 3;
                    std::string out = temp + (planar ? "/out.raw" : channels == 1 ? "/out.pgm" : "/out.ppm");
                    // If the tool fails on this image, the previous image's output must not be
                    // there to be compared in its place.
                    std::filesystem::remove(out);
                    std::ofstream(in, std::ios::binary) << coded;
                    std::system(("opj_decompress -i " + in + " -o " + out + " >/dev/null 2>&1").c_str());
                    int maxValue = 255;
                    std::string reference;
                    if (planar) {
                        std::ifstream raw(out, std::ios::binary);
                        std::stringstream text;
                        text << raw.rdbuf();
                        std::string planes = text.str();
                        if (planes.size() == samples.size()) {
                            // The raw file holds one whole plane after another, while the filter
                            // interleaves. With 4 channels and n = 100, sample 5 of channel 2
                            // moves from 2 * 100 + 5 = 205 to 5 * 4 + 2 = 22.
                            size_t n = planes.size() / size_t(channels);
                            reference.resize(planes.size());
                            for (size_t i = 0; i < n; ++i)
                                for (int c = 0; c < channels; ++c)
                                    reference[i * size_t(channels) + size_t(c)] = planes[size_t(c) * n + i];
                        }
                    } else {
                        const pnmtest::Image pnm = pnmtest::readPnm(out);
                        maxValue = pnm.maxValue;
                        reference = pnm.samples;
                    }
                    // An empty reference means the tool gave nothing usable, so the image does not
                    // count as compared.
                    if (!reference.empty() && maxValue == 255) {
                        ++compared;
                        size_t worst = 0;
                        if (reference.size() == samples.size()) {
                            for (size_t i = 0; i < samples.size(); ++i)
                                worst = std::max<size_t>(worst, size_t(std::abs(int(uint8_t(samples[i])) -
                                                                                int(uint8_t(reference[i])))));
                            // A difference of up to 2 in a sample is accepted. A size mismatch
                            // skips this block, so the image counts as compared but not as
                            // agreeing.
                            if (worst <= 2) ++agreeing;
                        }
                        if (reference.size() != samples.size() || worst > 2)
                            std::printf("differs from opj_decompress: %s object %d (size %zu/%zu, worst %zu)\n",
                                        name.c_str(), number, samples.size(), reference.size(), worst);
                    }
                }
            }
        });
    std::filesystem::remove_all(temp);
    std::printf("%zu files, %zu JPX images, %zu decoded; %zu of %zu compared agree with opj_decompress\n", files, images,
                decoded, agreeing, compared);
    // Disagreements are printed as they occur and fail the test here, after the whole corpus has
    // run. With nothing compared both counts are 0 and this holds.
    EXPECT_EQ(agreeing, compared);
}
