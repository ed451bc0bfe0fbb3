#pragma once

#include "frontend/CommandLineOptions.h"

#include <cstddef>
#include <string>

// Removes blanks (the space character only) from both ends of text and answers the new length.
size_t trimSpaces(std::string& text);

// A decimal number as the options read it: leading blanks skipped, reading stops at the first non-digit,
// no digits read as 0; values past INT_MAX saturate.
int readOptionNumber(const std::string& text);

// Name tables of -t and -c, and the bit depths -b accepts per product variant.
int outputTypeFromName(const std::string& name);
int compressionFromName(const std::string& name);
int acceptedBitDepth(int value, int productVariant);

// Reads the options of one command line into a CommandLineOptions. Malformed options are never reported:
// a glued letter, a missing value, an unknown letter or a stray word is skipped and parsing goes on.
class CommandLineParser {
public:
    explicit CommandLineParser(CommandLineOptions& options) : options_(options) {}
    ~CommandLineParser();
    CommandLineParser(const CommandLineParser&) = delete;
    CommandLineParser& operator=(const CommandLineParser&) = delete;

    // 1 after a normal parse; 0 when the command line is empty, which asks for help.
    int parseCommandLine(const std::string& text);

    // -? was given, or the command line was empty.
    bool helpRequested() const { return helpRequested_; }

private:
    bool restEmpty() const { return pos_ >= text_.size(); }
    void trimRest();
    void dropWord();
    bool nextOption();
    bool takeFlag();
    // With negativeNumber a value of a dash and a digit ("-4") is taken instead of being left as an option.
    bool takeValue(std::string& value, bool negativeNumber = false);
    void parseOption();

    CommandLineOptions& options_;
    std::string text_;  // working copy: it may hold passwords, so it is wiped after use
    size_t pos_ = 0;    // start of the unparsed rest
    bool helpRequested_ = false;
};
