#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class PdfDocument;
class RasterOutputDevice;

// The front end's hold on the engine for one document at a time: the open document and the raster device
// that paints its pages, the rendering resolution from zoom and dpi, and the rendered page handed over as
// an in-memory BMP file. The first live session creates the engine settings, the last one deletes them.
class RenderSession {
  public:
    enum Parameter : int {
        parameterZoom = 1,       // a: percent
        parameterResolution = 2, // a, b: horizontal and vertical dpi
        parameterMode = 3,       // a: 1 to 3
        parameterText = 4,       // a: draw text or not
    };

    RenderSession();
    ~RenderSession();
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

    // 1 when open, -2 when the document is encrypted and the passwords fail, -1 for every other failure.
    // The passwords may be null. Throws only GMemException.
    int open(const char* path, const char* ownerPassword, const char* userPassword);
    // 1 when taken, 0 otherwise (also for every id while no document is open).
    int setParameter(int id, int a, int b);
    // 1 when page n was rendered, 0 when there is no such page or its crop box is empty. The engine polls
    // abortCheck while it draws; once it answers non-zero the drawing ends early. Throws only GMemException.
    int renderPage(int pageNumber, int (*abortCheck)(void*) = nullptr, void* abortData = nullptr);
    // The rendered page as a BMP file, valid until the next page or close; null when nothing is open.
    uint8_t* bitmap(size_t* size);
    int pageCount() const;
    bool isOpen() const { return document && device; }
    int close();

    int zoom() const { return zoomPercent; }
    int horizontalDpi() const { return hDpi; }
    int verticalDpi() const { return vDpi; }
    double horizontalScale() const { return hScale; }
    double verticalScale() const { return vScale; }
    int pageRotate() const { return rotate; }
    int renderMode() const { return mode; }
    int bitmapWidth() const { return width; }
    int bitmapHeight() const { return height; }
    // The resolutions the last page was rendered at.
    double renderedHorizontalDpi() const { return renderedH; }
    double renderedVerticalDpi() const { return renderedV; }
    PdfDocument* getDocument() const { return document.get(); }

    static int liveSessions() { return sessionCount; }

  private:
    void rescale();

    std::unique_ptr<PdfDocument> document;
    std::unique_ptr<RasterOutputDevice> device;
    int zoomPercent = 100;
    int hDpi = 72, vDpi = 72;
    double hScale = 1.0, vScale = 1.0;
    int rotate = 0;
    int mode = 2;
    int width = 0, height = 0;
    double renderedH = 0, renderedV = 0;

    static int sessionCount;
};
