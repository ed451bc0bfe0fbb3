// A whole PDF: opened from a memory file as the converter opens a path, then page 1 rendered at a low
// resolution as the render session does (paper white, anti-aliasing on).
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "engine/core/ByteString.h"
#include "engine/core/Catalog.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfDocument.h"
#include "engine/raster/RasterOutputDevice.h"
#include "fuzz/FuzzEntry.h"

namespace fuzzentry {
namespace {

// Low enough that a page costs little; high enough that glyphs, images and patterns reach real sizes.
constexpr double resolution = 30;

// An anonymous file holding the bytes, closed with the object.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) : fd(memfd_create("fuzz-document", 0)) {
        for (size_t done = 0; fd >= 0 && done < size;) {
            const ssize_t n = write(fd, data + done, size - done);
            if (n <= 0) break;
            done += size_t(n);
        }
    }
    ~MemoryFile() {
        if (fd >= 0) close(fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
    bool ok() const { return fd >= 0; }

private:
    int fd;
};

}  // namespace

void document(const uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    if (!file.ok()) return;
    contained([&] {
        PdfDocument document(new ByteString(file.path().c_str()), nullptr, nullptr);
        if (!document.isOk() || document.catalog()->numPages() < 1) return;
        const uint8_t white[3] = {255, 255, 255};
        RasterOutputDevice device(ColorMode::Rgb24, 1, false, white, true, true);
        device.beginDocument(document.xref());
        document.displayPage(&device, 1, resolution, resolution, 0, false, true, true);
    });
}

}  // namespace fuzzentry
