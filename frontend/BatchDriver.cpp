#include "frontend/BatchDriver.h"

#include "frontend/Messages.h"
#include "frontend/PageRangeParser.h"
#include "frontend/PathHelpers.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <dirent.h>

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

void reportSkipped(const std::string& path, const std::string& reason) {
    showMessage(MessageKind::Error, "Skipped \"" + printableName(path) + "\": " + reason);
}

const char* const tooLong = "the name is too long for the system.";

std::vector<std::string> sortedEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

const char* outputExtension(int outputType) {
    static const char* const extensions[] = {".bmp", ".gif", ".jpg", ".png", ".ico", ".tif", ".tga",
                                             ".pcx", ".wbmp", ".wmf", ".j2k", ".j2c", ".pgx", ".pnm",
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

void BatchDriver::addCollectedFile(const std::string& path) {
    if (holdsLineBreak(path)) {
        reportSkipped(path, "a file name holding a line break cannot be written in the report.");
        return;
    }
    collectedFiles_.push_back(path);
}

void BatchDriver::collectInput(const std::string& path) {
    std::string full = absolutePath(path);
    if (full.empty()) return;
    if (nameTooLong(full)) {
        reportSkipped(full, tooLong);
        return;
    }
    if (isReadableFile(full) && hasPdfExtension(full)) addCollectedFile(full);
    if (folderExists(full)) {
        if (full.back() != '/') full += '/';
        for (const std::string& name : sortedEntries(full)) {
            std::string entry = full + name;
            if (!hasPdfExtension(name)) continue;
            if (nameTooLong(entry)) {
                reportSkipped(entry, tooLong);
            } else if (isRegularFile(entry)) {
                addCollectedFile(entry);
            }
        }
    }
}

void BatchDriver::appendStatus(const std::string& line) {
    statusLog_ += line;
    statusLog_ += "\r\n";
}

std::vector<int> BatchDriver::buildPageList(int pageCount) const {
    std::vector<int> pages;
    if (options_.pageRange.empty()) {
        for (int page = 1; page <= pageCount; ++page) pages.push_back(page);
        return pages;
    }
    PageRangeParser range;
    if (range.parse(options_.pageRange.c_str(), pageCount, 1)) {
        pages.reserve(static_cast<size_t>(range.pageCountSelected()));
        while (int page = range.nextPage()) pages.push_back(page);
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
    const std::vector<int> pages = buildPageList(pageCount);
    if (pages.empty()) {
        appendStatus("Status=Completed.");
        CloseDocument(handle);
        return;
    }
    if (!options_.outputFolder.empty()) {
        SetProperty(handle, PropertyOutputFolder, options_.outputFolder.c_str(), 0, 0);
    }
    bool marked = false;
    appendStatus(outputLine(file, pages.size()));
    if (options_.outputType == OutputTiff && options_.multiPageTiff) {
        SetProperty(handle, PropertyMultiPageTiff, nullptr, 1, 0);
        for (int page : pages) {
            if (ConvertPage(handle, page, nullptr) != ConverterSuccess) marked = true;
        }
    } else {
        // The converter drops the extension of the name it is given, from the last dot on; giving it one of
        // ours keeps a dotted input name ("my.report") whole.
        const PathParts parts = splitPath(file);
        const std::string ext = outputExtension(options_.outputType);
        long long k = 0;
        for (int page : pages) {
            const std::string name = parts.name + fourDigits(++k) + ext;
            if (ConvertPage(handle, page, name.c_str()) != ConverterSuccess) marked = true;
        }
    }
    CloseDocument(handle);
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
        if (folder.back() != '/') folder += '/';
        if (folder[0] != '/' || holdsLineBreak(folder)) {
            showMessage(MessageKind::Error, "Invalid output path.");
            return BatchOutcome::InvalidOutputPath;
        }
        createFolderChain(folder);
    }
    appendStatus("[vellumcast]");
    appendStatus("Count=" + std::to_string(collectedFiles_.size()));
    failedFiles_ = 0;
    for (size_t i = 0; i < collectedFiles_.size(); ++i) convertFile(i);

    const int fileCount = static_cast<int>(collectedFiles_.size());
    if (options_.showEndMessage) {
        if (failedFiles_ == fileCount) {
            showMessage(MessageKind::Warning, "False.");
        } else if (failedFiles_ > 0) {
            showMessage(MessageKind::Warning, "One or more file false.");
        } else {
            showMessage(MessageKind::Information, "Completed.");
        }
    }
    if (options_.statusFileOn) writeStatusFile();
    return BatchOutcome::Ran;
}

void BatchDriver::writeStatusFile() {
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
    bool written = false;
    if (FILE* file = std::fopen(path.c_str(), "w+")) {
        written = std::fwrite(statusLog_.data(), 1, statusLog_.size(), file) == statusLog_.size();
        written = std::fclose(file) == 0 && written;
    }
    if (!written) showMessage(MessageKind::Error, "Cannot write the status file " + path + ".");
    statusLog_.clear();
}
