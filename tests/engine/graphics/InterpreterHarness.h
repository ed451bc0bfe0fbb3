#pragma once

// Runs content streams on a recording device over a 100 x 100 point page (72 dpi, y axis up unless
// asked otherwise, so that user space and device space agree).

#include <memory>
#include <string>
#include <vector>

#include "engine/core/ErrorReport.h"
#include "engine/graphics/ContentInterpreter.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/graphics/TestObjects.h"
#include "tools/qmtool/RecordingDevice.h"

class InterpreterHarness {
public:
    // resourcesText: the Resources dictionary in the test-object notation ("" for none), with @i for
    // prebuilt objects.
    explicit InterpreterHarness(const std::string& resourcesText = "", std::vector<Obj>* prebuilt = nullptr,
                                RecordingDevice::Options options = upOptions(), const double* pageBox = nullptr,
                                AbortCheckFunction abort = nullptr, void* abortData = nullptr)
        : device(options) {
        if (!resourcesText.empty()) resources = pdf(resourcesText.c_str(), prebuilt);
        static const double defaultBox[4] = {0, 0, 100, 100};
        interpreter = std::make_unique<ContentInterpreter>(
            nullptr, &device, 1, resources->isDictionary() ? resources->getDictionary() : nullptr, 72, 72,
            pageBox ? pageBox : defaultBox, nullptr, 0, abort, abortData);
        device.clear();
    }

    static RecordingDevice::Options upOptions() {
        RecordingDevice::Options o;
        o.topDown = false;
        return o;
    }

    // Runs the content as a nested (not top-level) stream unless asked; returns the lines it produced.
    std::vector<std::string> run(const std::string& content, bool topLevel = false) {
        device.clear();
        Obj str = pdfStream("<< >>", content);
        interpreter->display(str.get(), topLevel);
        return device.lines();
    }
    std::string runText(const std::string& content) {
        run(content);
        return device.text();
    }

    // Lines starting with the name.
    std::vector<std::string> only(const std::string& name) const {
        std::vector<std::string> r;
        for (const std::string& l : device.lines())
            if (l.compare(0, name.size(), name) == 0 && (l.size() == name.size() || l[name.size()] == ' '))
                r.push_back(l);
        return r;
    }

    ErrorCapture errors;
    RecordingDevice device;
    Obj resources;
    std::unique_ptr<ContentInterpreter> interpreter;
};
