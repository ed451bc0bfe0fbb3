/*
 * Parses a short piece of PDF-like text into an object tree and wraps the result in a move-only
 * owner that releases it on destruction. Parsing is one recursive descent: a cursor moves through
 * the text, the first character selects the kind of object, and arrays and dictionaries call the
 * same routine for their elements. Prebuilt objects are looked up by index and duplicated, so the
 * caller's list stays usable afterwards. Streams have no text form; they are built separately from
 * a dictionary text and raw bytes, then passed in through that list.
 */
#pragma once

// Builds PDF objects for the graphics tests from a compact text form: numbers, /names, [arrays],
// <<dictionaries>>, (strings), <hex strings>, true, false, null, "n g R" references, and @i for the
// i-th prebuilt object passed in (streams, typically). Objects carry no cross-reference table.

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Memory.h"
#include "engine/core/PdfObject.h"
#include "engine/stream/MemorySourceStream.h"

// Owns a PdfObject and releases it.
class Obj {
public:
    Obj() = default;
    ~Obj() { obj.release(); }
    // The source is reset to an empty object; otherwise both destructors would release the same
    // contents.
    Obj(Obj&& other) noexcept : obj(other.obj) { other.obj = PdfObject(); }
    Obj& operator=(Obj&& other) noexcept {
        if (this != &other) {
            obj.release();
            obj = other.obj;
            other.obj = PdfObject();
        }
        return *this;
    }
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;

    PdfObject* get() { return &obj; }
    const PdfObject& operator*() const { return obj; }
    const PdfObject* operator->() const { return &obj; }
    // Hands the object over (the Obj is left empty).
    PdfObject take() {
        // After the reset the destructor has nothing of the old object left to release, so
        // releasing it falls to the caller.
        PdfObject o = obj;
        obj = PdfObject();
        return o;
    }

private:
    PdfObject obj;
};

namespace testobj {

// Cursor over a zero-terminated text. refs may be null when the text has no @ placeholders.
struct Reader {
    const char* p;
    std::vector<Obj>* refs;

    void skip() {
        // A % comment runs up to its newline, which the next round then skips as white space.
        while (*p && (std::isspace((unsigned char)*p) || *p == '%')) {
            if (*p == '%') {
                while (*p && *p != '\n') ++p;
            } else {
                ++p;
            }
        }
    }
    // strchr also finds the terminating zero, so '\0' counts as a delimiter.
    static bool isDelim(char c) { return std::strchr("[]<>(){}/%@", c) != nullptr || std::isspace((unsigned char)c); }

    std::string word() {
        std::string w;
        while (*p && !isDelim(*p)) w += *p++;
        return w;
    }

    void read(PdfObject* out) {
        skip();
        char c = *p;
        if (c == '[') {
            ++p;
            out->initArray(nullptr);
            for (;;) {
                skip();
                // The end of the text closes an array just as ']' does.
                if (*p == ']' || !*p) {
                    if (*p) ++p;
                    return;
                }
                PdfObject e;
                read(&e);
                out->getArray()->append(&e);
            }
        }
        // Must be tested before the single '<', or a dictionary would be read as a hex string.
        if (c == '<' && p[1] == '<') {
            p += 2;
            out->initDictionary(nullptr);
            for (;;) {
                skip();
                if ((*p == '>' && p[1] == '>') || !*p) {
                    if (*p) p += 2;
                    return;
                }
                ++p; // '/'
                std::string key = word();
                PdfObject v;
                read(&v);
                // The key is copied because the local string dies at the end of this round.
                out->getDictionary()->add(copyCString(key.c_str()), &v);
            }
        }
        if (c == '<') {
            ++p;
            std::string bytes, hex;
            while (*p && *p != '>') {
                if (std::isxdigit((unsigned char)*p)) hex += *p;
                ++p;
            }
            if (*p) ++p;
            // An odd digit count is padded with a zero: <ABC> becomes the bytes AB and C0.
            if (hex.size() % 2) hex += '0';
            for (size_t i = 0; i < hex.size(); i += 2) bytes += (char)std::strtol(hex.substr(i, 2).c_str(), nullptr, 16);
            out->initString(new ByteString(bytes.data(), (int32_t)bytes.size()));
            return;
        }
        // The string runs to the first ')': backslashes are kept as they stand and parentheses do
        // not nest.
        if (c == '(') {
            ++p;
            std::string s;
            while (*p && *p != ')') s += *p++;
            if (*p) ++p;
            out->initString(new ByteString(s.data(), (int32_t)s.size()));
            return;
        }
        if (c == '/') {
            ++p;
            out->initName(word().c_str());
            return;
        }
        if (c == '@') {
            ++p;
            int i = std::atoi(word().c_str());
            // A placeholder without its prebuilt object reads as an error object.
            if (!refs || i < 0 || (size_t)i >= refs->size()) {
                out->initError();
            } else {
                (*refs)[i]->duplicate(out);
            }
            return;
        }
        std::string w = word();
        if (w.empty()) {
            // Steps over a stray delimiter such as '}', on which an enclosing array loop would
            // otherwise stay forever.
            ++p;
            out->initError();
            return;
        }
        if (w == "true") {
            out->initBool(true);
        } else if (w == "false") {
            out->initBool(false);
        } else if (w == "null") {
            out->initNull();
        } else if (w.find('.') != std::string::npos) {
            // Only a decimal point makes a number real: "2.0" is real, "2" an integer.
            out->initReal(std::strtod(w.c_str(), nullptr));
        } else {
            int32_t v = (int32_t)std::strtol(w.c_str(), nullptr, 10);
            // "n g R" is a reference.
            const char* save = p;
            skip();
            std::string g = word();
            skip();
            // For "12 0 R", v is 12, g is "0" and the cursor stands on R, giving a reference. R
            // must end its word, so "1 0 RG" does not match.
            if (!g.empty() && std::isdigit((unsigned char)g[0]) && *p == 'R' && isDelim(p[1] ? p[1] : ' ')) {
                ++p;
                out->initRef(v, std::atoi(g.c_str()));
            } else {
                // In "[1 2 3]" the look-ahead after 1 has consumed 2, so the cursor goes back for
                // 2 to be read as the next element.
                p = save;
                out->initInt(v);
            }
        }
    }
};

} // namespace testobj

// The object written in text; @i stands for a duplicate of prebuilt[i].
inline Obj pdf(const char* text, std::vector<Obj>* prebuilt = nullptr) {
    Obj o;
    testobj::Reader r{text, prebuilt};
    // Reads one object; text after it is ignored.
    r.read(o.get());
    return o;
}

// A stream object over a copy of data, with the dictionary written in text.
inline Obj pdfStream(const char* dictText, const std::string& data, std::vector<Obj>* prebuilt = nullptr) {
    // Taken out of the temporary, whose destructor would otherwise release the dictionary at the
    // end of this statement.
    PdfObject dict = pdf(dictText, prebuilt).take();
    // The extra byte keeps the request above zero when data is empty.
    char* buffer = (char*)allocMemory((int32_t)data.size() + 1);
    std::memcpy(buffer, data.data(), data.size());
    auto* stream = new MemorySourceStream(buffer, 0, (int64_t)data.size(), &dict);
    stream->ownsBuffer = true;
    Obj o;
    o.get()->initStream(stream);
    return o;
}

// A list of prebuilt objects for @i.
inline std::vector<Obj> objs(Obj a) {
    // Filled by moves, since an initializer list would have to copy its elements and Obj cannot be
    // copied.
    std::vector<Obj> v;
    v.push_back(std::move(a));
    return v;
}
inline std::vector<Obj> objs(Obj a, Obj b) {
    std::vector<Obj> v;
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    return v;
}
inline std::vector<Obj> objs(Obj a, Obj b, Obj c) {
    std::vector<Obj> v;
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    v.push_back(std::move(c));
    return v;
}
