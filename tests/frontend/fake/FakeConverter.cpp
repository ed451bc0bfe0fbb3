/*
 * Stands in for the converter library: it reads a small text description instead of a PDF and
 * writes one line of text for each page converted. OpenDocument turns the description into a
 * FakeDocument whose address serves as the handle, and the other calls look that handle up in a
 * shared set of live documents before using it. Each call that acts on a document is recorded in
 * memory and, if the environment names a log file, there too, so a test can check calls made in
 * another process. The state is global and without locks; resetFakeConverter clears it between
 * tests.
 */
#include "tests/frontend/fake/FakeConverter.h"

#include "converter/Converter.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

struct FakeDocument {
    std::string inputPath;
    int pages = 1;
    // When set, count replaces pages, so that a description can give a count of 0 or below as
    // well.
    bool countGiven = false;
    int count = 0;
    std::set<int> failingPages;
    std::string outputFolder;
    std::string baseName;
    int outputType = 3;
    int multiPageTiff = 0;
    bool finishFails = false;
    intptr_t callbackArgument = 0, callbackFunction = 0;
    int signalPage = 0, signal = 0;
    // Stays empty until a page has been appended to a multi-page file; FinishDocument depends on
    // that.
    std::string multiPageFile;
    std::string failure;
};

std::vector<std::string>& calls() {
    static std::vector<std::string> list;
    return list;
}

std::set<FakeDocument*>& liveDocuments() {
    static std::set<FakeDocument*> live;
    return live;
}

// Opens and closes the file for each line, so every line is on disk even if the process ends right
// after it.
void record(const std::string& line) {
    calls().push_back(line);
    if (const char* logPath = std::getenv("QM_FAKE_CONVERTER_LOG")) {
        if (FILE* file = std::fopen(logPath, "a")) {
            std::fprintf(file, "%s\n", line.c_str());
            std::fclose(file);
        }
    }
}

FakeDocument* documentOf(ConverterHandle handle) {
    auto* document = reinterpret_cast<FakeDocument*>(handle);
    // The pointer is only compared with the live ones and not followed, so a zero or closed handle
    // gives nullptr without touching freed memory.
    return liveDocuments().count(document) ? document : nullptr;
}

// Names the part a password plays, to keep its text out of the log. The owner is tested first, so
// a password that is both reads "owner".
std::string role(const char* password, const std::string& owner, const std::string& user) {
    std::string text = password ? password : "";
    if (text.empty()) return "empty";
    if (text == owner) return "owner";
    if (text == user) return "user";
    return "other";
}

const char* extensionOf(int type) {
    static const char* const extensions[] = {"bmp", "gif", "jpg", "png", "ico", "tif", "tga", "pcx",
                                             "wbmp", "wmf", "jp2", "jpc", "pgx", "pnm", "ras", "jbg",
                                             "mng", "ska", "dcx", "emf", "raw", "psd"};
    // Types count from 1 and the array from 0: type 2 gives "gif". Types outside 1 to 22 fall back
    // to "bmp".
    return type >= 1 && type <= 22 ? extensions[type - 1] : "bmp";
}

// The file-name part of a path without its extension (from the last dot).
std::string stemOf(const std::string& path) {
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

const std::vector<std::string>& fakeConverterCalls() { return calls(); }

void resetFakeConverter() {
    calls().clear();
    // Frees the documents a test left open. Their handles are unknown from then on.
    for (FakeDocument* document : liveDocuments()) delete document;
    liveDocuments().clear();
}

int fakeConverterOpenHandles() { return static_cast<int>(liveDocuments().size()); }

ConverterHandle OpenDocument(const char* inputPath, const char* password1, const char* password2) {
    std::string path = inputPath ? inputPath : "";
    std::ifstream in(path);
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0 || !in) {
        record("OpenDocument " + path + " -> -2");
        return ConverterMissingInput;
    }
    auto document = std::make_unique<FakeDocument>();
    document->inputPath = std::filesystem::absolute(path).lexically_normal().string();
    std::string owner, user, line;
    bool encrypted = false;
    int openAnswer = 0;
    // Lines without '=' and unknown keys are ignored. A repeated key replaces the earlier value,
    // except fail, whose pages add up: "fail=1,3" makes pages 1 and 3 fail.
    while (std::getline(in, line)) {
        size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "pages") document->pages = std::atoi(value.c_str());
        if (key == "count") {
            document->countGiven = true;
            document->count = std::atoi(value.c_str());
        }
        if (key == "open") openAnswer = std::atoi(value.c_str());
        if (key == "finish") document->finishFails = value == "fail";
        if (key == "sigint" || key == "sigterm") {
            document->signalPage = std::atoi(value.c_str());
            document->signal = key == "sigint" ? SIGINT : SIGTERM;
        }
        if (key == "owner") owner = value, encrypted = true;
        if (key == "user") user = value, encrypted = true;
        if (key == "fail") {
            std::stringstream list(value);
            std::string page;
            while (std::getline(list, page, ',')) document->failingPages.insert(std::atoi(page.c_str()));
        }
    }
    const std::string roles = role(password1, owner, user) + " " + role(password2, owner, user);
    ConverterHandle answer;
    // A given open answer wins over the password check, so "open=-3" answers -3 whatever passwords
    // are passed.
    if (openAnswer != 0) {
        // Each password counts only in its own place: the owner's as the first, the user's as the
        // second. The right pair in the wrong order is refused.
        answer = openAnswer;
    } else if (encrypted && !((!owner.empty() && password1 && owner == password1) ||
                              (!user.empty() && password2 && user == password2))) {
        answer = ConverterPasswordsFail;
    } else {
        answer = 1;
    }
    // On this path the document is freed by its unique_ptr and never enters the live set.
    if (answer <= 0) {
        record("OpenDocument " + path + " " + roles + " -> " + std::to_string(answer));
        return answer;
    }
    record("OpenDocument " + path + " " + roles + " -> handle");
    const std::string& full = document->inputPath;
    document->outputFolder = full.substr(0, full.rfind('/') + 1);
    document->baseName = stemOf(full);
    // From here the live set holds the only record of the document; CloseDocument or
    // resetFakeConverter deletes it.
    FakeDocument* raw = document.release();
    liveDocuments().insert(raw);
    return reinterpret_cast<ConverterHandle>(raw);
}

int GetPageCount(ConverterHandle handle) {
    FakeDocument* document = documentOf(handle);
    if (!document) {
        record("GetPageCount bad handle");
        return ConverterNullHandle;
    }
    int answer = document->countGiven ? document->count : document->pages;
    record("GetPageCount -> " + std::to_string(answer));
    return answer;
}

int SetProperty(ConverterHandle handle, int id, const char* text, intptr_t a, intptr_t b) {
    FakeDocument* document = documentOf(handle);
    if (!document) {
        record("SetProperty bad handle");
        return ConverterNullHandle;
    }
    if (id == PropertyOutputFolder || id == PropertyBaseName) {
        std::string value = text ? text : "";
        record("SetProperty " + std::to_string(id) + " " + value);
        // An empty value is recorded but leaves the current folder or name in place.
        if (value.empty()) return ConverterSuccess;
        if (id == PropertyBaseName) {
            document->baseName = value;
        } else {
            document->outputFolder = std::filesystem::absolute(value).lexically_normal().string();
            if (document->outputFolder.back() != '/') document->outputFolder += '/';
        }
        return ConverterSuccess;
    }
    if (id == PropertyCallbackArgument || id == PropertyCallbackFunction) {
        // Logs a fixed word, since a function's address can change from run to run. A zero
        // argument leaves the earlier pointer.
        record("SetProperty " + std::to_string(id) + " function");
        if (a && id == PropertyCallbackArgument) document->callbackArgument = a;
        if (a && id == PropertyCallbackFunction) document->callbackFunction = a;
        return ConverterSuccess;
    }
    std::string line = "SetProperty " + std::to_string(id) + " " + std::to_string(a);
    if (b) {
        line += ' ';
        line += std::to_string(b);
    }
    record(line);
    if (id == PropertyOutputType) document->outputType = a >= 2 && a <= 22 ? static_cast<int>(a) : 1;
    if (id == PropertyMultiPageTiff) document->multiPageTiff = a != 0;
    return ConverterSuccess;
}

int ConvertPage(ConverterHandle handle, int pageNumber, const char* outputName) {
    FakeDocument* document = documentOf(handle);
    if (!document) {
        record("ConvertPage bad handle");
        return ConverterNullHandle;
    }
    std::string head = "ConvertPage " + std::to_string(pageNumber) + " " + (outputName ? outputName : "(null)");
    int pages = document->countGiven ? document->count : document->pages;
    // Cleared first, so the failure text belongs to the latest call and not to an earlier page.
    document->failure.clear();
    if (pageNumber < 1 || pageNumber > pages || document->failingPages.count(pageNumber)) {
        document->failure = "fake failure";
        record(head + " -> -5");
        return ConverterBadPage;
    }
    const char* ext = extensionOf(document->outputType);
    std::string file;
    bool appending = false;
    // Multi-page TIFF ignores outputName: all pages go to one file, opened for appending so that a
    // page does not wipe out the one before.
    if (document->outputType == 6 && document->multiPageTiff) {
        file = document->outputFolder + document->baseName + "." + ext;
        appending = true;
    } else if (outputName) {
        // Only the stem of the caller's name is used; the folder and extension come from the
        // document's own settings.
        file = document->outputFolder + stemOf(outputName) + "." + ext;
    } else {
        char number[16];
        // Without a name from the caller, the page number is padded to five digits: base name x
        // and page 7 give x00007.
        std::snprintf(number, sizeof number, "%05d", pageNumber);
        file = document->outputFolder + document->baseName + number + "." + ext;
    }
    std::error_code ignored;
    std::filesystem::create_directories(document->outputFolder, ignored);
    FILE* out = std::fopen(file.c_str(), appending ? "a" : "w");
    if (!out) {
        document->failure = "cannot write " + file + ": " + std::strerror(errno);
        record(head + " -> -5");
        return ConverterBadPage;
    }
    std::fprintf(out, "page %d\n", pageNumber);
    std::fclose(out);
    if (appending) document->multiPageFile = file;
    record(head + " -> " + file);
    // Raised when the page is already written and recorded. A handler runs before raise returns,
    // so the progress callback below can already report the stop.
    if (pageNumber == document->signalPage) raise(document->signal);
    // An answer of 2 asks for a stop. The callback argument is then itself called as the stop
    // function, and the page's file stays although the result is ConverterStopped.
    if (document->callbackFunction && document->callbackArgument &&
        reinterpret_cast<ConverterProgressFunction>(document->callbackFunction)(document->callbackArgument) == 2) {
        reinterpret_cast<ConverterStopFunction>(document->callbackArgument)(0);
        record("stopped");
        return ConverterStopped;
    }
    return ConverterSuccess;
}

int FinishDocument(ConverterHandle handle) {
    FakeDocument* document = documentOf(handle);
    if (!document) {
        record("FinishDocument bad handle");
        return ConverterNullHandle;
    }
    document->failure.clear();
    // "finish=fail" has an effect only after a multi-page file was begun; with single files there
    // is nothing left to finish.
    if (document->finishFails && !document->multiPageFile.empty()) {
        document->failure = "cannot write " + document->multiPageFile + ": finish failed";
        record("FinishDocument -> -5");
        return ConverterBadPage;
    }
    record("FinishDocument");
    return ConverterSuccess;
}

const char* GetFailureText(ConverterHandle handle) {
    FakeDocument* document = documentOf(handle);
    // The text belongs to the document: the pointer holds until the next ConvertPage,
    // FinishDocument or CloseDocument on this handle.
    return document ? document->failure.c_str() : nullptr;
}

int CloseDocument(ConverterHandle handle) {
    FakeDocument* document = documentOf(handle);
    if (!document) {
        record("CloseDocument bad handle");
        return ConverterNullHandle;
    }
    // Taken out of the set before it is deleted, so closing the same handle again answers
    // ConverterNullHandle.
    liveDocuments().erase(document);
    delete document;
    record("CloseDocument");
    return ConverterSuccess;
}
