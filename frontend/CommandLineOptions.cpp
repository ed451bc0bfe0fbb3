#include "frontend/CommandLineOptions.h"

#include "frontend/SecretText.h"

CommandLineOptions::~CommandLineOptions() {
    wipeSecret(firstPassword);
    wipeSecret(secondPassword);
}

void setDefaultOptions(CommandLineOptions& options, int productVariant, const std::string& helpPath) {
    wipeSecret(options.firstPassword);
    wipeSecret(options.secondPassword);
    options = CommandLineOptions();
    options.productVariant = productVariant;
    options.helpPath = helpPath;
}
