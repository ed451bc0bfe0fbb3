#include "frontend/CommandLineParser.h"

#include "frontend/SecretText.h"

#include <climits>
#include <cstring>
#include <strings.h>

namespace {

int clampTo(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

std::string trimmedCopy(const std::string& text) {
    std::string copy = text;
    trimSpaces(copy);
    return copy;
}

struct NamedCode {
    const char* name;
    int code;
};

constexpr NamedCode outputTypeNames[] = {
    {"BMP", OutputBmp}, {"GIF", OutputGif},   {"JPG", OutputJpeg},  {"JPEG", OutputJpeg}, {"PNG", OutputPng},
    {"ICO", OutputIco}, {"TIFF", OutputTiff}, {"TIF", OutputTiff}, {"TGA", OutputTga},   {"PCX", OutputPcx},   {"WBMP", OutputWbmp}, {"WMF", OutputWmf},
    {"JP2", OutputJp2}, {"JPC", OutputJpc},   {"PGX", OutputPgx},   {"PNM", OutputPnm},   {"RAS", OutputRas},
    {"JBG", OutputJbig}, {"MNG", OutputMng},  {"SKA", OutputSka},   {"DCX", OutputDcx},   {"EMF", OutputEmf},
};

constexpr NamedCode compressionNames[] = {
    {"NONE", CompressionNone},    {"LZW", CompressionLzw}, {"JPG", CompressionJpeg}, {"JPEG", CompressionJpeg},
    {"PACKBITS", CompressionPackBits}, {"G4", CompressionG4}, {"G3", CompressionG3}, {"RLE", CompressionRle},
};

template <size_t N> int lookUpName(const NamedCode (&table)[N], const std::string& name, int fallback) {
    for (const NamedCode& entry : table) {
        if (strcasecmp(entry.name, name.c_str()) == 0 && name.size() == strlen(entry.name)) return entry.code;
    }
    return fallback;
}

}  // namespace

size_t trimSpaces(std::string& text) {
    size_t end = text.find_last_not_of(' ');
    if (end == std::string::npos) {
        text.clear();
        return 0;
    }
    text.erase(end + 1);
    text.erase(0, text.find_first_not_of(' '));
    return text.size();
}

int readOptionNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(value);
}

int outputTypeFromName(const std::string& name) { return lookUpName(outputTypeNames, name, OutputJpeg); }

int compressionFromName(const std::string& name) { return lookUpName(compressionNames, name, CompressionJpeg); }

int acceptedBitDepth(int value, int productVariant) {
    switch (productVariant) {
    case 1:
        return (value == 1 || value == 3 || value == 4 || value == 7 || value == 8 || value == 24) ? value : 24;
    case 2:
        return (value == 7 || value == 8) ? value : 8;
    default:
        return (value == 1 || value == 3 || value == 4 || value == 7 || value == 8) ? value : 8;
    }
}

CommandLineParser::~CommandLineParser() { wipeSecret(text_); }

void CommandLineParser::trimRest() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
}

void CommandLineParser::dropWord() {
    size_t blank = text_.find(' ', pos_);
    pos_ = blank == std::string::npos ? text_.size() : blank;
}

// True when an option follows at the rest; otherwise a stray word is dropped.
bool CommandLineParser::nextOption() {
    if (text_[pos_] == '-' && pos_ + 1 < text_.size()) return true;
    dropWord();
    return false;
}

// The option letter at pos_ counts only when it is a word of its own.
bool CommandLineParser::takeFlag() {
    if (pos_ + 1 < text_.size() && text_[pos_ + 1] != ' ') {
        dropWord();
        return false;
    }
    ++pos_;
    return true;
}

bool CommandLineParser::takeValue(std::string& value, bool negativeNumber) {
    if (pos_ + 1 < text_.size() && text_[pos_ + 1] != ' ') {
        dropWord();
        return false;
    }
    ++pos_;
    trimRest();
    if (restEmpty()) return false;
    const bool dashDigit = pos_ + 1 < text_.size() && text_[pos_ + 1] >= '0' && text_[pos_ + 1] <= '9';
    if (text_[pos_] == '-' && !(negativeNumber && dashDigit)) return false;
    size_t end;
    if (text_[pos_] == '"') {
        ++pos_;
        end = text_.find('"', pos_);
    } else {
        end = text_.find(' ', pos_);
    }
    if (end == std::string::npos) end = text_.size();
    value.assign(text_, pos_, end - pos_);
    // A closing quote stays in the rest; the next round drops it with anything glued to it.
    pos_ = end;
    return true;
}

void CommandLineParser::parseOption() {
    CommandLineOptions& o = options_;
    const char letter = text_[pos_];
    std::string value;
    switch (letter) {
    case '?':
        if (takeFlag()) helpRequested_ = true;
        break;
    case 'a':
        o.showEndMessage = 0;
        ++pos_;
        break;
    case 'm':
        o.multiPageTiff = 1;
        ++pos_;
        break;
    case 'v':
        if (takeFlag()) o.openOutputFolder = 1;
        break;
    case 'b':
        if (takeValue(value)) o.bitDepth = acceptedBitDepth(readOptionNumber(value), o.productVariant);
        break;
    case 'c':
        if (takeValue(value)) o.compression = compressionFromName(value);
        break;
    case 'e':
        // "-4" is a range (pages 1 to 4), not an option: no option letter is a digit.
        if (takeValue(value, true)) o.pageRange = value;
        break;
    case 'g':
        if (takeValue(value)) {
            int degrees = readOptionNumber(trimmedCopy(value));
            o.rotation = (degrees == 90 || degrees == 180 || degrees == 270) ? degrees : 0;
        }
        break;
    case 'h':
        if (takeValue(value)) o.height = clampTo(readOptionNumber(trimmedCopy(value)), 10, 5000);
        break;
    case 'w':
        if (takeValue(value)) o.width = clampTo(readOptionNumber(trimmedCopy(value)), 10, 5000);
        break;
    case 'x':
        if (takeValue(value)) o.xDpi = clampTo(readOptionNumber(trimmedCopy(value)), 72, 600);
        break;
    case 'y':
        if (takeValue(value)) o.yDpi = clampTo(readOptionNumber(trimmedCopy(value)), 72, 600);
        break;
    case 'q':
        if (takeValue(value)) o.quality = clampTo(readOptionNumber(trimmedCopy(value)), 1, 100);
        break;
    case 'z':
        if (takeValue(value)) o.zoom = clampTo(readOptionNumber(value), 50, 200);
        break;
    case 't':
        // Only the edition of variant 1 writes anything but GIF; the value is consumed either way.
        if (takeValue(value) && o.productVariant == 1) o.outputType = outputTypeFromName(trimmedCopy(value));
        break;
    case 'i':
        if (takeValue(value)) o.inputList.push_back(value);
        break;
    case 'l':
        if (takeValue(value)) {
            if (strcasecmp(value.c_str(), "off") == 0 && value.size() == 3) {
                o.statusFileOn = 0;
            } else {
                o.statusFilePath = value;
            }
        }
        break;
    case 'n':
        if (takeValue(value)) {
            wipeSecret(o.secondPassword);
            o.secondPassword = value;
        }
        break;
    case 'u':
        if (takeValue(value)) {
            wipeSecret(o.firstPassword);
            o.firstPassword = value;
        }
        break;
    case 'o':
        if (takeValue(value)) o.outputFolder = value;
        break;
    default:
        // Not an option: the word stays and the next round drops it as a stray word.
        break;
    }
    wipeSecret(value);
}

int CommandLineParser::parseCommandLine(const std::string& text) {
    wipeSecret(text_);
    text_ = text;
    pos_ = 0;
    trimSpaces(text_);
    if (restEmpty()) {
        helpRequested_ = true;
        return 0;
    }
    while (!restEmpty()) {
        if (nextOption()) {
            ++pos_;  // the dash
            parseOption();
        }
        trimRest();
    }
    wipeSecret(text_);
    return 1;
}
