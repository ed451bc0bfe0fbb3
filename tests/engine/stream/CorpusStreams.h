#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/CrossReferenceTable.h"
#include "engine/core/Dictionary.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/PdfArray.h"
#include "engine/core/PdfDocument.h"
#include "engine/stream/Stream.h"
#include "CorpusFolder.h"

// The objects of the corpus files, for the tests that decode every image of one filter.
namespace corpustest {

inline std::filesystem::path corpusRoot() { return qmtest::corpusFolder(); }

// Whether object is a stream whose Filter, a name or an array of names, holds filterName.
inline bool streamUsesFilter(const PdfObject& object, const char* filterName) {
    if (!object.isStream() || !object.getStream()->dictionary()) return false;
    PdfObject filter;
    object.getStream()->dictionary()->lookup("Filter", &filter);
    bool found = filter.isName(filterName);
    for (int32_t i = 0; !found && filter.isArray() && i < filter.getArray()->length(); ++i) {
        PdfObject element;
        filter.getArray()->get(i, &element);
        found = element.isName(filterName);
        element.release();
    }
    filter.release();
    return found;
}

// Calls visit(name, number, object, errors) for every object of every corpus file whose manifest line
// mentions feature, errors collecting what that file reports; a file without a usable cross-reference
// table is passed over. Returns the number of files that mention feature.
template <class Visit>
size_t forEachCorpusObject(const char* feature, Visit visit) {
    std::ifstream manifest(corpusRoot() / "MANIFEST.tsv");
    size_t files = 0;
    for (std::string line; std::getline(manifest, line);) {
        if (line.find(feature) == std::string::npos) continue;
        const std::string name = line.substr(0, line.find('\t'));
        ++files;
        ErrorCapture errors;
        PdfDocument document(new ByteString((corpusRoot() / "files" / name).c_str()), nullptr, nullptr);
        CrossReferenceTable* table = document.xref();
        if (!table || !table->isOk()) continue;
        for (int32_t number = 1; number < table->size(); ++number) {
            PdfObject object;
            table->loadObject(number, table->entry(number).generation, &object);
            visit(name, number, object, errors);
            object.release();
        }
    }
    return files;
}

}  // namespace corpustest
