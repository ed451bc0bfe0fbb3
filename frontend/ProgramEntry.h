#pragma once

#include <string>

// Joins argv[1..] into one command-line tail for the option parser, wrapping every element that holds a blank
// in double quotes. An element holding a double quote cannot be carried that way: the answer is then false
// and badIndex names it (from 1).
bool joinArguments(int argc, const char* const* argv, std::string& tail, int& badIndex);

// Every option with its value and range, for -? and the empty command line.
std::string usageText(const std::string& helpPath);

// Starts xdg-open on the folder when a desktop session is present; anything else, or a failure, does nothing.
void openFolderInDesktop(const std::string& folder);

// The whole program: 0 when every file completed and for help, 1 when a file failed, 2 when nothing ran
// because of the command line.
int runProgram(int argc, const char* const* argv);
