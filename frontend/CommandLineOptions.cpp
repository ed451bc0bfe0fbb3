#include "frontend/CommandLineOptions.h"

#include "frontend/SecretText.h"

CommandLineOptions::~CommandLineOptions() {
    wipeSecret(firstPassword);
    wipeSecret(secondPassword);
}

#ifndef QUILLMARK_PRODUCT_VARIANT
#define QUILLMARK_PRODUCT_VARIANT 3
#endif

static_assert(QUILLMARK_PRODUCT_VARIANT >= 1 && QUILLMARK_PRODUCT_VARIANT <= 3, "product variants are 1, 2 and 3");

int compiledProductVariant() { return QUILLMARK_PRODUCT_VARIANT; }

void setDefaultOptions(CommandLineOptions& options, const std::string& helpPath) {
    wipeSecret(options.firstPassword);
    wipeSecret(options.secondPassword);
    options = CommandLineOptions();
    options.productVariant = compiledProductVariant();
    options.helpPath = helpPath;
}
