#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Turns the page-range text of -e ("1,3-5,8-") into the ordered page numbers of one document.
class PageRangeParser {
public:
    // 1 when the whole text was accepted; 0 with errorText() set otherwise, and then no page is selected.
    // With keepDuplicates zero every later repetition of a page number is removed.
    int parse(const char* text, int pageCount, int keepDuplicates);

    int pageCountSelected() const { return count_; }

    // The next selected page, 0 when none is left.
    int nextPage();

    const std::string& errorText() const { return errorText_; }

private:
    enum ItemKind { KindUnclassified = 0, KindSinglePage = 1, KindFromFirst = 2, KindToLast = 3, KindClosed = 4 };

    struct RangeItem {
        std::string text;
        int kind = KindUnclassified;
        int32_t first = 0;
        int32_t last = 0;
    };

    bool classify(RangeItem& item, int pageCount) const;
    void setSyntaxError(const std::string& near);

    std::vector<RangeItem> rangeItems_;
    std::vector<int32_t> items_;  // -1 marks a removed duplicate
    int count_ = 0;
    int cursor_ = -1;
    std::string errorText_;
};
