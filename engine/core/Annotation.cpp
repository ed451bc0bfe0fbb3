/*
 * Turns a page's Annots array into objects that can draw themselves, and walks a form's field tree
 * to regenerate the appearances of its widgets. The list resolves each entry and keeps those with
 * a usable rectangle. An annotation reads its dictionary once, in its constructor, and drawing
 * then works from the stored values. The tree walk finds widgets by object reference, which is why
 * that reference is recorded before an entry is resolved. PdfObject values are released by hand,
 * so each early exit has to release what it holds.
 */
#include "engine/core/Annotation.h"

#include <algorithm>
#include <utility>

#include "engine/core/Catalog.h"
#include "engine/core/Dictionary.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/PdfArray.h"
#include "engine/graphics/ContentInterpreter.h"

namespace {

// The appearance state drawn when the one AS names is missing.
const char* const fallbackState = "Off";

double numberOr(const PdfObject& obj, double otherwise) {
    return obj.isNum() ? obj.getNum() : otherwise;
}

} // namespace

// Looks in dict first and then climbs one Parent at a time, releasing destination before it is
// filled again. The visited list stops loops made of references, and the depth limit stops
// whatever the list cannot recognise, such as parents held directly.
PdfObject* lookupInheritable(Dictionary* dict, const char* key, PdfObject* destination) {
    dict->lookup(key, destination);
    if (!destination->isNull()) return destination;
    destination->release();

    std::vector<int32_t> visited;
    PdfObject current;
    current.initSharedDictionary(dict);
    for (int depth = 0; depth < maxInheritDepth; ++depth) {
        PdfObject parentRef;
        // Fetched unresolved because the object number, needed for the loop check, is only
        // available from the reference.
        current.getDictionary()->lookupNoFetch("Parent", &parentRef);
        if (parentRef.isRef()) {
            if (std::find(visited.begin(), visited.end(), parentRef.getRefNum()) != visited.end()) {
                reportError(-1, "Loop in the Parent chain of a form field");
                parentRef.release();
                break;
            }
            visited.push_back(parentRef.getRefNum());
        }
        PdfObject parent;
        parentRef.resolve(current.getDictionary()->getTable(), &parent);
        parentRef.release();
        current.release();
        if (!parent.isDictionary()) {
            parent.release();
            // The release after the loop also runs on this path, so current is given a value again
            // after being released.
            current.initNull();
            break;
        }
        // From here on only current is released, either on the next step up or on return; parent
        // is not.
        current = parent;
        current.getDictionary()->lookup(key, destination);
        if (!destination->isNull()) {
            current.release();
            return destination;
        }
        destination->release();
    }
    current.release();
    return destination->initNull();
}

Annotation::Annotation(CrossReferenceTable* table, Dictionary* acroForm, Dictionary* dict, int32_t number,
                       int32_t generation)
    : xref(table), num(number), gen(generation) {
    (void)acroForm;
    PdfObject obj;
    if (dict->lookup("Subtype", &obj)->isName()) subtype = std::make_unique<ByteString>(obj.getName());
    obj.release();

    // A rectangle needs exactly four elements; one that is not a number counts as 0.
    if (dict->lookup("Rect", &obj)->isArray() && obj.getArray()->length() == 4) {
        double* coordinates[4] = {&x1, &y1, &x2, &y2};
        for (int32_t i = 0; i < 4; ++i) {
            PdfObject element;
            *coordinates[i] = numberOr(*obj.getArray()->get(i, &element), 0);
            element.release();
        }
        // The two corners may come in either order. [200 50 100 80] is stored as x1 = 100, x2 =
        // 200, y1 = 50, y2 = 80, so the min and max getters hold.
        if (x1 > x2) std::swap(x1, x2);
        if (y1 > y2) std::swap(y1, y2);
    } else {
        reportError(-1, "Bad bounding box for annotation");
        // Construction carries on, but AnnotationList drops an annotation whose ok is false.
        ok = false;
    }
    obj.release();

    if (dict->lookup("F", &obj)->isInt()) flags = obj.getInt();
    dict->lookupNoFetch("OC", &optionalContent);
    obj.release();

    readBorderStyle(dict);
    readAppearance(dict);
}

Annotation::~Annotation() {
    appearance.release();
    optionalContent.release();
}

void Annotation::readDash(PdfArray* dash) {
    for (int32_t i = 0; i < dash->length(); ++i) {
        PdfObject element;
        border.dash.push_back(numberOr(*dash->get(i, &element), 1));
        element.release();
    }
}

// A BS dictionary takes precedence: the older Border array is read only when BS is not a
// dictionary. Whatever neither gives keeps its default: solid, width 1, blue.
void Annotation::readBorderStyle(Dictionary* dict) {
    PdfObject bs, obj;
    if (dict->lookup("BS", &bs)->isDictionary()) {
        Dictionary* style = bs.getDictionary();
        if (style->lookup("S", &obj)->isName()) {
            const char* name = obj.getName();
            if (!std::strcmp(name, "D"))
                border.style = AnnotationBorderStyle::dashed;
            else if (!std::strcmp(name, "B"))
                border.style = AnnotationBorderStyle::beveled;
            else if (!std::strcmp(name, "I"))
                border.style = AnnotationBorderStyle::inset;
            else if (!std::strcmp(name, "U"))
                border.style = AnnotationBorderStyle::underline;
        }
        obj.release();
        if (style->lookup("W", &obj)->isNum()) border.width = obj.getNum();
        obj.release();
        // The dash array is read whatever S says, so border.dash can be filled while the style is
        // not dashed.
        if (style->lookup("D", &obj)->isArray()) readDash(obj.getArray());
        obj.release();
    } else {
        PdfObject array;
        // Entry 2 is the width and an optional entry 3 the dash array. [0 0 2 [3 1]] gives width
        // 2, style dashed and dashes 3 and 1.
        if (dict->lookup("Border", &array)->isArray() && array.getArray()->length() > 2) {
            PdfArray* entries = array.getArray();
            if (entries->get(2, &obj)->isNum()) border.width = obj.getNum();
            obj.release();
            if (entries->length() > 3) {
                if (entries->get(3, &obj)->isArray()) {
                    readDash(obj.getArray());
                    border.style = AnnotationBorderStyle::dashed;
                } else {
                    // A fourth entry that is not an array sets the width to 0, overriding entry 2.
                    border.width = 0;
                }
                obj.release();
            }
        }
        array.release();
    }
    bs.release();

    // Only a three-component colour is taken; other lengths leave the default, and a component
    // that is not a number keeps its own default.
    if (dict->lookup("C", &obj)->isArray() && obj.getArray()->length() == 3) {
        double* components[3] = {&border.r, &border.g, &border.b};
        for (int32_t i = 0; i < 3; ++i) {
            PdfObject element;
            if (obj.getArray()->get(i, &element)->isNum()) *components[i] = element.getNum();
            element.release();
        }
    }
    obj.release();
}

void Annotation::readAppearance(Dictionary* dict) {
    PdfObject ap, as, normal, ref;
    if (dict->lookup("AP", &ap)->isDictionary()) {
        dict->lookup("AS", &as);
        ap.getDictionary()->lookup("N", &normal);
        // With AS /Yes and N holding Yes and Off, the Yes entry is taken; with AS /On, which N
        // lacks, the Off entry is.
        if (as.isName() && normal.isDictionary()) {
            Dictionary* states = normal.getDictionary();
            states->lookupNoFetch(as.getName(), &ref);
            if (ref.isNull()) {
                ref.release();
                states->lookupNoFetch(fallbackState, &ref);
            }
        } else {
            // A single appearance stream is drawn whatever the state says: states select among the
            // entries of a dictionary only.
            ap.getDictionary()->lookupNoFetch("N", &ref);
        }
        // A PDF stream is always an indirect object, so an entry that is not a reference cannot be
        // one and appearance stays unset.
        if (ref.isRef()) ref.resolve(xref, &appearance);
        ref.release();
        normal.release();
        as.release();
    }
    ap.release();
}

void Annotation::draw(ContentInterpreter* interpreter, bool printing) {
    if (flags & flagHidden) return;
    // Printing needs the print bit, while the screen needs the no-view bit clear. Flags 4 draw in
    // both cases, 0 on screen only, and 0x24 in print only.
    if (printing ? !(flags & flagPrint) : (flags & flagNoView) != 0) return;
    // An annotation in an optional content group that is off is not drawn.
    if (!interpreter->isOptionalContentVisible(optionalContent)) return;
    PdfObject stream;
    // Without an appearance a null object is passed on, so the interpreter is still called and a
    // link still hands over its border.
    if (appearance.isNone())
        stream.initNull();
    else
        appearance.resolve(xref, &stream);
    AnnotationBorder link;
    const bool isLink = subtype && subtype->compareCString("Link") == 0;
    if (isLink) {
        link.width = border.width;
        link.style = border.style;
        // Borrowed from this annotation's vector, not copied, so the pointer holds only while
        // border.dash is unchanged.
        link.dash = border.dash.empty() ? nullptr : border.dash.data();
        link.dashLength = int(border.dash.size());
        link.r = border.r;
        link.g = border.g;
        link.b = border.b;
    }
    interpreter->drawAnnotation(&stream, isLink ? &link : nullptr, x1, y1, x2, y2);
    stream.release();
}

AnnotationList::AnnotationList(CrossReferenceTable* table, Catalog* catalog, PdfObject* annots)
    : xref(table) {
    PdfObject array;
    annots->resolve(xref, &array);
    if (array.isArray()) {
        Dictionary* acroForm = nullptr;
        if (catalog && catalog->acroForm()->isDictionary()) acroForm = catalog->acroForm()->getDictionary();
        for (int32_t i = 0; i < array.getArray()->length(); ++i) {
            PdfObject ref, dict;
            // The reference is read before resolving because findByReference matches on it; direct
            // dictionaries get -1 -1.
            array.getArray()->getUnresolved(i, &ref);
            const int32_t num = ref.isRef() ? ref.getRefNum() : -1;
            const int32_t gen = ref.isRef() ? ref.getRefGen() : -1;
            ref.resolve(xref, &dict);
            ref.release();
            if (dict.isDictionary()) {
                auto annotation =
                    std::make_unique<Annotation>(xref, acroForm, dict.getDictionary(), num, gen);
                // Rejected entries leave no gap, so an index into annotations can be lower than
                // the entry's index in Annots.
                if (annotation->isOk()) annotations.push_back(std::move(annotation));
            }
            dict.release();
        }
    }
    array.release();
}

AnnotationList::~AnnotationList() = default;

Annotation* AnnotationList::findByReference(int32_t num, int32_t gen) const {
    for (const auto& annotation : annotations)
        if (annotation->refNum() == num && annotation->refGen() == gen) return annotation.get();
    return nullptr;
}

void AnnotationList::generateFieldAppearances(Dictionary* acroForm) {
    PdfObject fields;
    if (acroForm->lookup("Fields", &fields)->isArray()) {
        // One set serves all root fields, so a field reachable from two roots is still handled
        // once.
        std::unordered_set<int32_t> visited;
        for (int32_t i = 0; i < fields.getArray()->length(); ++i) {
            PdfObject ref, field;
            fields.getArray()->getUnresolved(i, &ref);
            const int32_t num = ref.isRef() ? ref.getRefNum() : -1;
            const int32_t gen = ref.isRef() ? ref.getRefGen() : -1;
            ref.resolve(xref, &field);
            ref.release();
            if (field.isDictionary())
                walkField(field.getDictionary(), nullptr, num, gen, acroForm, visited, 0);
            field.release();
        }
    }
    fields.release();
}

// Recurses through Kids and generates an appearance at each leaf that matches an annotation of
// this page. Leaves on other pages find no match and are passed over. parent is the field the walk
// came from, null for a root.
void AnnotationList::walkField(Dictionary* field, Dictionary* parent, int32_t num, int32_t gen,
                               Dictionary* acroForm, std::unordered_set<int32_t>& visited, int depth) {
    // A field reached twice (a Kids entry that points back up the tree, or a field listed twice) is walked
    // once.
    if (num >= 0) {
        if (!visited.insert(num).second) return;
    }
    if (depth > maxFieldDepth) {
        reportError(-1, "Form field tree is too deep");
        return;
    }
    PdfObject kids;
    // A field with a Kids array, even an empty one, is treated as an inner node and is not looked
    // up as a widget.
    if (field->lookup("Kids", &kids)->isArray()) {
        for (int32_t i = 0; i < kids.getArray()->length(); ++i) {
            PdfObject ref, kid;
            kids.getArray()->getUnresolved(i, &ref);
            const int32_t kidNum = ref.isRef() ? ref.getRefNum() : -1;
            const int32_t kidGen = ref.isRef() ? ref.getRefGen() : -1;
            ref.resolve(xref, &kid);
            ref.release();
            if (kid.isDictionary())
                walkField(kid.getDictionary(), field, kidNum, kidGen, acroForm, visited, depth + 1);
            kid.release();
        }
    } else if (Annotation* widget = findByReference(num, gen)) {
        PdfObject hasParent;
        field->lookupNoFetch("Parent", &hasParent);
        // A kid without a Parent entry has no link up to its field's data, so the field it was
        // reached through is passed instead. One with a Parent, or a root, is passed as its own
        // field.
        Dictionary* fieldDict = parent && hasParent.isNull() ? parent : field;
        hasParent.release();
        widget->generateFieldAppearance(fieldDict, field, acroForm);
    }
    kids.release();
}
