/*
 * Splits a page-range text at commas, classifies each piece as an interval clamped to the page
 * count, then expands the intervals in text order into one list that is handed out through a
 * cursor. parse resets all state first, so an object can be reused, and nextPage yields nothing
 * until a parse has succeeded. Removed duplicates stay in the list as markers, so the selected
 * count can be smaller than the list.
 */
#include "frontend/PageRangeParser.h"

#include <climits>
#include <unordered_set>

namespace {

// The item record of the range grammar holds 51 characters; a longer item is refused.
constexpr size_t maxItemLength = 51;

// A selection beyond this is no real request and would only exhaust memory.
constexpr int64_t maxSelectedPages = int64_t(1) << 24;

bool allDigits(const std::string& text, size_t begin, size_t end) {
    if (begin >= end) return false;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// Digits only; saturates instead of overflowing, which the clamp to the page count then absorbs.
int64_t readNumber(const std::string& text, size_t begin, size_t end) {
    int64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        value = value * 10 + (text[i] - '0');
        // Checked after every digit, so value is at most INT_MAX before the next multiplication
        // and the 64-bit product cannot overflow.
        if (value > INT_MAX) return INT_MAX;
    }
    return value;
}

std::string trimBlanks(const std::string& text) {
    size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return std::string();
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

}  // namespace

void PageRangeParser::setSyntaxError(const std::string& near) {
    errorText_ = "Analysis syntax error,near by '" + near + "'";
}

bool PageRangeParser::classify(RangeItem& item, int pageCount) const {
    const std::string& t = item.text;
    const size_t n = t.size();
    // Caps at the page count, then lifts 0 to 1: with 5 pages, 99 becomes 5 and 0 becomes 1. So
    // "8-" in a 5-page document selects page 5.
    auto clamp = [pageCount](int64_t page) {
        int64_t clamped = page < pageCount ? page : pageCount;
        return static_cast<int32_t>(clamped == 0 ? 1 : clamped);
    };
    if (n > maxItemLength) return false;
    if (allDigits(t, 0, n)) {
        item.kind = KindSinglePage;
        item.first = item.last = clamp(readNumber(t, 0, n));
        return true;
    }
    if (n > 1 && t[0] == '-' && allDigits(t, 1, n)) {
        item.kind = KindFromFirst;
        item.first = 1;
        item.last = clamp(readNumber(t, 1, n));
        return true;
    }
    if (n > 1 && t[n - 1] == '-' && allDigits(t, 0, n - 1)) {
        item.kind = KindToLast;
        item.first = clamp(readNumber(t, 0, n - 1));
        item.last = pageCount;
        return true;
    }
    size_t hyphen = t.find('-');
    if (hyphen != std::string::npos && hyphen > 0 && hyphen < n - 1 && allDigits(t, 0, hyphen) &&
        allDigits(t, hyphen + 1, n)) {
        item.kind = KindClosed;
        item.first = clamp(readNumber(t, 0, hyphen));
        item.last = clamp(readNumber(t, hyphen + 1, n));
        return true;
    }
    return false;
}

int PageRangeParser::parse(const char* text, int pageCount, int keepDuplicates) {
    rangeItems_.clear();
    items_.clear();
    count_ = 0;
    cursor_ = -1;
    errorText_.clear();
    if (pageCount < 0) pageCount = 0;
    if (!text || !*text) {
        errorText_ = "Invalid custom pages range!";
        return 0;
    }
    const std::string whole(text);
    for (size_t start = 0; start < whole.size();) {
        size_t comma = whole.find(',', start);
        if (comma == std::string::npos) comma = whole.size();
        // Nothing between two commas is skipped, so "1,,3" reads as "1,3". A piece of blanks only
        // is kept as empty text, which classify refuses.
        if (comma > start) {
            RangeItem item;
            item.text = trimBlanks(whole.substr(start, comma - start));
            rangeItems_.push_back(std::move(item));
        }
        start = comma + 1;
    }
    if (rangeItems_.empty()) {
        setSyntaxError(whole);
        return 0;
    }
    int64_t total = 0;
    for (RangeItem& item : rangeItems_) {
        if (!classify(item, pageCount)) {
            setSyntaxError(item.text);
            rangeItems_.clear();
            return 0;
        }
        // A reversed range such as "5-3" is accepted but adds no pages, so a successful parse can
        // select nothing.
        if (item.last >= item.first) total += int64_t(item.last) - item.first + 1;
    }
    // Tested before the list is filled, and on the total with duplicates still counted.
    if (total > maxSelectedPages) {
        errorText_ = "Invalid custom pages range!";
        rangeItems_.clear();
        return 0;
    }
    items_.reserve(static_cast<size_t>(total));
    for (const RangeItem& item : rangeItems_) {
        for (int64_t page = item.first; page <= item.last; ++page) items_.push_back(static_cast<int32_t>(page));
    }
    count_ = static_cast<int>(total);
    if (!keepDuplicates) {
        // Every entry equal to one before it goes, so only the first occurrence of a number stays.
        std::unordered_set<int32_t> seen;
        for (int32_t& page : items_) {
            if (!seen.insert(page).second) {
                // Marking keeps the other entries in place: "1-3,2" leaves 1, 2, 3, -1 and a count
                // of 3.
                page = -1;
                --count_;
            }
        }
    }
    cursor_ = 0;
    return 1;
}

int PageRangeParser::nextPage() {
    if (cursor_ < 0) return 0;
    while (static_cast<size_t>(cursor_) < items_.size()) {
        int32_t page = items_[static_cast<size_t>(cursor_++)];
        // Real entries are at least 1, so neither the -1 marker nor the 0 that ends the list can
        // be mistaken for a page.
        if (page != -1) return page;
    }
    return 0;
}
