/*
 * Exercises a render session from creation to the finished bitmap. A session opens a document,
 * takes its parameters, renders a page by its 1-based number and then hands the bitmap over, and
 * each step depends on the open having succeeded. The sessions share one global settings object,
 * created with the first and deleted with the last. Most tests write their PDFs to a temporary
 * folder and check return codes together with the state the session reports.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "converter/DocumentFixture.h"
#include "converter/RenderSession.h"
#include "engine/fonts/EngineSettings.h"

using fixture::PdfObjectText;

namespace {

// Holds the encrypted sample used by the password cases; the build supplies the root directory as
// a macro.
const std::string securityData = std::string(QM_TEST_DATA_DIR) + "/core/security/";

// Reads a little-endian 32-bit value whatever the byte order of the host: bytes 1E 00 00 00 give
// 30. The top byte is widened to unsigned first, since shifting a value of 128 or more by 24 would
// overflow a signed int.
int32_t le32(const uint8_t* p) {
    return int32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}

TEST(RenderSession, FirstSessionCreatesTheSettingsAndTheLastDeletesThem) {
    // The count and the settings are global to the process, so a session still alive from
    // elsewhere would spoil every check below.
    ASSERT_EQ(RenderSession::liveSessions(), 0);
    ASSERT_EQ(engineSettings, nullptr);
    auto first = std::make_unique<RenderSession>();
    EngineSettings* settings = engineSettings;
    ASSERT_NE(settings, nullptr);
    auto second = std::make_unique<RenderSession>();
    EXPECT_EQ(engineSettings, settings);
    // The creator goes first on purpose: the settings must survive it as long as the second
    // session lives.
    first.reset();
    EXPECT_EQ(engineSettings, settings);
    second.reset();
    EXPECT_EQ(engineSettings, nullptr);
    EXPECT_EQ(RenderSession::liveSessions(), 0);
}

// With no document open, setting a parameter returns 0 and leaves the zoom at its default of 100,
// and there is neither a page nor a bitmap.
TEST(RenderSession, ParametersNeedAnOpenDocument) {
    RenderSession session;
    EXPECT_EQ(session.setParameter(RenderSession::parameterZoom, 150, 0), 0);
    EXPECT_EQ(session.zoom(), 100);
    EXPECT_EQ(session.setParameter(RenderSession::parameterText, 0, 0), 0);
    EXPECT_EQ(session.pageCount(), 0);
    EXPECT_EQ(session.renderPage(1), 0);
    // Starts at 1 so that the 0 written by bitmap can be told from an untouched variable.
    size_t size = 1;
    EXPECT_EQ(session.bitmap(&size), nullptr);
    EXPECT_EQ(size, 0u);
}

// The answer is 1 for an opened document, -1 for a path that is missing, damaged or a folder, and
// -2 when the passwords do not fit. Either the owner or the user password is enough by itself.
TEST(RenderSession, OpenAnswersByFailure) {
    fixture::TempFolder folder;
    const std::string good = folder.write("good.pdf", fixture::pagesPdf({{100, 50}}));
    const std::string damaged = folder.write("damaged.pdf", "%PDF-1.4\nnothing of a PDF here\n");
    struct Case {
        std::string path;
        const char* owner;
        const char* user;
        int expected;
    } cases[] = {
        {good, nullptr, nullptr, 1},
        {folder.dir() + "missing.pdf", nullptr, nullptr, -1},
        {damaged, nullptr, nullptr, -1},
        {folder.dir(), nullptr, nullptr, -1},
        {securityData + "aes-128.pdf", "wrong", "wrong", -2},
        {securityData + "aes-128.pdf", nullptr, "userpw", 1},
        {securityData + "aes-128.pdf", "ownerpw", nullptr, 1},
    };
    // One session serves all cases, so close also follows failed opens and must leave the session
    // ready for the next one.
    RenderSession session;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(session.open(c.path.c_str(), c.owner, c.user), c.expected);
        EXPECT_EQ(session.isOpen(), c.expected == 1);
        session.close();
    }
}

// In mode 2 the resolution is dpi times zoom / 100, for each axis separately: 120 at 150 gives
// 180, and 144 by 200 at 50 gives 72 by 100. Modes 1 and 3 stay at 72 whatever the zoom and dpi.
TEST(RenderSession, ResolutionFromZoomDpiAndMode) {
    fixture::TempFolder folder;
    // 144 x 72 points: one inch high, two wide.
    const std::string file = folder.write("page.pdf", fixture::pagesPdf({{144, 72}}));
    struct Case {
        int mode, zoom, hDpi, vDpi;
        double expectedH, expectedV;
    } cases[] = {
        {2, 150, 120, 120, 180, 180}, {2, 100, 120, 96, 120, 96}, {2, 50, 144, 200, 72, 100},
        {1, 150, 120, 120, 72, 72},   {3, 200, 300, 300, 72, 72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " zoom " << c.zoom);
        // A new session for each case means no earlier page has left a bitmap size behind, which
        // is why the other modes report 0 below.
        RenderSession session;
        ASSERT_EQ(session.open(file.c_str(), nullptr, nullptr), 1);
        ASSERT_EQ(session.setParameter(RenderSession::parameterZoom, c.zoom, 0), 1);
        ASSERT_EQ(session.setParameter(RenderSession::parameterResolution, c.hDpi, c.vDpi), 1);
        ASSERT_EQ(session.setParameter(RenderSession::parameterMode, c.mode, 0), 1);
        ASSERT_EQ(session.renderPage(1), 1);
        EXPECT_DOUBLE_EQ(session.renderedHorizontalDpi(), c.expectedH);
        EXPECT_DOUBLE_EQ(session.renderedVerticalDpi(), c.expectedV);
        if (c.mode == 2) {
            // The page is two inches wide, so 180 dpi gives 360 pixels; adding 0.5 before the cast
            // rounds to the nearest pixel.
            EXPECT_EQ(session.bitmapWidth(), int(2 * c.expectedH + 0.5));
            EXPECT_EQ(session.bitmapHeight(), int(c.expectedV + 0.5));
        } else {
            // Outside mode 2 the size of the last page is kept.
            EXPECT_EQ(session.bitmapWidth(), 0);
            EXPECT_EQ(session.bitmapHeight(), 0);
        }
    }
}

TEST(RenderSession, RefusedParametersChangeNothing) {
    fixture::TempFolder folder;
    const std::string file = folder.write("page.pdf", fixture::pagesPdf({{72, 72}}));
    RenderSession session;
    ASSERT_EQ(session.open(file.c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(session.setParameter(RenderSession::parameterZoom, 0, 0), 0);
    // A zero in either direction refuses the pair as a whole, so the valid 100 is not taken over
    // and the horizontal value stays 72.
    EXPECT_EQ(session.setParameter(RenderSession::parameterResolution, 100, 0), 0);
    EXPECT_EQ(session.setParameter(RenderSession::parameterMode, 4, 0), 0);
    EXPECT_EQ(session.setParameter(99, 1, 1), 0);
    EXPECT_EQ(session.zoom(), 100);
    EXPECT_EQ(session.horizontalDpi(), 72);
    EXPECT_EQ(session.renderMode(), 2);
    // Settings outlive the document.
    ASSERT_EQ(session.setParameter(RenderSession::parameterZoom, 150, 0), 1);
    session.close();
    ASSERT_EQ(session.open(file.c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(session.zoom(), 150);
    // Zoom 150 at the default 72 dpi makes one point 1.5 pixels.
    EXPECT_DOUBLE_EQ(session.horizontalScale(), 1.5);
}

// The crop box runs from x 10 to x 10 and so has no width. Rendering page 1 fails, but its
// rotation is still reported. Page numbers run from 1 to 2 here, so 0 and 3 are refused.
TEST(RenderSession, PagesOutOfRangeOrWithAnEmptyCropBoxRenderNothing) {
    fixture::TempFolder folder;
    const std::string file = folder.write(
        "line.pdf", fixture::pagesPdf({{100, 100}, {100, 100}}, "/CropBox [10 10 10 90] /Rotate 90"));
    RenderSession session;
    ASSERT_EQ(session.open(file.c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(session.pageCount(), 2);
    EXPECT_EQ(session.renderPage(1), 0);
    EXPECT_EQ(session.pageRotate(), 90);
    EXPECT_EQ(session.renderPage(3), 0);
    EXPECT_EQ(session.renderPage(0), 0);
}

TEST(RenderSession, HandsThePageOverAsABmpFile) {
    fixture::TempFolder folder;
    const std::string file = folder.write("page.pdf", fixture::pagesPdf({{30, 20}}));
    RenderSession session;
    ASSERT_EQ(session.open(file.c_str(), nullptr, nullptr), 1);
    // At 72 dpi one point is one pixel, so the 30 x 20 point page must give a 30 x 20 bitmap.
    ASSERT_EQ(session.setParameter(RenderSession::parameterResolution, 72, 72), 1);
    ASSERT_EQ(session.renderPage(1), 1);
    size_t size = 0;
    const uint8_t* bmp = session.bitmap(&size);
    ASSERT_NE(bmp, nullptr);
    ASSERT_GE(size, 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(le32(bmp + 18), 30);
    EXPECT_EQ(le32(bmp + 22), 20);
    // Rows are padded to a multiple of 4 bytes: 30 pixels take 90 bytes, which become 92. With 20
    // rows and the 54-byte header the file has 1894 bytes.
    const size_t stride = (30 * 3 + 3) / 4 * 4;
    EXPECT_EQ(size, 54 + 20 * stride);
    // The page fills its lower-left 10 x 10 points blue; rows run bottom-up.
    const uint8_t* bottomLeft = bmp + 54;
    EXPECT_EQ(bottomLeft[0], 255);
    EXPECT_EQ(bottomLeft[2], 0);
    // Row 19 from the bottom is the top one and pixel 29 the last in it. Bytes are in B, G, R
    // order, so blue and white both start with 255 and only the third byte, red, tells them apart.
    const uint8_t* topRight = bmp + 54 + 19 * stride + 29 * 3;
    EXPECT_EQ(topRight[0], 255);
    EXPECT_EQ(topRight[2], 255);
}

} // namespace
