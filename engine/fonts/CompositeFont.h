#pragma once

#include <cstdint>
#include <vector>

#include "engine/fonts/Font.h"

class CMap;

// A Type0 font with one descendant CIDFont: codes become CIDs through a CMap; widths from W/DW
// (horizontal) or W2/DW2 (vertical).
class CompositeFont : public Font {
public:
    // Takes over baseName.
    CompositeFont(CrossReferenceTable* xref, const char* tag, int32_t objectNumber, int32_t generation,
                  ByteString* baseName, Dictionary* fontDict);
    ~CompositeFont() override;

    bool isCIDFont() const override { return true; }
    int32_t writingMode() const override;
    int32_t nextChar(const unsigned char* bytes, int32_t remaining, uint32_t* code, uint32_t* unicode,
                     int32_t maxUnicode, int32_t* unicodeCount, double* dx, double* dy, double* originX,
                     double* originY) override;

    // A new reference for the caller, or null.
    ToUnicodeMap* getToUnicode() const;
    // The CMap's collection, or null without a CMap.
    const ByteString* getCollection() const;
    const uint16_t* getCIDToGID() const { return cidToGid.empty() ? nullptr : cidToGid.data(); }
    int32_t getCIDToGIDLength() const { return int32_t(cidToGid.size()); }

    struct WidthRange {
        uint32_t first, last;
        double width;
    };
    struct VerticalRange {
        uint32_t first, last;
        double height, originX, originY;
    };
    const std::vector<WidthRange>& getWidthRanges() const { return widthRanges; }
    const std::vector<VerticalRange>& getVerticalRanges() const { return verticalRanges; }
    double getDefaultWidth() const { return defaultWidth; }

private:
    void readWidths(Dictionary* descendant);
    void readVerticalMetrics(Dictionary* descendant);

    CMap* cmap = nullptr;
    ToUnicodeMap* toUnicode = nullptr;
    double defaultWidth = 1.0;
    double defaultVerticalAdvance = -1.0;
    double defaultVerticalOriginY = 0.88;
    std::vector<WidthRange> widthRanges;
    std::vector<VerticalRange> verticalRanges;
    std::vector<uint16_t> cidToGid;
};
