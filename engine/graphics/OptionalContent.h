#pragma once

#include "engine/core/PdfObject.h"

#include <cstdint>
#include <unordered_set>

class CrossReferenceTable;

// The default configuration of a document's optional content (the catalog's OCProperties /D): which
// groups are off, and so whether content that names a group or a membership dictionary is drawn.
class OptionalContent {
public:
    explicit OptionalContent(CrossReferenceTable* xref);

    // entry: an OC value as stored, a reference to a group or membership dictionary, or a direct
    // membership dictionary. Anything unusable is visible, as if the entry were absent.
    bool isVisible(const PdfObject& entry) const;

    // Visibility expressions nest arrays; real files use a level or two.
    static constexpr int maxExpressionDepth = 8;

private:
    static uint64_t key(int32_t num, int32_t gen) { return (uint64_t(uint32_t(num)) << 32) | uint32_t(gen); }
    // A group is known by its reference; a direct group dictionary, or something else, counts as on.
    bool groupOn(const PdfObject& ref) const;
    bool membershipVisible(Dictionary* dict) const;
    // -1 when the expression cannot be evaluated.
    int evaluate(const PdfObject& expression, int depth) const;
    void readGroups(Dictionary* config, const char* key, std::unordered_set<uint64_t>* into);

    CrossReferenceTable* xref;
    bool baseOff = false;
    std::unordered_set<uint64_t> onGroups;
    std::unordered_set<uint64_t> offGroups;
};
