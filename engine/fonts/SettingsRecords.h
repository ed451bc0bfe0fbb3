#pragma once

#include <cstdint>

#include "engine/core/ByteString.h"
#include "engine/core/PointerList.h"

// A font registered for PostScript output by the settings file (kept, not used by the renderer).
class OutputFontRecord {
  public:
    // Takes ownership of the three strings (second and third may be null).
    OutputFontRecord(ByteString* name, int32_t flag, ByteString* second, ByteString* third)
        : name(name), flag(flag), second(second), third(third) {}
    ~OutputFontRecord() {
        delete name;
        delete second;
        delete third;
    }
    OutputFontRecord(const OutputFontRecord&) = delete;
    OutputFontRecord& operator=(const OutputFontRecord&) = delete;

    ByteString* name;
    int32_t flag;
    ByteString* second;
    ByteString* third;
};

// Key codes beyond printable ASCII.
enum : int32_t {
    keySpace = 0x20,
    keyTab = 0x1000,
    keyReturn = 0x1001,
    keyEnter = 0x1002,
    keyBackspace = 0x1003,
    keyInsert = 0x1004,
    keyDelete = 0x1005,
    keyHome = 0x1006,
    keyEnd = 0x1007,
    keyPageUp = 0x1008,
    keyPageDown = 0x1009,
    keyLeft = 0x100A,
    keyRight = 0x100B,
    keyUp = 0x100C,
    keyDown = 0x100D,
    keyFunction1 = 0x1100,
    keyMousePress = 0x2000,   // + button 1..7
    keyMouseRelease = 0x2100, // + button 1..7
};

enum : int32_t { modifierShift = 1, modifierControl = 2, modifierAlt = 4 };

// A viewer key binding read from the settings file (kept, not consulted by the renderer).
class KeyBinding {
  public:
    // Takes ownership of the command strings.
    KeyBinding(int32_t code, int32_t modifiers, int32_t context)
        : code(code), modifiers(modifiers), context(context) {}
    ~KeyBinding() {
        for (int32_t i = 0; i < commands.size(); ++i)
            delete static_cast<ByteString*>(commands.get(i));
    }
    KeyBinding(const KeyBinding&) = delete;
    KeyBinding& operator=(const KeyBinding&) = delete;

    bool sameKey(const KeyBinding& other) const {
        return code == other.code && modifiers == other.modifiers && context == other.context;
    }
    void addCommand(const char* command) { commands.append(new ByteString(command)); }
    const ByteString* command(int32_t i) const { return static_cast<const ByteString*>(commands.get(i)); }
    int32_t commandCount() const { return commands.size(); }

    int32_t code;
    int32_t modifiers;
    int32_t context;

  private:
    PointerList commands; // of owned ByteStrings
};
