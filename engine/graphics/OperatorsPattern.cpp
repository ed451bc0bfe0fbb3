// Pattern fills and strokes, and the sh operator.
#include "engine/core/ErrorReport.h"
#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/ColorSpaceDerived.h"
#include "engine/graphics/ContentInterpreter.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/graphics/MatrixHelpers.h"
#include "engine/graphics/Pattern.h"
#include "engine/graphics/ResourceScope.h"
#include "engine/graphics/Shading.h"

#include <algorithm>
#include <cmath>

namespace {

// Tile counts from which a pattern is drawn once and repeated (where the device can).
constexpr int64_t minRepeatedTiles = 16;
// A repeated cell holds enough tiles to be this many device pixels across (and down), at most
// maxCellTiles tiles each way: a cell of a few pixels would be repeated too often.
constexpr double minCellPixels = 8;
constexpr int maxCellTiles = 64;

// Tiles a cell holds along a lattice step of (ux, uy) device pixels, for count tiles that way and at most
// limit. Copies of the cell move by whole pixels, so among the spans of enough pixels the one closest to
// whole pixels in both directions places its copies closest to where their tiles fall.
int cellTiles(double ux, double uy, int count, int limit) {
    const double step = std::max(std::hypot(ux, uy), 1e-9);
    const int most = std::min(limit, count);
    const int first = std::max(1, (int)std::min(std::ceil(minCellPixels / step), (double)most));
    int best = first;
    double bestError = 1;
    for (int k = first; k <= most; ++k) {
        const double error = std::max(std::fabs(k * ux - std::round(k * ux)), std::fabs(k * uy - std::round(k * uy)));
        if (error < bestError) best = k, bestError = error;
        if (bestError < 1.0 / maxCellTiles) break;
    }
    return best;
}

} // namespace

void ContentInterpreter::fillWithPattern(bool evenOdd) {
    if (!out->paintsNonText()) return;
    const Pattern* pattern = state->getFillPattern();
    if (!pattern) return;
    if (pattern->getType() == 1)
        paintTilingPattern(static_cast<const TilingPattern*>(pattern), false, evenOdd);
    else if (pattern->getType() == 2)
        paintShadingPattern(static_cast<const ShadingPattern*>(pattern), false, evenOdd);
    else
        reportError(currentPosition(), "Unknown pattern type ({0:d})", pattern->getType());
}

void ContentInterpreter::strokeWithPattern() {
    if (!out->paintsNonText()) return;
    const Pattern* pattern = state->getStrokePattern();
    if (!pattern) return;
    if (pattern->getType() == 1)
        paintTilingPattern(static_cast<const TilingPattern*>(pattern), true, false);
    else if (pattern->getType() == 2)
        paintShadingPattern(static_cast<const ShadingPattern*>(pattern), true, false);
    else
        reportError(currentPosition(), "Unknown pattern type ({0:d})", pattern->getType());
}

void ContentInterpreter::paintTilingPattern(const TilingPattern* pattern, bool stroke, bool evenOdd) {
    // The pattern is owned by the state, which the saves below replace: work on a copy.
    std::unique_ptr<Pattern> own = pattern->copy();
    const TilingPattern* tp = static_cast<const TilingPattern*>(own.get());
    const ColorSpace* space = stroke ? state->getStrokeColorSpace() : state->getFillColorSpace();
    std::unique_ptr<ColorSpace> under;
    if (space->mode() == csPattern) {
        const ColorSpace* u = static_cast<const PatternColorSpace*>(space)->getUnder();
        if (u) under = u->copy();
    }

    double ictm[6], m1[6], m[6], imb[6];
    if (!invertMatrix(state->getCTM(), ictm)) return;
    multiplyMatrix(tp->getMatrix(), baseMatrix, m1);
    multiplyMatrix(m1, ictm, m);
    if (!invertMatrix(m1, imb)) return;

    std::unique_ptr<Path> savedPath = state->getPath()->copy();
    saveState();

    if (tp->getPaintType() == 2 && under) {
        // An uncoloured pattern paints its tile in the colour given with the pattern on that side.
        Color color = stroke ? *state->getStrokeColor() : *state->getFillColor();
        state->setFillColorSpace(under->copy());
        out->updateFillColorSpace(state);
        state->setStrokeColorSpace(under->copy());
        out->updateStrokeColorSpace(state);
        state->setFillColor(&color);
        state->setStrokeColor(&color);
    } else {
        state->setFillColorSpace(std::make_unique<DeviceGrayColorSpace>());
        out->updateFillColorSpace(state);
        state->setStrokeColorSpace(std::make_unique<DeviceGrayColorSpace>());
        out->updateStrokeColorSpace(state);
    }
    state->setFillPattern(nullptr);
    out->updateFillColor(state);
    state->setStrokePattern(nullptr);
    out->updateStrokeColor(state);
    // Text in the cell starts from the initial text state, not from that of the text being filled
    // (pattern-filled glyphs are shown in the clip-only mode first).
    if (state->getRenderMode() != 0) {
        state->setRenderMode(0);
        out->updateTextRenderMode(state);
    }
    if (state->getCharSpacing() != 0) {
        state->setCharSpacing(0);
        out->updateCharSpacing(state);
    }
    if (state->getWordSpacing() != 0) {
        state->setWordSpacing(0);
        out->updateWordSpacing(state);
    }
    if (state->getHorizontalScaling() != 1) {
        state->setHorizontalScaling(1);
        out->updateHorizontalScaling(state);
    }
    if (state->getRise() != 0) {
        state->setRise(0);
        out->updateTextRise(state);
    }
    state->setLeading(0);

    if (stroke) {
        state->clipToStrokePath();
        out->clipToStroke(state);
    } else {
        state->setLineWidth(0);
        out->updateLineWidth(state);
        state->clipToPath();
        if (evenOdd)
            out->clipPathEvenOdd(state);
        else
            out->clipPath(state);
    }
    state->clearPath();

    double cxMin, cyMin, cxMax, cyMax;
    state->getClipBBox(&cxMin, &cyMin, &cxMax, &cyMax);
    // Tiles outside what the device's clip can paint cost their runs for nothing.
    double deviceClip[4];
    if (out->getClipBounds(deviceClip)) {
        cxMin = std::max(cxMin, deviceClip[0]), cyMin = std::max(cyMin, deviceClip[1]);
        cxMax = std::min(cxMax, deviceClip[2]), cyMax = std::min(cyMax, deviceClip[3]);
    }
    double xstep = std::fabs(tp->getXStep()), ystep = std::fabs(tp->getYStep());
    if (cxMin <= cxMax && cyMin <= cyMax && xstep > 0 && ystep > 0 && std::isfinite(xstep) && std::isfinite(ystep)) {
        double xs[4] = {cxMin, cxMin, cxMax, cxMax}, ys[4] = {cyMin, cyMax, cyMin, cyMax};
        double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
        for (int i = 0; i < 4; ++i) {
            double tx = xs[i] * imb[0] + ys[i] * imb[2] + imb[4];
            double ty = xs[i] * imb[1] + ys[i] * imb[3] + imb[5];
            if (i == 0 || tx < xMin) xMin = tx;
            if (i == 0 || tx > xMax) xMax = tx;
            if (i == 0 || ty < yMin) yMin = ty;
            if (i == 0 || ty > yMax) yMax = ty;
        }
        const double* bbox = tp->getBBox();
        int xi0 = saturatingDoubleToInt(std::ceil((xMin - bbox[2]) / xstep));
        int xi1 = saturatingDoubleToInt(std::floor((xMax - bbox[0]) / xstep) + 1);
        int yi0 = saturatingDoubleToInt(std::ceil((yMin - bbox[3]) / ystep));
        int yi1 = saturatingDoubleToInt(std::floor((yMax - bbox[1]) / ystep) + 1);
        int64_t tiles = (xi1 > xi0 && yi1 > yi0) ? ((int64_t)xi1 - xi0) * ((int64_t)yi1 - yi0) : 0;
        // Runs of the content (tiles, or copies of a drawn cell) beyond the clip's device pixels would paint
        // pieces smaller than a pixel each; a small clip still gets maxTiles.
        const int64_t runLimit = (int64_t)std::min(1e15, std::max((double)maxTiles, (cxMax - cxMin) * (cyMax - cyMin)));
        Dictionary* res = tp->getResources().isDictionary() ? tp->getResources().getDictionary() : nullptr;
        if (out->paintsTilingPatterns()) {
            out->fillTilingPattern(state, &tp->getContentStream(), tp->getPaintType(), res, m, bbox, xi0, yi0, xi1,
                                   yi1, xstep, ystep);
        } else if (tiles > 0 && tp->getContentStream().isStream()) {
            int identity;
            PdfObject content;
            tp->getContentStream().duplicate(&content);
            if (enterNested(content.getStream(), &identity)) {
                // Few tiles are drawn one by one, exactly where they fall; many are drawn once and repeated.
                const bool repeated = tiles >= minRepeatedTiles &&
                                      drawRepeatedCells(&content, res, m, m1, bbox, xi0, yi0, xi1, yi1, xstep, ystep,
                                                        runLimit);
                if (!repeated && tiles > runLimit) {
                    reportError(currentPosition(), "Tiling pattern needs too many tiles");
                } else if (!repeated) {
                    for (int yi = yi0; yi < yi1 && !aborted; ++yi) {
                        for (int xi = xi0; xi < xi1 && !aborted; ++xi) {
                            double t[6] = {m[0], m[1], m[2], m[3], xi * xstep * m[0] + yi * ystep * m[2] + m[4],
                                           xi * xstep * m[1] + yi * ystep * m[3] + m[5]};
                            drawFormGroup(&content, res, t, bbox, false, false, nullptr, false, false, false,
                                          nullptr, nullptr);
                        }
                    }
                }
                leaveNested(identity);
            }
            content.release();
        }
    }

    restoreState();
    state->setPath(std::move(savedPath));
}

bool ContentInterpreter::drawRepeatedCells(PdfObject* content, Dictionary* res, const double* m, const double* m1,
                                           const double* bbox, int xi0, int yi0, int xi1, int yi1, double xstep,
                                           double ystep, int64_t maxCopies) {
    if (!out->repeatsTilingCells()) return false;
    // Device steps between neighbouring tiles: (ux, uy) along a row of the pattern, (vx, vy) along a column.
    const double ux = xstep * m1[0], uy = xstep * m1[1], vx = ystep * m1[2], vy = ystep * m1[3];
    const int cols = xi1 - xi0, rows = yi1 - yi0;
    // A cell of many tiles lines its copies up best, but costs its tiles' runs on every fill: at most a
    // sixteenth of the tiles the fill needs (and 64 x 64).
    const int64_t tiles = (int64_t)cols * rows;
    const int limit = (int)std::sqrt((double)std::clamp<int64_t>(tiles / 16, 64, (int64_t)maxCellTiles * maxCellTiles));
    const int kx = cellTiles(ux, uy, cols, limit), ky = cellTiles(vx, vy, rows, limit);
    const int64_t copiesX = (cols + kx - 1) / kx, copiesY = (rows + ky - 1) / ky;
    if (copiesX * copiesY > maxCopies) return false;

    // The device box of the cell's tiles.
    const double px0 = bbox[0] + xi0 * xstep, py0 = bbox[1] + yi0 * ystep;
    const double px1 = bbox[2] + (xi0 + kx - 1) * xstep, py1 = bbox[3] + (yi0 + ky - 1) * ystep;
    double box[4] = {0, 0, 0, 0};
    const double xs[4] = {px0, px1, px0, px1}, ys[4] = {py0, py0, py1, py1};
    for (int i = 0; i < 4; ++i) {
        const double dx = xs[i] * m1[0] + ys[i] * m1[2] + m1[4], dy = xs[i] * m1[1] + ys[i] * m1[3] + m1[5];
        if (i == 0 || dx < box[0]) box[0] = dx;
        if (i == 0 || dy < box[1]) box[1] = dy;
        if (i == 0 || dx > box[2]) box[2] = dx;
        if (i == 0 || dy > box[3]) box[3] = dy;
    }
    saveState();
    if (!out->beginTilingCell(state, box)) {
        restoreState();
        return false;
    }
    for (int yi = yi0; yi < yi0 + ky && !aborted; ++yi) {
        for (int xi = xi0; xi < xi0 + kx && !aborted; ++xi) {
            double t[6] = {m[0], m[1], m[2], m[3], xi * xstep * m[0] + yi * ystep * m[2] + m[4],
                           xi * xstep * m[1] + yi * ystep * m[3] + m[5]};
            drawFormGroup(content, res, t, bbox, false, false, nullptr, false, false, false, nullptr, nullptr);
        }
    }
    const double steps[4] = {kx * ux, kx * uy, ky * vx, ky * vy};
    out->endTilingCell(state, (int32_t)copiesX, (int32_t)copiesY, steps);
    restoreState();
    return true;
}

void ContentInterpreter::paintShadingPattern(const ShadingPattern* pattern, bool stroke, bool evenOdd) {
    // The pattern stays alive in the saved state below the one the painting works on.
    const ShadingPattern* sp = pattern;
    const Shading* shading = sp->getShading();
    if (!shading) return;

    double ictm[6], m1[6], m[6];
    if (!invertMatrix(state->getCTM(), ictm)) return;
    multiplyMatrix(sp->getMatrix(), baseMatrix, m1);
    multiplyMatrix(m1, ictm, m);

    std::unique_ptr<Path> savedPath = state->getPath()->copy();
    saveState();

    if (shading->getHasBBox()) {
        double xMin, yMin, xMax, yMax;
        shading->getBBox(&xMin, &yMin, &xMax, &yMax);
        state->clearPath();
        state->moveTo(xMin, yMin);
        state->lineTo(xMax, yMin);
        state->lineTo(xMax, yMax);
        state->lineTo(xMin, yMax);
        state->closePath();
        state->clipToPath();
        out->clipPath(state);
        state->setPath(savedPath->copy());
    }

    if (stroke) {
        state->clipToStrokePath();
        out->clipToStroke(state);
    } else {
        state->clipToPath();
        if (evenOdd)
            out->clipPathEvenOdd(state);
        else
            out->clipPath(state);
    }

    state->setFillColorSpace(shading->getColorSpace()->copy());
    out->updateFillColorSpace(state);

    if (shading->getHasBackground()) {
        state->setFillColor(&shading->getBackground());
        out->updateFillColor(state);
        out->fillPath(state);
    }
    state->clearPath();

    state->concatCTM(m[0], m[1], m[2], m[3], m[4], m[5]);
    out->updateTransform(state, m[0], m[1], m[2], m[3], m[4], m[5]);

    bool antialias = out->isVectorAntialias();
    if (antialias) out->setVectorAntialias(false);
    fillShading(shading);
    if (antialias) out->setVectorAntialias(true);

    restoreState();
    state->setPath(std::move(savedPath));
}

void ContentInterpreter::opShFill(PdfObject* args, int) {
    if (contentHidden()) return;
    std::shared_ptr<const Shading> shading = resources->lookupShading(args[0].getName());
    if (!shading) return;
    std::unique_ptr<Path> savedPath = state->getPath()->copy();
    saveState();

    if (shading->getHasBBox()) {
        double xMin, yMin, xMax, yMax;
        shading->getBBox(&xMin, &yMin, &xMax, &yMax);
        state->clearPath();
        state->moveTo(xMin, yMin);
        state->lineTo(xMax, yMin);
        state->lineTo(xMax, yMax);
        state->lineTo(xMin, yMax);
        state->closePath();
        state->clipToPath();
        out->clipPath(state);
        state->clearPath();
    }

    state->setFillColorSpace(shading->getColorSpace()->copy());
    out->updateFillColorSpace(state);

    bool antialias = out->isVectorAntialias();
    if (antialias) out->setVectorAntialias(false);
    fillShading(shading.get());
    if (antialias) out->setVectorAntialias(true);

    restoreState();
    state->setPath(std::move(savedPath));
}

void ContentInterpreter::fillShading(const Shading* shading) {
    switch (shading->getType()) {
    case 1: shadeFunction(static_cast<const FunctionShading*>(shading)); break;
    case 2: shadeAxial(static_cast<const AxialShading*>(shading)); break;
    case 3: shadeRadial(static_cast<const RadialShading*>(shading)); break;
    case 4:
    case 5: shadeTriangleMesh(static_cast<const TriangleMeshShading*>(shading)); break;
    case 6:
    case 7: shadePatchMesh(static_cast<const PatchMeshShading*>(shading)); break;
    default: break;
    }
}
