#include "frontend/BatchDriver.h"

#include "frontend/Messages.h"
#include "frontend/PageRangeParser.h"
#include "frontend/PathHelpers.h"
#include "frontend/StopSignal.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

std::string fourDigits(long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%04lld", value);
    return text;
}

// Control characters would make the warning itself confusing; show them as escapes.
std::string printableName(const std::string& path) {
    std::string shown;
    for (char c : path) {
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else {
            shown += c;
        }
    }
    return shown;
}

const char* const tooLong = "the name is too long for the system.";

// The converter's progress function: it asks to stop once a stop signal came.
int stopOnSignal(intptr_t) { return stopSignal() ? 2 : 1; }
// What the converter calls when it stopped; the batch driver sees the stop in the page's result.
void stopNoted(int) {}

// The system's reason for a failed call, as a sentence.
std::string systemReason(int error) { return std::string(std::strerror(error)) + "."; }

// The entries of a folder sorted by name; false (with errno set) when it cannot be listed.
bool sortedEntries(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace

const char* outputExtension(int outputType) {
    // The names of the files the converter writes: JPEG 2000 files end in .jp2 and code streams in .jpc.
    static const char* const extensions[] = {".bmp", ".gif", ".jpg", ".png", ".ico", ".tif", ".tga",
                                             ".pcx", ".wbmp", ".wmf", ".jp2", ".jpc", ".pgx", ".pnm",
                                             ".ras", ".jbg", ".mng", ".ska", ".dcx", ".emf"};
    if (outputType < 1 || outputType > 20) return ".bmp";
    return extensions[outputType - 1];
}

void applyOptions(const CommandLineOptions& o, ConverterHandle handle) {
    auto set = [handle](int id, intptr_t value) { SetProperty(handle, id, nullptr, value, 0); };
    if (o.width > 0 && o.height > 0) {
        set(PropertyWidth, o.width);
        set(PropertyHeight, o.height);
    }
    if (o.rotation > 0) set(PropertyRotation, o.rotation);
    if (o.zoom != 100) set(PropertyZoom, o.zoom);
    set(PropertyHorizontalDpi, o.xDpi);
    set(PropertyVerticalDpi, o.yDpi);
    set(PropertyCompression, o.compression);
    set(PropertyOutputType, o.outputType);
    set(PropertyQuality, o.quality);
    switch (o.bitDepth) {
    case 1:
        set(PropertyBitDepth, 1);
        break;
    case 3:
        set(PropertyGreyFlag, 1);
        set(PropertyBitDepth, 4);
        break;
    case 4:
        set(PropertyBitDepth, 4);
        break;
    case 7:
        set(PropertyGreyFlag, 1);
        set(PropertyBitDepth, 8);
        break;
    case 8:
        set(PropertyBitDepth, 8);
        break;
    case 24:
        set(PropertyBitDepth, 24);
        break;
    default:
        break;
    }
}

void BatchDriver::skipInput(const std::string& path, const std::string& reason) {
    showMessage(MessageKind::Error, "Skipped \"" + printableName(path) + "\": " + reason);
    ++skippedInputs_;
}

void BatchDriver::addCollectedFile(const std::string& path) {
    if (holdsLineBreak(path)) {
        skipInput(path, "a file name holding a line break cannot be written in the report.");
        return;
    }
    collectedFiles_.push_back(path);
}

void BatchDriver::collectInput(const std::string& path) {
    // Every input that gives no file is named with the system's reason: a run that silently converts
    // less than it was given would look like success.
    std::string full = absolutePath(path);
    if (full.empty()) {
        skipInput(path, systemReason(errno));
        return;
    }
    if (nameTooLong(full)) {
        skipInput(full, tooLong);
        return;
    }
    struct stat info;
    if (stat(full.c_str(), &info) != 0) {
        skipInput(full, systemReason(errno));
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        if (full.back() != '/') full += '/';
        std::vector<std::string> names;
        if (!folderExists(full) || !sortedEntries(full, names)) {
            skipInput(full, systemReason(errno));
            return;
        }
        for (const std::string& name : names) {
            std::string entry = full + name;
            if (!hasPdfExtension(name)) continue;
            if (nameTooLong(entry)) {
                skipInput(entry, tooLong);
            } else if (isRegularFile(entry)) {
                addCollectedFile(entry);
            }
        }
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        skipInput(full, "not a regular file.");
    } else if (!hasPdfExtension(full)) {
        skipInput(full, "not a PDF file (the name does not end in .pdf).");
    } else if (!isReadableFile(full)) {
        skipInput(full, systemReason(errno));
    } else {
        addCollectedFile(full);
    }
}

void BatchDriver::appendStatus(const std::string& line) {
    statusLog_ += line;
    statusLog_ += "\r\n";
}

std::vector<int> BatchDriver::buildPageList(int pageCount, std::string& rangeError) const {
    std::vector<int> pages;
    if (options_.pageRange.empty()) {
        for (int page = 1; page <= pageCount; ++page) pages.push_back(page);
        return pages;
    }
    PageRangeParser range;
    if (range.parse(options_.pageRange.c_str(), pageCount, 1)) {
        pages.reserve(static_cast<size_t>(range.pageCountSelected()));
        while (int page = range.nextPage()) pages.push_back(page);
    } else {
        rangeError = range.errorText();
    }
    return pages;
}

std::string BatchDriver::outputLine(const std::string& file, size_t pageCount) const {
    const PathParts parts = splitPath(file);
    const std::string& folder = options_.outputFolder.empty() ? parts.dir : options_.outputFolder;
    if (options_.outputType == OutputTiff && options_.multiPageTiff) return "Output=" + folder + parts.name + ".tif";
    const std::string ext = outputExtension(options_.outputType);
    if (pageCount == 1) return "Output=" + folder + parts.name + "0001" + ext;
    return "Output=" + folder + parts.name + "0001 - " + parts.name + fourDigits(static_cast<long long>(pageCount)) +
           ext;
}

void BatchDriver::convertFile(size_t index) {
    const std::string& file = collectedFiles_[index];
    const char* first = options_.firstPassword.c_str();
    const char* second = options_.secondPassword.c_str();
    ConverterHandle handle = OpenDocument(file.c_str(), first, second);
    if (handle <= 0) handle = OpenDocument(file.c_str(), second, first);

    char heading[32];
    std::snprintf(heading, sizeof heading, "[%04zu]", index);
    appendStatus(heading);
    appendStatus("Input=" + file);
    if (handle <= 0) {
        appendStatus("Status=False, damaged or restricted.");
        ++failedFiles_;
        return;
    }
    // A document without pages (or whose count fails) is a failed file; the files after it still run.
    const int pageCount = GetPageCount(handle);
    if (pageCount <= 0) {
        CloseDocument(handle);
        appendStatus("Status=False, damaged or restricted.");
        ++failedFiles_;
        return;
    }
    applyOptions(options_, handle);
    SetProperty(handle, PropertyCallbackArgument, nullptr, reinterpret_cast<intptr_t>(&stopNoted), 0);
    SetProperty(handle, PropertyCallbackFunction, nullptr, reinterpret_cast<intptr_t>(&stopOnSignal), 0);
    std::string rangeError;
    const std::vector<int> pages = buildPageList(pageCount, rangeError);
    if (pages.empty()) {
        appendStatus("Status=Completed.");
        CloseDocument(handle);
        // The report keeps its form, but a refused range converted nothing: the user is told, and the run
        // does not count as a success.
        if (!rangeError.empty()) {
            showMessage(MessageKind::Error, printableName(file) + ": the page range is refused: " + rangeError);
            ++failedFiles_;
        }
        return;
    }
    if (!options_.outputFolder.empty()) {
        SetProperty(handle, PropertyOutputFolder, options_.outputFolder.c_str(), 0, 0);
    }
    bool marked = false;
    // Files that an earlier document of this run wrote too (two inputs of one name from two folders into
    // one output folder): each says "Completed." while the later pages replaced the earlier ones.
    const PathParts parts = splitPath(file);
    const std::string& folder = options_.outputFolder.empty() ? parts.dir : options_.outputFolder;
    std::vector<std::string> overwritten;
    auto written = [&](const std::string& name) {
        const std::string path = absolutePath(folder + name);
        if (!writtenFiles_.insert(path).second) overwritten.push_back(path);
    };
    // A failure is said with the converter's reason: the report has no room for it.
    auto converted = [&](int result, const std::string& where, const std::string& name) {
        if (result == ConverterSuccess) {
            if (!name.empty()) written(name);
            return;
        }
        marked = true;
        if (result == ConverterStopped) return;  // said once for the run
        const char* why = GetFailureText(handle);
        showMessage(MessageKind::Error, printableName(file) + where + ": " +
                                            printableName(why && *why ? why : "the page was not written"));
    };
    appendStatus(outputLine(file, pages.size()));
    if (options_.outputType == OutputTiff && options_.multiPageTiff) {
        SetProperty(handle, PropertyMultiPageTiff, nullptr, 1, 0);
        bool added = false;
        for (int page : pages) {
            if (stopped()) break;
            const int result = ConvertPage(handle, page, nullptr);
            added = added || result == ConverterSuccess;
            converted(result, " page " + std::to_string(page), "");
        }
        converted(FinishDocument(handle), "", added ? parts.name + ".tif" : "");
    } else {
        // The converter drops the extension of the name it is given, from the last dot on; giving it one of
        // ours keeps a dotted input name ("my.report") whole.
        const std::string ext = outputExtension(options_.outputType);
        long long k = 0;
        for (int page : pages) {
            if (stopped()) break;
            const std::string name = parts.name + fourDigits(++k) + ext;
            converted(ConvertPage(handle, page, name.c_str()), " page " + std::to_string(page), name);
        }
    }
    CloseDocument(handle);
    if (!overwritten.empty()) {
        const std::string more =
            overwritten.size() > 1 ? " and " + std::to_string(overwritten.size() - 1) + " more files" : "";
        showMessage(MessageKind::Warning, printableName(file) + " wrote over " + printableName(overwritten[0]) + more +
                                              " written earlier in this run.");
    }
    if (marked) {
        appendStatus("Status=One or more pages false.");
        ++failedFiles_;
    } else {
        appendStatus("Status=Completed.");
    }
}

BatchOutcome BatchDriver::runBatch() {
    if (collectedFiles_.empty()) return BatchOutcome::NothingToDo;
    std::string& folder = options_.outputFolder;
    if (!folder.empty()) {
        const std::string given = folder;
        if (folder.back() != '/') folder += '/';
        if (folder[0] != '/' || holdsLineBreak(folder)) {
            showMessage(MessageKind::Error, "Invalid output path.");
            showMessage(MessageKind::Error, holdsLineBreak(folder)
                                                ? "The output folder name holds a line break: " + printableName(given)
                                                : "The output folder must be an absolute path (beginning with /): " +
                                                      given);
            return BatchOutcome::InvalidOutputPath;
        }
        createFolderChain(folder);
    }
    appendStatus("[vellumcast]");
    appendStatus("Count=" + std::to_string(collectedFiles_.size()));
    failedFiles_ = 0;
    // A stop signal ends the batch after the document it came in; the report holds the documents done.
    size_t done = 0;
    for (; done < collectedFiles_.size() && !stopped(); ++done) convertFile(done);
    if (stopped()) {
        stoppedBy_ = stopSignal();
        showMessage(MessageKind::Error, std::string("Stopped by ") + (stoppedBy_ == SIGINT ? "SIGINT" : "SIGTERM") +
                                            "; the status file lists the files done.");
    }

    // The inputs that gave no file count among the failed ones; the files a stop left out do not count.
    const int fileCount = static_cast<int>(done) + skippedInputs_;
    const int failedCount = failedFiles_ + skippedInputs_;
    if (options_.showEndMessage) {
        if (failedCount == fileCount) {
            showMessage(MessageKind::Warning, "False.");
        } else if (failedCount > 0) {
            showMessage(MessageKind::Warning, "One or more file false.");
        } else {
            showMessage(MessageKind::Information, "Completed.");
        }
    }
    if (options_.statusFileOn) writeStatusFile();
    return BatchOutcome::Ran;
}

bool BatchDriver::writeStatusFile() {
    std::string path = options_.statusFilePath;
    if (!path.empty()) {
        createFolderChain(splitPath(path).dir);
    } else {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char name[64];
        std::snprintf(name, sizeof name, "%d_%02d_%02d.log", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        path = pathBesideProgram(name);
    }
    // A report that cannot be written fails the run: it is the record of what was done.
    const int error = replaceFileWhole(path, statusLog_);
    if (error) {
        showMessage(MessageKind::Error, "Cannot write the status file " + printableName(path) + ": " +
                                            systemReason(error));
        statusFileFailed_ = true;
    }
    statusLog_.clear();
    return !error;
}

bool BatchDriver::stopped() { return stopSignal() != 0; }
