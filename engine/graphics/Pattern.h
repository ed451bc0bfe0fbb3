#pragma once

#include "engine/core/PdfObject.h"
#include "engine/graphics/Shading.h"

#include <memory>

// A parsed entry of a resource dictionary's Pattern sub-dictionary.
class Pattern {
public:
    explicit Pattern(int type) : type(type) {}
    virtual ~Pattern() = default;
    virtual std::unique_ptr<Pattern> copy() const = 0;

    // A tiling pattern (a stream) or a shading pattern (a dictionary); null otherwise.
    static std::unique_ptr<Pattern> parse(const PdfObject& obj);

    // 1 tiling, 2 shading.
    int getType() const { return type; }

private:
    int32_t type;
};

// A content stream repeated on a lattice.
class TilingPattern : public Pattern {
public:
    // The objects are duplicated (streams and dictionaries shared by reference count).
    TilingPattern(int paintType, int tilingType, const double* bbox, double xStep, double yStep,
                  const PdfObject& resources, const double* matrix, const PdfObject& contentStream);
    ~TilingPattern() override;
    TilingPattern(const TilingPattern&) = delete;
    TilingPattern& operator=(const TilingPattern&) = delete;
    std::unique_ptr<Pattern> copy() const override;

    static std::unique_ptr<Pattern> parse(const PdfObject& obj);

    // 1 coloured, 2 uncoloured.
    int getPaintType() const { return paintType; }
    int getTilingType() const { return tilingType; }
    const double* getBBox() const { return bbox; }
    double getXStep() const { return xStep; }
    double getYStep() const { return yStep; }
    // The resource dictionary or a null object.
    const PdfObject& getResources() const { return resources; }
    const double* getMatrix() const { return matrix; }
    const PdfObject& getContentStream() const { return contentStream; }

private:
    int32_t paintType;
    int32_t tilingType;
    double bbox[4];
    double xStep, yStep;
    PdfObject resources;
    double matrix[6];
    PdfObject contentStream;
};

// A shading with a matrix of its own.
class ShadingPattern : public Pattern {
public:
    ShadingPattern(std::unique_ptr<Shading> shading, const double* matrix);
    std::unique_ptr<Pattern> copy() const override;

    static std::unique_ptr<Pattern> parse(const PdfObject& obj);

    const Shading* getShading() const { return shading.get(); }
    const double* getMatrix() const { return matrix; }

private:
    std::unique_ptr<Shading> shading;
    double matrix[6];
};
