#pragma once

#include "engine/fonts/EngineSettings.h"

namespace qmtool {

// Engine settings for one command when none are set up: made here and removed when the command ends.
class CommandSettings {
public:
    explicit CommandSettings(bool baseFonts) : own(engineSettings == nullptr) {
        if (!own) return;
        engineSettings = new EngineSettings("");
        if (baseFonts) engineSettings->findBaseFontFiles(nullptr);
    }
    ~CommandSettings() {
        if (own) {
            delete engineSettings;
            engineSettings = nullptr;
        }
    }
    CommandSettings(const CommandSettings&) = delete;
    CommandSettings& operator=(const CommandSettings&) = delete;

private:
    bool own;
};

} // namespace qmtool
