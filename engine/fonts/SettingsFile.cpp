// The engine settings file: one command per line, and the built-in key bindings.

#include <charconv>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/ErrorReport.h"
#include "engine/core/FileHelpers.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/fonts/FontPaths.h"
#include "engine/fonts/SettingsRecords.h"

namespace {

// Command words, numbered from 1 in this order.
const char* const commandWords[] = {
    "include",
    "glyphNameFile",
    "cidToUnicodeFile",
    "unicodeToUnicodeFile",
    "unicodeMapFile",
    "cMapDirectory",
    "toUnicodeDirectory",
    "displayFontType1",
    "displayFontTrueType",
    "displayNamedCIDFontType1",
    "displayCIDFontType1",
    "displayNamedCIDFontTrueType",
    "displayCIDFontTrueType",
    "outputFile",
    "outputFont",
    "outputNamedCIDFont",
    "outputCIDFont",
    "paperSize",
    "imageableArea",
    "outputCrop",
    "outputExpandSmaller",
    "outputShrinkLarger",
    "outputCenter",
    "outputDuplex",
    "outputLevel",
    "outputEmbedType1",
    "outputEmbedTrueType",
    "outputEmbedCIDPostScript",
    "outputEmbedCIDTrueType",
    "outputPreload",
    "outputOPI",
    "outputASCIIHex",
    "textEncoding",
    "textLineEnd",
    "textPageBreaks",
    "textKeepTinyChars",
    "fontDirectory",
    "initialZoom",
    "continuousView",
    "viewToolbar",
    "enableFreeType",
    "fontAntialias",
    "vectorAntialias",
    "strokeAdjust",
    "screenType",
    "screenSize",
    "screenDotRadius",
    "screenGamma",
    "screenBlackThreshold",
    "screenWhiteThreshold",
    "urlCommand",
    "movieCommand",
    "mapNumericGlyphNames",
    "mapUnknownGlyphNames",
    "bind",
    "unbind",
    "printCommands",
    "errorQuiet",
};
// The position in commandWords decides the case number in runCommand: parseSettingsLine passes the
// index plus 1, so "include" is 1 and "errorQuiet" is 58. The assertion checks only the count. A
// word moved within the table shifts the cases of its neighbours without failing it.
constexpr int commandCount = sizeof commandWords / sizeof commandWords[0];
static_assert(commandCount == 58);

// chooseWord stores the index of a word in these three tables, plus a base, so reordering a table
// changes what the stored numbers mean. "level2sep" is stored as 3.
const char* const levelWords[] = {"level1", "level1sep", "level2", "level2sep", "level3", "level3sep"};
const char* const lineEndWords[] = {"unix", "dos", "mac"};
const char* const screenWords[] = {"dispersed", "clustered", "stochasticClustered"};

// Key names for 0x1000 onward.
const char* const keyNames[] = {"tab", "return", "enter", "backspace", "insert", "delete", "home",
                                "end", "pgup",   "pgdn",  "left",      "right",  "up",     "down"};
// Context words for the bits 0x1 to 0x200.
const char* const contextWords[] = {"fullScreen", "window",  "continuous", "singlePage", "overLink",
                                    "offLink",    "outline", "mainWin",    "scrLockOn",  "scrLockOff"};

// Compares whole words, case included, and returns the index of the first match or -1. The count
// must not exceed the length of the table, as there is no end marker.
int findWord(const char* word, const char* const* words, int count) {
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(word, words[i]) == 0) return i;
    }
    return -1;
}

// Splits a line into tokens as the settings file quotes them; the tokens point into storage.
std::vector<char*> tokenize(const char* line, std::string& storage) {
    // The copy is what gets cut up with null bytes, so line stays intact. The caller must keep
    // storage alive and unchanged for as long as it uses the tokens.
    storage = line;
    std::vector<size_t> starts;
    size_t i = 0, n = storage.size();
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (i < n) {
        while (i < n && isSpace(storage[i]))
            ++i;
        // White space at the end of the line starts no token.
        if (i >= n) break;
        char quote = storage[i];
        // Either quote character opens a token that may hold white space, and only the same
        // character closes it; there is no escape. The line bind x any "a b" gives four tokens,
        // the last being a b. A quote in the middle of an unquoted token is an ordinary character.
        if (quote == '"' || quote == '\'') {
            size_t start = ++i;
            while (i < n && storage[i] != quote)
                ++i;
            // The start lies after the quote, so a pair of quotes with nothing between them gives
            // an empty token. A quote that is never closed runs to the end of the line.
            starts.push_back(start);
        } else {
            starts.push_back(i);
            while (i < n && !isSpace(storage[i]))
                ++i;
        }
        // The closing quote or the white space ends the token.
        if (i < n) storage[i++] = '\0';
    }
    std::vector<char*> tokens;
    for (size_t start : starts)
        tokens.push_back(&storage[start]);
    return tokens;
}

// Accepts an optional minus sign and decimal digits, nothing else: "+5", "1.5" and "12pt" fail and
// leave value alone. An empty text or a lone "-" passes and gives 0.
bool parseInteger(const char* text, int32_t* value) {
    const char* p = text;
    if (*p == '-') ++p;
    for (const char* q = p; *q; ++q) {
        if (*q < '0' || *q > '9') return false;
    }
    long long v = 0;
    bool negative = *text == '-';
    for (; *p; ++p) {
        v = v * 10 + (*p - '0');
        // Capping after each digit keeps v within long long however many digits follow. The cap is
        // INT_MAX + 1 to leave room for the negative limit: "-2147483648" is kept exactly, while
        // "2147483648" is lowered to 2147483647 below.
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    *value = static_cast<int32_t>(v);
    return true;
}

// Only digits and dots may follow the optional minus sign, so exponents, a plus sign and words
// such as "inf" are refused before the conversion sees them. ".5" gives 0.5, and "." passes the
// check but gives 0.
bool parseReal(const char* text, double* value) {
    const char* p = text;
    if (*p == '-') ++p;
    for (const char* q = p; *q; ++q) {
        if ((*q < '0' || *q > '9') && *q != '.') return false;
    }
    double v = 0;
    const char* end = text + std::strlen(text);
    // Locale-independent; the longest leading number counts ("1.2.3" gives 1.2, "-" gives 0).
    if (std::from_chars(text, end, v).ec != std::errc()) v = 0;
    *value = v;
    return true;
}

// Where an include names a relative file: beside the including file.
std::string includePath(const char* name, const char* includingFile) {
    // An absolute name is used as it is. So is a relative one when the including file's name
    // yields no directory, which leaves it relative to the working directory.
    if (name[0] == '/') return name;
    ByteString directory = directoryOf(includingFile);
    if (directory.length() == 0) return name;
    appendToPath(directory, name);
    return std::string(directory.view());
}

// A row of plain data. The command pointers are string literals, which KeyBinding::addCommand
// copies, and a null secondCommand means that the key runs one command only.
struct BuiltinBinding {
    int32_t code, modifiers, context;
    const char* command;
    const char* secondCommand;
};

// No two rows share code, modifiers and context. createKeyBindings() does not look for duplicates,
// and a bind or unbind line removes only the first match, so a repeated row would outlive its
// replacement. The contexts 0x100 and 0x200 are scrLockOn and scrLockOff; 0 is what "any" parses
// to.
const BuiltinBinding builtinBindings[53] = {
    {keyMousePress + 1, 0, 0, "startSelection", nullptr},
    {keyMouseRelease + 1, 0, 0, "endSelection", "followLink"},
    {keyMousePress + 2, 0, 0, "startPan", nullptr},
    {keyMouseRelease + 2, 0, 0, "endPan", nullptr},
    {keyMousePress + 3, 0, 0, "postPopupMenu", nullptr},
    {keyMousePress + 4, 0, 0, "scrollUpPrevPage(16)", nullptr},
    {keyMousePress + 5, 0, 0, "scrollDownNextPage(16)", nullptr},
    {keyMousePress + 6, 0, 0, "scrollLeft(16)", nullptr},
    {keyMousePress + 7, 0, 0, "scrollRight(16)", nullptr},
    {keyHome, modifierControl, 0, "gotoPage(1)", nullptr},
    {keyHome, 0, 0, "scrollToTopLeft", nullptr},
    {keyEnd, modifierControl, 0, "gotoLastPage", nullptr},
    {keyEnd, 0, 0, "scrollToBottomRight", nullptr},
    {keyPageUp, 0, 0, "pageUp", nullptr},
    {keyBackspace, 0, 0, "pageUp", nullptr},
    {keyDelete, 0, 0, "pageUp", nullptr},
    {keyPageDown, 0, 0, "pageDown", nullptr},
    {keySpace, 0, 0, "pageDown", nullptr},
    {keyLeft, 0, 0, "scrollLeft(16)", nullptr},
    {keyRight, 0, 0, "scrollRight(16)", nullptr},
    {keyUp, 0, 0, "scrollUp(16)", nullptr},
    {keyDown, 0, 0, "scrollDown(16)", nullptr},
    {'o', 0, 0, "open", nullptr},
    {'O', 0, 0, "open", nullptr},
    {'r', 0, 0, "reload", nullptr},
    {'R', 0, 0, "reload", nullptr},
    {'f', 0, 0, "find", nullptr},
    {'F', 0, 0, "find", nullptr},
    {'f', modifierControl, 0, "find", nullptr},
    {'g', modifierControl, 0, "findNext", nullptr},
    {'p', modifierControl, 0, "print", nullptr},
    {'n', 0, 0x200, "nextPage", nullptr},
    {'N', 0, 0x200, "nextPage", nullptr},
    {'n', 0, 0x100, "nextPageNoScroll", nullptr},
    {'N', 0, 0x100, "nextPageNoScroll", nullptr},
    {'p', 0, 0x200, "prevPage", nullptr},
    {'P', 0, 0x200, "prevPage", nullptr},
    {'p', 0, 0x100, "prevPageNoScroll", nullptr},
    {'P', 0, 0x100, "prevPageNoScroll", nullptr},
    {'v', 0, 0, "goForward", nullptr},
    {'b', 0, 0, "goBackward", nullptr},
    {'g', 0, 0, "focusToPageNum", nullptr},
    {'0', 0, 0, "zoomPercent(125)", nullptr},
    {'+', 0, 0, "zoomIn", nullptr},
    {'-', 0, 0, "zoomOut", nullptr},
    {'z', 0, 0, "zoomFitPage", nullptr},
    {'w', 0, 0, "zoomFitWidth", nullptr},
    {'f', modifierAlt, 0, "toggleFullScreenMode", nullptr},
    {'l', modifierControl, 0, "redraw", nullptr},
    {'w', modifierControl, 0, "closeWindow", nullptr},
    {'?', 0, 0, "about", nullptr},
    {'q', 0, 0, "quit", nullptr},
    {'Q', 0, 0, "quit", nullptr},
};

} // namespace

// Appends without comparing with what the list already holds, so lines of a settings file can
// replace these bindings only if this runs before the file is read.
void EngineSettings::createKeyBindings() {
    for (const BuiltinBinding& builtin : builtinBindings) {
        auto* binding = new KeyBinding(builtin.code, builtin.modifiers, builtin.context);
        binding->addCommand(builtin.command);
        if (builtin.secondCommand) binding->addCommand(builtin.secondCommand);
        keyBindings.append(binding);
    }
}

// Lines are counted from 1 for the error messages. An include line leads back here through
// parseSettingsLine, runCommand and includeFile, so each nested file has its own buffer and its
// own count.
void EngineSettings::readSettingsFile(const char* fileName, FILE* file) {
    char line[512];
    int lineNumber = 1;
    while (readTextLine(line, 511, file)) {
        parseSettingsLine(line, fileName, lineNumber);
        ++lineNumber;
    }
}

// A line that cannot be used is reported and dropped. No result is returned, so the reader goes on
// with the next line.
void EngineSettings::parseSettingsLine(const char* line, const char* fileName, int lineNumber) {
    std::string storage;
    std::vector<char*> tokens = tokenize(line, storage);
    // Only a # that begins the first token makes a comment. Later in a line it is ordinary text,
    // so a remark after a command would count as extra arguments.
    if (tokens.empty() || tokens[0][0] == '#') return;
    int command = findWord(tokens[0], commandWords, commandCount);
    if (command >= 0) {
        // The tokens point into storage, which dies with this call, so runCommand copies every
        // string it keeps.
        runCommand(command + 1, tokens.data(), static_cast<int>(tokens.size()), fileName, lineNumber);
        return;
    }
    reportError(-1, "Unknown settings file command '{0:s}' ({1:s}:{2:d})", tokens[0], fileName, lineNumber);
    static const char* const noLongerSupported[] = {"displayFontServer", "displayNamedCIDFontServer",
                                                    "displayCIDFontServer"};
    static const char* const replaced[] = {"type1Control", "trueTypeControl"};
    static const char* const fontPathWords[] = {"fontPath", "fontMap"};
    // Some unknown words get a further message with a hint. The counts given to findWord must
    // match the three arrays above.
    if (findWord(tokens[0], noLongerSupported, 3) >= 0) {
        reportError(-1, "-- font server fonts are no longer supported");
    } else if (findWord(tokens[0], replaced, 2) >= 0) {
        reportError(-1, "-- the type1Control and trueTypeControl commands have been replaced");
        reportError(-1, "   by the fontAntialias command");
    } else if (findWord(tokens[0], fontPathWords, 2) >= 0) {
        reportError(-1, "-- the settings file format has changed");
    }
}

// Accepts exactly "yes" and "no", in lower case. Anything else is reported and leaves value unset,
// so a caller must test the result before reading it.
bool EngineSettings::parseYesNo(const char* word, int32_t* value, const char* fileName, int lineNumber) {
    if (std::strcmp(word, "yes") == 0) {
        *value = 1;
    } else if (std::strcmp(word, "no") == 0) {
        *value = 0;
    } else {
        reportError(-1, "Bad yes/no value '{0:s}' ({1:s}:{2:d})", word, fileName, lineNumber);
        return false;
    }
    return true;
}

// A later line for the same key replaces the earlier one: the old value is taken out and deleted
// before the new pair goes in. Both strings are copied because key and file point into the tokens
// of the current line.
void EngineSettings::setFileName(StringHashTable& table, const char* key, const char* file) {
    ByteString name(key);
    delete static_cast<ByteString*>(table.remove(name));
    table.add(new ByteString(key), new ByteString(file));
}

// As in setFileName, the last line for a name wins. The record's own name string is handed to the
// table as the key, so it must not be changed or deleted on its own while the entry stands.
void EngineSettings::addFontRecord(StringHashTable& table, const char* name, FontFileRecord::Kind kind,
                                   const char* file) {
    auto* record = new FontFileRecord(new ByteString(name), kind);
    record->file = new ByteString(file);
    delete static_cast<FontFileRecord*>(table.remove(*record->name));
    table.add(record->name, record);
}

void EngineSettings::includeFile(const char* name, const char* fileName, int lineNumber) {
    // includeDepth counts the included files being read at this moment. The limit stops a file
    // that includes itself, directly or in a circle, which would otherwise recurse without end.
    if (includeDepth >= maxIncludeDepth) {
        reportError(-1, "Settings file includes nest too deep at '{0:s}' ({1:s}:{2:d})", name, fileName,
                    lineNumber);
        return;
    }
    // The resolved path, not the name as written, goes on to readSettingsFile, so an include
    // inside the included file is looked for beside that file: if a/main names b/x and b/x names
    // y, the last one is a/b/y.
    std::string path = includePath(name, fileName);
    FILE* file = openRegularFile(path.c_str());
    if (!file) {
        reportError(-1, "Couldn't find included settings file: '{0:s}' ({1:s}:{2:d})", name, fileName,
                    lineNumber);
        return;
    }
    // Raised only once the file is open and lowered on the single way out, so the two error
    // returns above leave the count as it was.
    ++includeDepth;
    readSettingsFile(path.c_str(), file);
    --includeDepth;
    std::fclose(file);
}

// Reads lines of a hexadecimal value and a glyph name: "0041 A" stores 65 under A, and further
// fields are ignored. The path is opened as written, not looked for beside the settings file as an
// include is.
void EngineSettings::readGlyphNameFile(const char* path, const char* fileName, int lineNumber) {
    FILE* file = openRegularFile(path);
    if (!file) {
        reportError(-1, "Couldn't open glyph-name file '{0:s}' ({1:s}:{2:d})", path, fileName, lineNumber);
        return;
    }
    char line[256];
    int number = 1;
    while (readTextLine(line, 256, file)) {
        std::string storage;
        std::vector<char*> fields = tokenize(line, storage);
        // A blank line has no fields and is reported here as well. Reading continues after a bad
        // line.
        if (fields.size() < 2) {
            reportError(-1, "Bad line in glyph-name file ({0:s}:{1:d})", path, number);
        } else {
            // A hexadecimal Unicode value; a field that does not read as one stores 0.
            uint32_t u = 0;
            auto [end, error] = std::from_chars(fields[0], fields[0] + std::strlen(fields[0]), u, 16);
            (void)end;
            // The conversion stops at the first character that is not a hexadecimal digit, so
            // "41x" gives 0x41, and "0x41" gives 0 because no prefix is recognized. Only a field
            // without leading digits, or a value beyond 32 bits, sets the error.
            if (error != std::errc()) u = 0;
            glyphUnicodes.add(fields[1], static_cast<int32_t>(u));
            glyphNamesToZero.add(fields[1], u == 0);
            hasGlyphNameFile = true;
        }
        ++number;
    }
    std::fclose(file);
}

// Turns the first two arguments of bind and unbind into the three numbers that KeyBinding::sameKey
// compares. On failure the error has been reported and the outputs may be only partly written, so
// the caller must not use them.
bool EngineSettings::parseKeySpec(const char* key, const char* context, int32_t* code, int32_t* modifiers,
                                  int32_t* contextBits, const char* fileName, int lineNumber) {
    *modifiers = 0;
    const char* p = key;
    // The prefixes may come in any order, and each sets its bit: "ctrl-shift-f5" gives modifiers 3
    // and leaves "f5" to be read as the key.
    for (;;) {
        if (std::strncmp(p, "shift-", 6) == 0) {
            *modifiers |= modifierShift;
            p += 6;
        } else if (std::strncmp(p, "ctrl-", 5) == 0) {
            *modifiers |= modifierControl;
            p += 5;
        } else if (std::strncmp(p, "alt-", 4) == 0) {
            *modifiers |= modifierAlt;
            p += 4;
        } else {
            break;
        }
    }
    bool keyOk = true;
    // The index is added to keyTab below, so keyNames must keep the order of the key codes: "home"
    // is at index 6 and gives 0x1006. The space key lies outside that run and has its own test.
    int named = findWord(p, keyNames, 14);
    // A single character is tried last, after the forms with longer names. "f5" is thus 0x1104,
    // while "f" alone fails the function key test and gives 0x66. "f35" is the highest function
    // key and "f36" is a bad key. "mousePress4" gives 0x2004.
    if (std::strcmp(p, "space") == 0) {
        *code = keySpace;
    } else if (named >= 0) {
        *code = keyTab + named;
    } else if (p[0] == 'f' && p[1] >= '1' && p[1] <= '9' &&
               (p[2] == '\0' || (p[2] >= '0' && p[2] <= '9' && p[3] == '\0')) && std::atoi(p + 1) >= 1 &&
               std::atoi(p + 1) <= 35) {
        *code = keyFunction1 + std::atoi(p + 1) - 1;
    } else if (std::strncmp(p, "mousePress", 10) == 0 && p[10] >= '1' && p[10] <= '7' && p[11] == '\0') {
        *code = keyMousePress + (p[10] - '0');
    } else if (std::strncmp(p, "mouseRelease", 12) == 0 && p[12] >= '1' && p[12] <= '7' && p[13] == '\0') {
        *code = keyMouseRelease + (p[12] - '0');
    } else if (p[0] >= 0x20 && p[0] < 0x7F && p[1] == '\0') {
        *code = p[0];
    } else {
        keyOk = false;
    }
    if (!keyOk) {
        reportError(-1, "Bad key '{0:s}' in bind command ({1:s}:{2:d})", key, fileName, lineNumber);
        return false;
    }

    *contextBits = 0;
    // No bits at all stands for any context, the same 0 that most built-in bindings carry.
    if (std::strcmp(context, "any") == 0) return true;
    const char* c = context;
    for (;;) {
        int word = -1;
        size_t length = 0;
        // A word counts only when a comma or the end of the text follows it, so a longer word that
        // begins the same way does not match. "window,overLink" gives 0x2 | 0x10 = 0x12. A space
        // after the comma would prevent the match.
        for (int i = 0; i < 10; ++i) {
            size_t n = std::strlen(contextWords[i]);
            if (std::strncmp(c, contextWords[i], n) == 0 && (c[n] == ',' || c[n] == '\0')) {
                word = i;
                length = n;
                break;
            }
        }
        // An empty item, such as the one after a trailing comma, matches no word and ends here
        // too. One bad word refuses the whole binding.
        if (word < 0) {
            reportError(-1, "Bad context '{0:s}' in bind command ({1:s}:{2:d})", context, fileName,
                        lineNumber);
            return false;
        }
        *contextBits |= 1 << word;
        c += length;
        if (*c == '\0') return true;
        // This steps over a comma: the match above allowed only a comma or the end, and the end
        // has returned.
        ++c;
    }
}

// Carries out one command, chosen by its position in commandWords. The lambdas check the argument
// count and parse the value before they touch a field, so a bad line is reported and leaves the
// setting as it was.
void EngineSettings::runCommand(int command, char** tokens, int count, const char* fileName, int lineNumber) {
    const char* word = tokens[0];
    // The number of arguments leaves out the command word itself: expect(2) wants a count of 3.
    auto expect = [&](int arguments) {
        if (count == arguments + 1) return true;
        reportError(-1, "Bad '{0:s}' settings file command ({1:s}:{2:d})", word, fileName, lineNumber);
        return false;
    };
    auto yesNo = [&](int32_t& field) {
        int32_t value;
        if (expect(1) && parseYesNo(tokens[1], &value, fileName, lineNumber)) field = value;
    };
    auto replaceString = [&](ByteString*& field) {
        if (!expect(1)) return;
        // The field owns its string, so the old one is deleted before the pointer is replaced.
        // This also works while the field is null.
        delete field;
        field = new ByteString(tokens[1]);
    };
    auto chooseWord = [&](int32_t& field, const char* const* words, int wordCount, int32_t base) {
        if (!expect(1)) return;
        int found = findWord(tokens[1], words, wordCount);
        if (found < 0) {
            reportError(-1, "Bad '{0:s}' settings file command ({1:s}:{2:d})", word, fileName, lineNumber);
            return;
        }
        field = base + found;
    };
    auto integer = [&](int32_t& field) {
        int32_t value;
        if (!expect(1)) return;
        if (!parseInteger(tokens[1], &value)) {
            reportError(-1, "Bad numerical value in '{0:s}' ({1:s}:{2:d})", word, fileName, lineNumber);
            return;
        }
        field = value;
    };
    auto real = [&](double& field) {
        double value;
        if (!expect(1)) return;
        if (!parseReal(tokens[1], &value)) {
            reportError(-1, "Bad numerical value in '{0:s}' ({1:s}:{2:d})", word, fileName, lineNumber);
            return;
        }
        field = value;
    };
    // Takes a name, H or V, and two more strings. All checks come before the first allocation, so
    // a refused line leaves nothing to free. An accepted record owns its three strings.
    auto outputCIDFont = [&](PointerList& list) {
        if (!expect(4)) return;
        int32_t mode;
        if (std::strcmp(tokens[2], "H") == 0) {
            mode = 0;
        } else if (std::strcmp(tokens[2], "V") == 0) {
            mode = 1;
        } else {
            reportError(-1, "Bad '{0:s}' settings file command ({1:s}:{2:d})", word, fileName, lineNumber);
            return;
        }
        list.append(new OutputFontRecord(new ByteString(tokens[1]), mode, new ByteString(tokens[3]),
                                         new ByteString(tokens[4])));
    };

    switch (command) {
    case 1:
        if (expect(1)) includeFile(tokens[1], fileName, lineNumber);
        break;
    case 2:
        if (expect(1)) readGlyphNameFile(tokens[1], fileName, lineNumber);
        break;
    case 3:
        if (expect(2)) setFileName(cidToUnicodeFiles, tokens[1], tokens[2]);
        break;
    case 4:
        if (expect(2)) setFileName(unicodeToUnicodeFiles, tokens[1], tokens[2]);
        break;
    case 5:
        if (expect(2)) setFileName(unicodeMapFiles, tokens[1], tokens[2]);
        break;
    case 6:
        if (expect(2)) {
            ByteString collection(tokens[1]);
            // Each collection has a list of directories. The first line for a collection creates
            // the list and later lines append to it, so the directories keep the order of the file
            // instead of replacing one another.
            auto* list = static_cast<PointerList*>(cMapDirectories.lookup(collection));
            if (!list) {
                list = new PointerList();
                cMapDirectories.add(new ByteString(tokens[1]), list);
            }
            list->append(new ByteString(tokens[2]));
        }
        break;
    case 7:
        if (expect(1)) toUnicodeDirectories.append(new ByteString(tokens[1]));
        break;
    // These two commands differ only in the kind of font recorded. The next two pairs interleave,
    // 10 with 12 filed by name and 11 with 13 by collection, because commandWords lists them in
    // that order.
    case 8:
    case 9:
        if (expect(2))
            addFontRecord(displayFonts, tokens[1],
                          command == 8 ? FontFileRecord::type1 : FontFileRecord::trueType, tokens[2]);
        break;
    case 10:
    case 12:
        if (expect(2))
            addFontRecord(cidFontsByName, tokens[1],
                          command == 10 ? FontFileRecord::type1 : FontFileRecord::trueType, tokens[2]);
        break;
    case 11:
    case 13:
        if (expect(2))
            addFontRecord(cidFontsByCollection, tokens[1],
                          command == 11 ? FontFileRecord::type1 : FontFileRecord::trueType, tokens[2]);
        break;
    case 14:
        replaceString(outputFileName);
        break;
    case 15:
        if (expect(2)) {
            // The same record type serves the CID fonts above; here the flag is 0 and there is no
            // third string.
            auto* record =
                new OutputFontRecord(new ByteString(tokens[1]), 0, new ByteString(tokens[2]), nullptr);
            outputFonts.add(record->name, record);
        }
        break;
    case 16:
        outputCIDFont(outputCIDFontsByName);
        break;
    case 17:
        outputCIDFont(outputCIDFonts);
        break;
    case 18:
        // One argument is a paper name, and two are a width and a height.
        if (count == 2) {
            if (!setPaperSize(tokens[1]))
                reportError(-1, "Bad 'paperSize' settings file command ({0:s}:{1:d})", fileName, lineNumber);
        } else if (count == 3) {
            int32_t width, height;
            if (parseInteger(tokens[1], &width) && parseInteger(tokens[2], &height)) {
                // Setting the size also resets the imageable area to the whole sheet: "paperSize
                // 612 792" makes it 0, 0, 612, 792. An imageableArea line therefore lasts only if
                // it comes after this one.
                paperWidth = width;
                paperHeight = height;
                imageableLeft = imageableBottom = 0;
                imageableRight = width;
                imageableTop = height;
            } else {
                reportError(-1, "Bad 'paperSize' settings file command ({0:s}:{1:d})", fileName, lineNumber);
            }
        } else {
            reportError(-1, "Bad 'paperSize' settings file command ({0:s}:{1:d})", fileName, lineNumber);
        }
        break;
    case 19:
        if (expect(4)) {
            // The four numbers are parsed into a local array first, so that one bad number leaves
            // the whole former area in place.
            int32_t values[4];
            bool ok = true;
            for (int i = 0; i < 4; ++i)
                ok = ok && parseInteger(tokens[1 + i], &values[i]);
            if (!ok) {
                reportError(-1, "Bad 'imageableArea' settings file command ({0:s}:{1:d})", fileName,
                            lineNumber);
                break;
            }
            imageableLeft = values[0];
            imageableBottom = values[1];
            imageableRight = values[2];
            imageableTop = values[3];
        }
        break;
    // Cases 20 to 24 keep outputCrop, outputExpandSmaller, outputShrinkLarger, outputCenter and
    // outputDuplex in outputSwitch1 to outputSwitch5, in that order.
    case 20:
        yesNo(outputSwitch1);
        break;
    case 21:
        yesNo(outputSwitch2);
        break;
    case 22:
        yesNo(outputSwitch3);
        break;
    case 23:
        yesNo(outputSwitch4);
        break;
    case 24:
        yesNo(outputSwitch5);
        break;
    case 25:
        chooseWord(outputLevel, levelWords, 6, 0);
        break;
    // Cases 26 to 32 keep the commands from outputEmbedType1 to outputASCIIHex, in the order of
    // commandWords, in outputSwitch6 to outputSwitch12.
    case 26:
        yesNo(outputSwitch6);
        break;
    case 27:
        yesNo(outputSwitch7);
        break;
    case 28:
        yesNo(outputSwitch8);
        break;
    case 29:
        yesNo(outputSwitch9);
        break;
    case 30:
        yesNo(outputSwitch10);
        break;
    case 31:
        yesNo(outputSwitch11);
        break;
    case 32:
        yesNo(outputSwitch12);
        break;
    case 33:
        replaceString(outputEncodingName);
        break;
    case 34:
        chooseWord(lineEndStyle, lineEndWords, 3, 0);
        break;
    // textPageBreaks goes to textSwitch1, and textKeepTinyChars, the next case, to textSwitch2.
    case 35:
        yesNo(textSwitch1);
        break;
    case 36:
        yesNo(textSwitch2);
        break;
    case 37:
        if (expect(1)) fontDirectories.append(new ByteString(tokens[1]));
        break;
    // initialZoom is kept as text, without a check of its value. The two cases after it store
    // continuousView in viewSwitch and viewToolbar in viewSwitch2.
    case 38:
        replaceString(viewSettingName);
        break;
    case 39:
        yesNo(viewSwitch);
        break;
    case 40:
        yesNo(viewSwitch2);
        break;
    case 41:
        yesNo(enableFreeType);
        break;
    case 42:
        yesNo(fontAntialias);
        break;
    case 43:
        yesNo(vectorAntialiasSwitch);
        break;
    case 44:
        yesNo(strokeAdjust);
        break;
    case 45:
        // With a base of 1, dispersed is stored as 1, clustered as 2 and stochasticClustered as 3.
        chooseWord(screenType, screenWords, 3, 1);
        break;
    // The numbers of cases 46 to 50 are stored as parsed; no range is checked here.
    case 46:
        integer(screenSize);
        break;
    case 47:
        integer(screenDotRadius);
        break;
    case 48:
        real(screenGamma);
        break;
    case 49:
        real(screenBlackThreshold);
        break;
    case 50:
        real(screenWhiteThreshold);
        break;
    // urlCommand is kept in commandString1 and movieCommand, the next case, in commandString2.
    case 51:
        replaceString(commandString1);
        break;
    case 52:
        replaceString(commandString2);
        break;
    case 53:
        yesNo(mapNumericNames);
        break;
    case 54:
        yesNo(mapUnknownNames);
        break;
    case 55:
    case 56: {
        // bind needs a key, a context and at least one command; unbind takes exactly a key and a
        // context.
        if (command == 55 ? count < 4 : count != 3) {
            reportError(-1, "Bad '{0:s}' settings file command ({1:s}:{2:d})", word, fileName, lineNumber);
            break;
        }
        int32_t code, modifiers, context;
        if (!parseKeySpec(tokens[1], tokens[2], &code, &modifiers, &context, fileName, lineNumber)) break;
        KeyBinding key(code, modifiers, context);
        // Both commands first remove the binding with the same key, and bind then adds its own, so
        // a later line replaces an earlier or built-in one. The context must match exactly:
        // unbinding n with "any" leaves the built-in n bindings for 0x100 and 0x200 in place. An
        // unbind that finds nothing is not reported.
        for (int32_t i = 0; i < keyBindings.size(); ++i) {
            if (static_cast<KeyBinding*>(keyBindings.get(i))->sameKey(key)) {
                delete static_cast<KeyBinding*>(keyBindings.removeAt(i));
                break;
            }
        }
        if (command == 55) {
            auto* binding = new KeyBinding(code, modifiers, context);
            for (int i = 3; i < count; ++i)
                binding->addCommand(tokens[i]);
            keyBindings.append(binding);
        }
        break;
    }
    case 57:
        yesNo(printCommands);
        break;
    case 58:
        yesNo(errorQuiet);
        break;
    // parseSettingsLine passes only 1 to 58, so it does not lead here.
    default:
        break;
    }
}
