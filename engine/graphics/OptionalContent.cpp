/*
 * Decides whether content tied to optional content groups is shown, using the default
 * configuration in the document catalog. The constructor reads the base state and the ON and OFF
 * lists into sets keyed by reference number and generation, and later queries test against those
 * sets. A visibility query either looks up one group directly or combines several through a
 * membership dictionary, whose expression is tried before its group list and policy. Group
 * identity lives in the reference, so references are passed along unresolved and resolved
 * separately to inspect their type.
 */
#include "engine/graphics/OptionalContent.h"

#include "engine/core/CrossReferenceTable.h"
#include "engine/core/Dictionary.h"
#include "engine/core/PdfArray.h"

OptionalContent::OptionalContent(CrossReferenceTable* xrefA) : xref(xrefA) {
    PdfObject catalog, properties, config;
    xref->loadCatalog(&catalog);
    if (catalog.isDictionary() && catalog.getDictionary()->lookup("OCProperties", &properties)->isDictionary() &&
        properties.getDictionary()->lookup("D", &config)->isDictionary()) {
        Dictionary* d = config.getDictionary();
        PdfObject base;
        // Any value but OFF, such as ON or Unchanged, leaves baseOff false.
        baseOff = d->lookup("BaseState", &base)->isName("OFF");
        base.release();
        readGroups(d, "ON", &onGroups);
        readGroups(d, "OFF", &offGroups);
    }
    config.release();
    properties.release();
    catalog.release();
}

void OptionalContent::readGroups(Dictionary* config, const char* name, std::unordered_set<uint64_t>* into) {
    PdfObject array;
    if (config->lookup(name, &array)->isArray()) {
        for (int32_t i = 0; i < array.getArray()->length(); ++i) {
            PdfObject ref;
            // Resolving the element would yield the group's dictionary and lose the number and
            // generation that form the key. Elements that are not references are skipped.
            if (array.getArray()->getUnresolved(i, &ref)->isRef()) into->insert(key(ref.getRefNum(), ref.getRefGen()));
            ref.release();
        }
    }
    array.release();
}

bool OptionalContent::groupOn(const PdfObject& ref) const {
    // A direct object has no number to look up, so it counts as on.
    if (!ref.isRef()) return true;
    const uint64_t k = key(ref.getRefNum(), ref.getRefGen());
    // With BaseState ON only the OFF list matters, with OFF only the ON list; for Unchanged both are
    // read and OFF wins.
    if (baseOff) return onGroups.count(k) != 0 && offGroups.count(k) == 0;
    return offGroups.count(k) == 0;
}

bool OptionalContent::isVisible(const PdfObject& entry) const {
    PdfObject target;
    entry.resolve(xref, &target);
    bool visible = true;
    if (target.isDictionary()) {
        Dictionary* dict = target.getDictionary();
        PdfObject type;
        dict->lookup("Type", &type);
        // The membership test comes first because a membership dictionary is usually reached by
        // reference too, and the next branch would treat it as a plain group. That branch accepts
        // any other referenced dictionary, even without a Type.
        if (type.isName("OCMD"))
            visible = membershipVisible(dict);
        else if (type.isName("OCG") || entry.isRef())
            visible = groupOn(entry);
        type.release();
    }
    target.release();
    return visible;
}

bool OptionalContent::membershipVisible(Dictionary* dict) const {
    // A visibility expression, where it can be evaluated, takes the place of OCGs and P.
    PdfObject expression;
    // -1 means no usable expression, which sends control on to OCGs and P; 0 and 1 are final
    // answers.
    int result = -1;
    if (dict->lookup("VE", &expression)->isArray()) result = evaluate(expression, 0);
    expression.release();
    if (result >= 0) return result != 0;

    PdfObject groups, policy;
    // Fetched unresolved because OCGs may be a reference to a single group, and count needs that
    // reference to find its state.
    dict->lookupNoFetch("OCGs", &groups);
    dict->lookup("P", &policy);
    int on = 0, off = 0;
    auto count = [&](const PdfObject& ref) {
        PdfObject group;
        ref.resolve(xref, &group);
        // Entries that are not groups are ignored.
        if (group.isDictionary()) ++(groupOn(ref) ? on : off);
        group.release();
    };
    if (groups.isRef()) {
        PdfObject resolved;
        groups.resolve(xref, &resolved);
        if (resolved.isArray()) {
            for (int32_t i = 0; i < resolved.getArray()->length(); ++i) {
                PdfObject ref;
                count(*resolved.getArray()->getUnresolved(i, &ref));
                ref.release();
            }
        } else {
            count(groups);
        }
        resolved.release();
    } else if (groups.isArray()) {
        for (int32_t i = 0; i < groups.getArray()->length(); ++i) {
            PdfObject ref;
            count(*groups.getArray()->getUnresolved(i, &ref));
            ref.release();
        }
    }
    bool visible = true;
    // A dictionary that names no group has no effect.
    if (on + off > 0) {
        // With two groups on and one off, AllOn gives false, AnyOff true, AllOff false, and the
        // fallback, which also covers a missing P, true.
        if (policy.isName("AllOn"))
            visible = off == 0;
        else if (policy.isName("AnyOff"))
            visible = off > 0;
        else if (policy.isName("AllOff"))
            visible = on == 0;
        else
            visible = on > 0;
    }
    policy.release();
    groups.release();
    return visible;
}

// Returns 1 for visible, 0 for hidden and -1 if the expression cannot be evaluated. The depth
// limit applies to arrays and ends the recursion when an expression refers back to itself; a
// nested array reached by reference uses two levels.
int OptionalContent::evaluate(const PdfObject& expression, int depth) const {
    if (expression.isRef()) {
        PdfObject target;
        expression.resolve(xref, &target);
        int result = -1;
        if (target.isArray())
            result = evaluate(target, depth + 1);
        else if (target.isDictionary())
            result = groupOn(expression) ? 1 : 0;
        target.release();
        return result;
    }
    if (!expression.isArray() || depth >= maxExpressionDepth) return -1;
    PdfArray* array = expression.getArray();
    PdfObject op;
    array->get(0, &op);
    const bool isAnd = op.isName("And"), isOr = op.isName("Or"), isNot = op.isName("Not");
    op.release();
    if (!isAnd && !isOr && !isNot) return -1;
    if (array->length() < 2 || (isNot && array->length() != 2)) return -1;
    // Starts from the neutral value of the operator: 1 for And, 0 for Or.
    int result = isAnd ? 1 : 0;
    for (int32_t i = 1; i < array->length(); ++i) {
        PdfObject operand;
        array->getUnresolved(i, &operand);
        const int value = evaluate(operand, depth + 1);
        operand.release();
        // One unusable operand voids the whole expression, so the loop does not stop early once
        // the result is settled: Or with a visible group followed by a number gives -1, not 1.
        if (value < 0) return -1;
        if (isNot) return value ? 0 : 1;
        result = isAnd ? (result && value) : (result || value);
    }
    return result;
}
