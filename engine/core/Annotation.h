#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/core/ByteString.h"
#include "engine/core/PdfObject.h"

class Catalog;
class ContentInterpreter;
class CrossReferenceTable;
class Dictionary;
class Font;
class FontResourceTable;
class PdfArray;

struct AnnotationBorderStyle {
    enum Style : int32_t { solid = 0, dashed = 1, beveled = 2, inset = 3, underline = 4 };
    int32_t style = solid;
    double width = 1;
    std::vector<double> dash;
    double r = 0, g = 0, b = 1;
};

// One entry of a page's Annots array: rectangle, flags, border and the normal appearance stream (read from
// the file, or generated for a form field).
class Annotation {
  public:
    static constexpr int32_t flagHidden = 2;
    static constexpr int32_t flagPrint = 4;
    static constexpr int32_t flagNoView = 0x20;

    // reference is -1 -1 for a direct dictionary. acroForm may be null.
    Annotation(CrossReferenceTable* xref, Dictionary* acroForm, Dictionary* dict, int32_t num, int32_t gen);
    ~Annotation();
    Annotation(const Annotation&) = delete;
    Annotation& operator=(const Annotation&) = delete;

    void draw(ContentInterpreter* interpreter, bool printing);
    // Replaces the appearance by one built from the field's type, flags and value (widgets only).
    void generateFieldAppearance(Dictionary* field, Dictionary* widget, Dictionary* acroForm);

    bool isOk() const { return ok; }
    int32_t refNum() const { return num; }
    int32_t refGen() const { return gen; }
    const ByteString* getSubtype() const { return subtype.get(); }
    const PdfObject* getAppearance() const { return &appearance; }
    // The content of a generated appearance, or null.
    const ByteString* getAppearanceText() const { return appearanceText.get(); }
    double xMin() const { return x1; }
    double yMin() const { return y1; }
    double xMax() const { return x2; }
    double yMax() const { return y2; }
    int32_t getFlags() const { return flags; }
    const AnnotationBorderStyle& getBorderStyle() const { return border; }

  private:
    void readBorderStyle(Dictionary* dict);
    // Elements that are not numbers count 1.
    void readDash(PdfArray* dash);
    void readAppearance(Dictionary* dict);

    // Appearance building: every operation appends to appearanceText.
    void setColor(PdfArray* array, bool fill, int adjust);
    void drawText(const ByteString& text, const ByteString* da, FontResourceTable* fonts, bool multiline,
                  int comb, int quadding, bool textField, bool forceSymbolFont);
    void drawListBox(const std::vector<ByteString>& options, const std::vector<bool>& selected, int topIndex,
                     const ByteString* da, FontResourceTable* fonts, int quadding);
    // One line of text from start: end is the cut, width its width, next where the following line starts.
    void layoutLine(const ByteString& text, int32_t start, Font* font, double fontSize, double maxWidth,
                    int32_t* end, double* width, int32_t* next) const;
    // A start point and curves Bezier curves (six numbers each) from it, then the paint operator.
    void appendCurvePath(const double* points, int curves, const char* paint);
    void drawCircle(double cx, double cy, double r, bool fill);
    void drawHalfCircleTopLeft(double cx, double cy, double r);
    void drawHalfCircleBottomRight(double cx, double cy, double r);
    void drawBorder(int32_t fieldFlags, PdfArray* borderColor, const PdfObject& caption, bool radio);
    void append(const char* text);
    void appendNumber(double value);
    void appendString(const ByteString& text);
    void appendWords(const std::vector<ByteString>& words);
    // The default appearance words with the text origin x, y: in their own Tm (word tm) when they have
    // one, else in a Tm after them.
    void appendTextOrigin(std::vector<ByteString>& words, int tm, double x, double y);

    CrossReferenceTable* xref;
    int32_t num, gen;
    std::unique_ptr<ByteString> subtype;
    PdfObject appearance;
    PdfObject optionalContent;  // the OC entry, unresolved (null without one)
    std::unique_ptr<ByteString> appearanceText;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int32_t flags = 0;
    AnnotationBorderStyle border;
    bool ok = true;
};

// The annotations of one page, in Annots order.
class AnnotationList {
  public:
    // annots is the page's Annots entry (resolved or not).
    AnnotationList(CrossReferenceTable* xref, Catalog* catalog, PdfObject* annots);
    ~AnnotationList();
    AnnotationList(const AnnotationList&) = delete;
    AnnotationList& operator=(const AnnotationList&) = delete;

    // Walks the form's field tree and generates the appearance of every widget of this page.
    void generateFieldAppearances(Dictionary* acroForm);
    // The first annotation of that reference, or null.
    Annotation* findByReference(int32_t num, int32_t gen) const;
    int32_t count() const { return int32_t(annotations.size()); }
    Annotation* at(int32_t i) const { return annotations[size_t(i)].get(); }

    // Field trees deeper than this are not walked further: real forms nest a few levels.
    static constexpr int maxFieldDepth = 64;

  private:
    void walkField(Dictionary* field, Dictionary* parent, int32_t num, int32_t gen, Dictionary* acroForm,
                   std::unordered_set<int32_t>& visited, int depth);

    CrossReferenceTable* xref;
    std::vector<std::unique_ptr<Annotation>> annotations;
};

// The value of key in dict or, where it is null there, in the nearest Parent that has it; a null object when
// none has it. Parent chains that loop or run deeper than maxInheritDepth stop.
PdfObject* lookupInheritable(Dictionary* dict, const char* key, PdfObject* destination);
constexpr int maxInheritDepth = 64;
