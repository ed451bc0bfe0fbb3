#pragma once

#include "converter/Converter.h"
#include "frontend/CommandLineOptions.h"

#include <set>
#include <string>
#include <vector>

// The extension, with its dot, that the report gives an output type.
const char* outputExtension(int outputType);

// Hands the option set to an open converter as numbered properties.
void applyOptions(const CommandLineOptions& options, ConverterHandle handle);

enum class BatchOutcome {
    NothingToDo,        // no PDF file was collected
    InvalidOutputPath,  // refused before any file was opened
    Ran,
};

// Collects the PDF files named on the command line, converts every listed page of each through the converter
// interface, keeps one block of status lines per file and writes them to the status file at the end.
class BatchDriver {
public:
    explicit BatchDriver(CommandLineOptions& options) : options_(options) {}

    // Adds one PDF file, or the PDF files of one folder (sorted by name, sub-folders not entered). An input
    // that gives no file is named on standard error and counted in skippedInputs().
    void collectInput(const std::string& path);

    BatchOutcome runBatch();

    const std::vector<std::string>& collectedFiles() const { return collectedFiles_; }
    int failedFiles() const { return failedFiles_; }
    int skippedInputs() const { return skippedInputs_; }

    void appendStatus(const std::string& line);
    const std::string& statusLog() const { return statusLog_; }
    // Writes the status log (the -l path, else the day's log beside the program) and empties it. False,
    // said on standard error, when it could not be written; an earlier file of that name is then kept.
    bool writeStatusFile();
    bool statusFileFailed() const { return statusFileFailed_; }
    // The signal that cut the batch short, 0 when none did.
    int stoppedBy() const { return stoppedBy_; }

private:
    void skipInput(const std::string& path, const std::string& reason);
    static bool stopped();
    void addCollectedFile(const std::string& path);
    void convertFile(size_t index);
    // The listed pages; a refused range lists none and leaves the parser's error text in rangeError.
    std::vector<int> buildPageList(int pageCount, std::string& rangeError) const;
    std::string outputLine(const std::string& file, size_t pageCount) const;

    CommandLineOptions& options_;
    std::vector<std::string> collectedFiles_;
    std::string statusLog_;
    std::set<std::string> writtenFiles_;  // every output file of this run, to see one written twice
    int failedFiles_ = 0;
    int skippedInputs_ = 0;
    bool statusFileFailed_ = false;
    int stoppedBy_ = 0;
};
