#pragma once

#include <string>
#include <vector>

// Output type codes of -t and the converter.
enum OutputTypeCode : int {
    OutputBmp = 1,
    OutputGif = 2,
    OutputJpeg = 3,
    OutputPng = 4,
    OutputIco = 5,
    OutputTiff = 6,
    OutputTga = 7,
    OutputPcx = 8,
    OutputWbmp = 9,
    OutputWmf = 10,
    OutputJp2 = 11,
    OutputJpc = 12,
    OutputPgx = 13,
    OutputPnm = 14,
    OutputRas = 15,
    OutputJbig = 16,
    OutputMng = 17,
    OutputSka = 18,
    OutputDcx = 19,
    OutputEmf = 20,
};

// Compression codes of -c (TIFF compression in the image writer).
enum CompressionCode : int {
    CompressionNone = 0,
    CompressionLzw = 1,
    CompressionJpeg = 2,
    CompressionPackBits = 3,
    CompressionG4 = 4,
    CompressionG3 = 5,
    CompressionRle = 6,
};

// Everything the command line sets, filled with the compiled-in defaults by setDefaultOptions.
struct CommandLineOptions {
    int showEndMessage = 1;
    int height = 0;
    int width = 0;
    int rotation = 0;
    int multiPageTiff = 0;
    int compression = CompressionJpeg;
    int bitDepth = 24;
    int yDpi = 100;
    int xDpi = 100;
    int quality = 75;
    int outputType = OutputGif;
    int openOutputFolder = 0;
    int zoom = 100;
    std::string secondPassword;
    std::string firstPassword;
    std::string outputFolder;
    std::string pageRange;
    int productVariant = 3;
    std::string helpPath;
    int statusFileOn = 1;
    std::string statusFilePath;
    std::vector<std::string> inputList;

    CommandLineOptions() = default;
    CommandLineOptions(const CommandLineOptions&) = default;
    CommandLineOptions& operator=(const CommandLineOptions&) = default;
    ~CommandLineOptions();
};

// The product variant this build was compiled for (QUILLMARK_PRODUCT_VARIANT, 3 unless the build says else):
// 1 honours -t, and the variant decides which bit depths -b accepts.
int compiledProductVariant();

// The compiled-in defaults, the compiled-in product variant and the path of the help file.
void setDefaultOptions(CommandLineOptions& options, const std::string& helpPath);
