/*
 * Drives the PDF engine for one document at a time and hands out rendered pages as BMP bytes.
 * open() builds the document and the raster device, setParameter() adjusts resolution and mode,
 * renderPage() paints into the device, and bitmap() reads the result back from it. Zoom, dpi and
 * mode belong to the session and outlast close(), while the page bitmap is reached through the
 * device and is gone with it.
 */
#include "converter/RenderSession.h"

#include "engine/core/ByteString.h"
#include "engine/core/Catalog.h"
#include "engine/core/PdfDocument.h"
#include "engine/core/SecurityHandler.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/raster/RasterOutputDevice.h"

int RenderSession::sessionCount = 0;

RenderSession::RenderSession() {
    if (sessionCount == 0) {
        engineSettings = new EngineSettings("");
        engineSettings->findBaseFontFiles(nullptr);
    }
    ++sessionCount;
}

RenderSession::~RenderSession() {
    // The document and device go before the count drops, so the last session deletes the shared
    // settings only after its own engine objects are gone.
    close();
    --sessionCount;
    if (sessionCount <= 0) {
        delete engineSettings;
        engineSettings = nullptr;
    }
}

int RenderSession::open(const char* path, const char* ownerPassword, const char* userPassword) {
    close();
    std::unique_ptr<ByteString> owner, user;
    if (ownerPassword) owner.reset(new ByteString(ownerPassword));
    if (userPassword) user.reset(new ByteString(userPassword));
    std::unique_ptr<PdfDocument> opened;
    try {
        opened.reset(new PdfDocument(new ByteString(path ? path : ""), owner.get(), user.get()));
    } catch (...) {
        wipeByteString(owner.get());
        wipeByteString(user.get());
        throw;
    }
    wipeByteString(owner.get());
    wipeByteString(user.get());
    if (!opened->isOk()) return opened->errorCode() == PdfDocument::errorEncrypted ? -2 : -1;

    const uint8_t paper[3] = {255, 255, 255};
    device = std::make_unique<RasterOutputDevice>(ColorMode::Bgr24, 1, false, paper, false, true);
    device->beginDocument(opened->xref());
    // Stored last: if setting up the device throws, document is still null and isOpen() stays
    // false.
    document = std::move(opened);
    return 1;
}

void RenderSession::rescale() {
    // At zoom 150 and 96 dpi the scale is 1.5 * 96 / 72 = 2.0, which renderPage() turns back into
    // 72 * 2.0 = 144 dpi.
    hScale = zoomPercent * 0.01 * hDpi / 72;
    vScale = zoomPercent * 0.01 * vDpi / 72;
}

int RenderSession::setParameter(int id, int a, int b) {
    if (!isOpen()) return 0;
    switch (id) {
    case parameterZoom:
        if (a <= 0) return 0;
        zoomPercent = a;
        rescale();
        return 1;
    case parameterResolution:
        if (a <= 0 || b <= 0) return 0;
        hDpi = a;
        vDpi = b;
        rescale();
        return 1;
    case parameterMode:
        if (a < 1 || a > 3) return 0;
        mode = a;
        return 1;
    case parameterText:
        // Kept by the device, not the session, so the next open() starts from a new device without
        // this choice.
        device->setDrawText(a != 0);
        return 1;
    default:
        return 0;
    }
}

int RenderSession::renderPage(int pageNumber, int (*abortCheck)(void*), void* abortData) {
    if (!isOpen() || pageNumber < 1 || pageNumber > pageCount()) return 0;
    double h = 72, v = 72;
    // Modes 1 and 3 render at 72 dpi whatever the zoom and dpi, and leave width and height as they
    // were. At 100 percent the dpi is used directly, which avoids rounding through the scale.
    if (mode == 2) {
        if (zoomPercent == 100) {
            h = hDpi;
            v = vDpi;
        } else {
            h = 72 * hScale;
            v = 72 * vScale;
        }
    }
    const Page* page = document->catalog()->page(pageNumber - 1);
    if (!page) return 0;
    rotate = page->rotate();
    const PageBox& crop = page->cropBox();
    if (crop.x2 - crop.x1 == 0 || crop.y2 - crop.y1 == 0) return 0;
    renderedH = h;
    renderedV = v;
    document->displayPage(device.get(), pageNumber, h, v, 0, false, true, true, abortCheck, abortData);
    if (mode == 2) {
        const PageBitmap* page = device->getBitmap();
        width = page ? page->width : 0;
        height = page ? page->height : 0;
    }
    return 1;
}

uint8_t* RenderSession::bitmap(size_t* size) {
    PageBitmap* page = isOpen() ? device->getBitmap() : nullptr;
    if (!page) {
        if (size) *size = 0;
        return nullptr;
    }
    if (size) *size = size_t(page->bmpImageSize());
    return page->asBmpImage();
}

int RenderSession::pageCount() const {
    return document ? document->numPages() : 0;
}

int RenderSession::close() {
    // The device holds fonts read through the document's table: it goes first.
    device.reset();
    document.reset();
    return 1;
}
