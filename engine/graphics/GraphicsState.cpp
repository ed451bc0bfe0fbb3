/*
 * Builds the transform from PDF units to device pixels and keeps the drawing parameters, current
 * point, path and clip box that page operators change. Path points and the current point stay in
 * user space, and the transform is applied when a path is turned into a clip. The clip is one
 * axis-aligned device-space box, so it bounds the real clip shape and does not trace it. save()
 * and restore() work on heap-allocated states that own one another through the saved link, and the
 * caller must go on with the pointer they return.
 */
#include "engine/graphics/GraphicsState.h"

#include "engine/graphics/FunctionHelpers.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double ctmLimit = 1e10;

double clampCTMEntry(double v) {
    if (v > ctmLimit) return ctmLimit;
    // The comparison is negated so that NaN, which fails it, is caught here too instead of passing
    // through.
    if (!(v >= -ctmLimit)) return -ctmLimit;
    return v;
}

struct BlendModeName {
    const char* name;
    int mode;
};

const BlendModeName blendModeNames[] = {
    {"Normal", blendNormal},         {"Compatible", blendNormal},   {"Multiply", blendMultiply},
    {"Screen", blendScreen},         {"Overlay", blendOverlay},     {"Darken", blendDarken},
    {"Lighten", blendLighten},       {"ColorDodge", blendColorDodge}, {"ColorBurn", blendColorBurn},
    {"HardLight", blendHardLight},   {"SoftLight", blendSoftLight}, {"Difference", blendDifference},
    {"Exclusion", blendExclusion},   {"Hue", blendHue},             {"Saturation", blendSaturation},
    {"Color", blendColor},           {"Luminosity", blendLuminosity},
};

// Matches the exact spelling, case included. An unknown name returns false and leaves mode
// untouched, which lets parseBlendMode try the next name.
bool lookupBlendMode(const char* name, int* mode) {
    for (const BlendModeName& b : blendModeNames) {
        if (std::strcmp(b.name, name) == 0) {
            *mode = b.mode;
            return true;
        }
    }
    return false;
}

} // namespace

// The factor is 1/72, so kx and ky are pixels per PDF unit. With 144 DPI, box 0 0 612 792, no
// rotation and upsideDown set, the transform is 2 0 0 -2 0 1584 and the page is 1224 by 1584; the
// top edge y = 792 lands on device row 0.
GraphicsState::GraphicsState(double hDPIA, double vDPIA, const double* box, int rotateA, bool upsideDown)
    : hDPI(hDPIA), vDPI(vDPIA), rotate(rotateA) {
    std::memcpy(pageBox, box, sizeof(pageBox));
    double kx = hDPI * 0.013888888888888888;
    double ky = vDPI * 0.013888888888888888;
    double x1 = box[0], y1 = box[1], x2 = box[2], y2 = box[3];
    bool u = upsideDown;
    if (rotate == 90) {
        // A quarter turn swaps the axes, so the page width comes from the height of the box. At 72
        // DPI with upsideDown, box 0 0 612 792 gives x' = y and y' = x on a 792 by 612 page.
        ctm[0] = 0;
        ctm[1] = u ? ky : -ky;
        ctm[2] = kx;
        ctm[3] = 0;
        ctm[4] = -kx * y1;
        ctm[5] = u ? -ky * x1 : ky * x2;
        pageWidth = kx * (y2 - y1);
        pageHeight = ky * (x2 - x1);
    } else if (rotate == 180) {
        ctm[0] = -kx;
        ctm[1] = 0;
        ctm[2] = 0;
        ctm[3] = u ? ky : -ky;
        ctm[4] = kx * x2;
        ctm[5] = u ? -ky * y1 : ky * y2;
        pageWidth = kx * (x2 - x1);
        pageHeight = ky * (y2 - y1);
    } else if (rotate == 270) {
        ctm[0] = 0;
        ctm[1] = u ? -ky : ky;
        ctm[2] = -kx;
        ctm[3] = 0;
        ctm[4] = kx * y2;
        ctm[5] = u ? ky * x2 : -ky * x1;
        pageWidth = kx * (y2 - y1);
        pageHeight = ky * (x2 - x1);
    } else {
        // Every rotate value other than exactly 90, 180 or 270 gets this upright mapping.
        ctm[0] = kx;
        ctm[1] = 0;
        ctm[2] = 0;
        ctm[3] = u ? -ky : ky;
        ctm[4] = -kx * x1;
        ctm[5] = u ? ky * y2 : -ky * y1;
        pageWidth = kx * (x2 - x1);
        pageHeight = ky * (y2 - y1);
    }
    fillColorSpace = std::make_unique<DeviceGrayColorSpace>();
    strokeColorSpace = std::make_unique<DeviceGrayColorSpace>();
    path = std::make_unique<Path>();
    // The clip starts as the whole page in device space; its minimum corner keeps the default of
    // 0, where the translations above place the page corner.
    clipXMax = pageWidth;
    clipYMax = pageHeight;
}

GraphicsState::~GraphicsState() {
    // Unlink the chain first: a content stream may nest saves deeply, and destroying the chain
    // recursively would use a stack frame per level.
    std::unique_ptr<GraphicsState> next = std::move(saved);
    while (next) next = std::move(next->saved);
}

// save() and copy() both rely on this list, so a new field has to be added here or it falls back
// to its default after either call. Pointer fields only gain a reference.
void GraphicsState::copyFieldsFrom(const GraphicsState& o) {
    hDPI = o.hDPI;
    vDPI = o.vDPI;
    std::memcpy(ctm, o.ctm, sizeof(ctm));
    std::memcpy(pageBox, o.pageBox, sizeof(pageBox));
    pageWidth = o.pageWidth;
    pageHeight = o.pageHeight;
    rotate = o.rotate;
    fillColorSpace = o.fillColorSpace;
    strokeColorSpace = o.strokeColorSpace;
    fillColor = o.fillColor;
    strokeColor = o.strokeColor;
    fillPattern = o.fillPattern;
    strokePattern = o.strokePattern;
    blendMode = o.blendMode;
    fillOpacity = o.fillOpacity;
    strokeOpacity = o.strokeOpacity;
    fillOverprint = o.fillOverprint;
    strokeOverprint = o.strokeOverprint;
    for (int i = 0; i < 4; ++i) transfer[i] = o.transfer[i];
    lineWidth = o.lineWidth;
    lineDash = o.lineDash;
    lineDashPhase = o.lineDashPhase;
    flatness = o.flatness;
    lineJoin = o.lineJoin;
    lineCap = o.lineCap;
    miterLimit = o.miterLimit;
    strokeAdjust = o.strokeAdjust;
    font = o.font;
    fontSize = o.fontSize;
    std::memcpy(textMatrix, o.textMatrix, sizeof(textMatrix));
    charSpacing = o.charSpacing;
    wordSpacing = o.wordSpacing;
    horizontalScaling = o.horizontalScaling;
    leading = o.leading;
    rise = o.rise;
    renderMode = o.renderMode;
    curX = o.curX;
    curY = o.curY;
    lineX = o.lineX;
    lineY = o.lineY;
    clipXMin = o.clipXMin;
    clipYMin = o.clipYMin;
    clipXMax = o.clipXMax;
    clipYMax = o.clipYMax;
}

std::unique_ptr<GraphicsState> GraphicsState::copy() const {
    std::unique_ptr<GraphicsState> s(new GraphicsState());
    s->copyFieldsFrom(*this);
    // A state further down the save chain has given its path away, so its copy gets an empty one
    // and can be drawn with at once.
    s->path = path ? path->copy() : std::make_unique<Path>();
    return s;
}

GraphicsState* GraphicsState::save() {
    GraphicsState* s = new GraphicsState();
    s->copyFieldsFrom(*this);
    // The path moves up with the current state; the saved state gets it back on restore.
    s->path = std::move(path);
    // From here the new state owns this one, so the caller must give up any ownership of its own.
    // This state has no path until restore() and must not receive path calls.
    s->saved.reset(this);
    return s;
}

GraphicsState* GraphicsState::restore() {
    if (!saved) return this;
    // The saved state is released before this one is deleted; otherwise the destructor would
    // destroy the very state being returned.
    GraphicsState* old = saved.release();
    old->path = std::move(path);
    old->curX = curX;
    old->curY = curY;
    old->lineX = lineX;
    old->lineY = lineY;
    delete this;
    return old;
}

void GraphicsState::setCTM(double a, double b, double c, double d, double e, double f) {
    ctm[0] = clampCTMEntry(a);
    ctm[1] = clampCTMEntry(b);
    ctm[2] = clampCTMEntry(c);
    ctm[3] = clampCTMEntry(d);
    ctm[4] = clampCTMEntry(e);
    ctm[5] = clampCTMEntry(f);
}

void GraphicsState::concatCTM(double a, double b, double c, double d, double e, double f) {
    double a1 = ctm[0], b1 = ctm[1], c1 = ctm[2], d1 = ctm[3];
    // The new matrix applies first and the old transform second. A translation by 5 under a scale
    // of 2 therefore moves the origin by 10 device units.
    setCTM(a * a1 + b * c1, a * b1 + b * d1, c * a1 + d * c1, c * b1 + d * d1, e * a1 + f * c1 + ctm[4],
           e * b1 + f * d1 + ctm[5]);
}

// The clip box moves along with the transform so that it still covers the same user-space area.
// The path and current point are in user space and need no change.
void GraphicsState::shiftCTM(double tx, double ty) {
    ctm[4] += tx;
    clipXMin += tx;
    clipXMax += tx;
    ctm[5] += ty;
    clipYMin += ty;
    clipYMax += ty;
}

// Takes the functions out of the caller's array, leaving its slots null. A null slot clears the
// function held before.
void GraphicsState::setTransfer(std::unique_ptr<Function> funcs[4]) {
    for (int i = 0; i < 4; ++i) transfer[i] = std::move(funcs[i]);
}

// Leaves the current point where it is; textMoveTo applies the new matrix to a position.
void GraphicsState::setTextMatrix(double a, double b, double c, double d, double e, double f) {
    textMatrix[0] = a;
    textMatrix[1] = b;
    textMatrix[2] = c;
    textMatrix[3] = d;
    textMatrix[4] = e;
    textMatrix[5] = f;
}

void GraphicsState::moveTo(double x, double y) {
    curX = x;
    curY = y;
    path->moveTo(x, y);
}

void GraphicsState::lineTo(double x, double y) {
    curX = x;
    curY = y;
    path->lineTo(x, y);
}

void GraphicsState::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    curX = x3;
    curY = y3;
    path->curveTo(x1, y1, x2, y2, x3, y3);
}

void GraphicsState::closePath() {
    path->closePath();
    // The current point follows the last point the path has after closing. With no subpath it
    // stays as it was.
    if (const Subpath* sub = path->lastSubpath()) {
        curX = sub->lastX();
        curY = sub->lastY();
    }
}

// The line start is kept in text space, while the current point is its image in user space. With
// matrix 2 0 0 2 100 50, the position (10, 5) gives the current point (120, 60).
void GraphicsState::textMoveTo(double tx, double ty) {
    lineX = tx;
    lineY = ty;
    const double* tm = textMatrix;
    curX = tx * tm[0] + ty * tm[2] + tm[4];
    curY = tx * tm[1] + ty * tm[3] + tm[5];
}

// A relative move, so the translation of the text matrix is left out: with a scale of 2, (10, 5)
// adds (20, 10). The line start does not move.
void GraphicsState::textShift(double tx, double ty) {
    const double* tm = textMatrix;
    curX += tx * tm[0] + ty * tm[2];
    curY += tx * tm[1] + ty * tm[3];
}

void GraphicsState::shift(double dx, double dy) {
    curX += dx;
    curY += dy;
}

// Each point is transformed before it is compared, which gives a tighter box under rotation than
// transforming a user-space box would. A path without points yields four zeros.
void GraphicsState::pathBBox(double* xMin, double* yMin, double* xMax, double* yMax) const {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < path->subpathCount(); ++i) {
        const Subpath* sub = path->getSubpath(i);
        for (int j = 0; j < sub->pointCount(); ++j) {
            double x = sub->getX(j), y = sub->getY(j);
            double tx = ctm[0] * x + ctm[2] * y + ctm[4];
            double ty = ctm[1] * x + ctm[3] * y + ctm[5];
            if (!any) {
                x0 = x1 = tx;
                y0 = y1 = ty;
                any = true;
            } else {
                if (tx < x0) x0 = tx;
                if (tx > x1) x1 = tx;
                if (ty < y0) y0 = ty;
                if (ty > y1) y1 = ty;
            }
        }
    }
    *xMin = x0;
    *yMin = y0;
    *xMax = x1;
    *yMax = y1;
}

// Each edge can only move inwards. Disjoint boxes leave a minimum above its maximum: 0..100 cut
// with 150..200 becomes 150..100.
void GraphicsState::intersectClip(double xMin, double yMin, double xMax, double yMax) {
    if (xMin > clipXMin) clipXMin = xMin;
    if (yMin > clipYMin) clipYMin = yMin;
    if (xMax < clipXMax) clipXMax = xMax;
    if (yMax < clipYMax) clipYMax = yMax;
}

void GraphicsState::clipToPath() {
    double xMin, yMin, xMax, yMax;
    pathBBox(&xMin, &yMin, &xMax, &yMax);
    intersectClip(xMin, yMin, xMax, yMax);
}

void GraphicsState::clipToStrokePath() {
    double xMin, yMin, xMax, yMax;
    pathBBox(&xMin, &yMin, &xMax, &yMax);
    // Half the line width is scaled by the larger x or y factor of the transform. Width 4 under a
    // scale of 2 by 3 widens the box by 4 in x and 6 in y on each side.
    double wx = lineWidth * std::max(std::fabs(ctm[0]), std::fabs(ctm[2])) / 2;
    double wy = lineWidth * std::max(std::fabs(ctm[1]), std::fabs(ctm[3])) / 2;
    intersectClip(xMin - wx, yMin - wy, xMax + wx, yMax + wy);
}

void GraphicsState::userClipBox(double* xMin, double* yMin, double* xMax, double* yMax) const {
    double det = ctm[0] * ctm[3] - ctm[1] * ctm[2];
    if (det == 0 || !std::isfinite(det)) {
        *xMin = *yMin = *xMax = *yMax = 0;
        return;
    }
    double k = 1 / det;
    double ia = ctm[3] * k, ib = -ctm[1] * k, ic = -ctm[2] * k, id = ctm[0] * k;
    double ie = (ctm[2] * ctm[5] - ctm[3] * ctm[4]) * k;
    double iff = (ctm[1] * ctm[4] - ctm[0] * ctm[5]) * k;
    // All four corners are mapped because a rotation or flip can put the extremes at any of them.
    // Under 2 0 0 -2 0 1584, device row 0 maps to y = 792 and row 1584 to y = 0.
    const double corners[4][2] = {
        {clipXMin, clipYMin}, {clipXMin, clipYMax}, {clipXMax, clipYMin}, {clipXMax, clipYMax}};
    for (int i = 0; i < 4; ++i) {
        double x = ia * corners[i][0] + ic * corners[i][1] + ie;
        double y = ib * corners[i][0] + id * corners[i][1] + iff;
        if (i == 0 || x < *xMin) *xMin = x;
        if (i == 0 || x > *xMax) *xMax = x;
        if (i == 0 || y < *yMin) *yMin = y;
        if (i == 0 || y > *yMax) *yMax = y;
    }
}

bool GraphicsState::parseBlendMode(const PdfObject& obj, int* mode) {
    if (obj.isName()) return lookupBlendMode(obj.getName(), mode);
    if (!obj.isArray()) return false;
    const PdfArray* array = obj.getArray();
    // Names after the first known one are not looked at, but a non-name before it fails the whole
    // array. An array that is empty or holds only unknown names succeeds as Normal, whereas a
    // single unknown name returns false.
    for (int i = 0; i < array->length(); ++i) {
        OwnedObject e;
        array->get(i, e.out());
        if (!e->isName()) return false;
        if (lookupBlendMode(e->getName(), mode)) return true;
    }
    *mode = blendNormal;
    return true;
}
