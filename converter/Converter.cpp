/*
 * Provides a handle-based interface that opens a document, renders its pages and saves them as
 * image files. OpenDocument creates a Converter, SetProperty stores settings in it, and
 * ConvertPage hands them to the RenderSession and an ImageWriter, so a change applies from the
 * next page converted. Pages of a multi-page TIFF go into one writer that lives as long as the
 * converter, until FinishDocument or CloseDocument closes it; other pages get a writer of their
 * own. When converting or finishing goes wrong, the reason is kept for GetFailureText. A handle is
 * dead after CloseDocument.
 */
#include "converter/Converter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>

#include "converter/ImageWriter.h"
#include "converter/RenderSession.h"
#include "engine/core/Memory.h"

namespace {

struct Converter {
    std::string outputFolder; // ends in '/' once set
    std::string baseName;
    int zoom = 100;
    int outputType = OutputJpeg;
    uint32_t backgroundColor = 0xFFFFFF;
    int quality = 75;
    int horizontalDpi = 120, verticalDpi = 120;
    int bitDepth = 24;
    int greyFlag = 0;
    int optionFlag = 0;
    int compression = 19999;
    int multiPageTiff = 0;
    int rotation = 0;
    // The size is passed on when both are positive; otherwise the writer is given none.
    int width = 0, height = 0;
    // Serves two purposes: it is the argument given to the progress function, and stopped() calls
    // it as a function itself.
    intptr_t callbackArgument = 0;
    intptr_t callbackFunction = 0;
    int drawText = 1;
    RenderSession session;
    // Collects the pages of a multi-page TIFF.
    ImageWriter writer;
    std::string multiPageFile;  // its name, once a page went into it
    std::string failure;        // why the last page or FinishDocument failed
    bool stopAsked = false;     // the progress function answered 2 while the page was drawn
};

// The handle is the object's address, and callers test it for null alone. OpenDocument returns its
// error codes in the same type, so those must be told apart before the value is used here.
Converter* fromHandle(ConverterHandle handle) {
    return reinterpret_cast<Converter*>(handle);
}

const char* extensionOf(int outputType) {
    static const char* const extensions[] = {"bmp",  "gif", "jpg", "png", "ico", "tif", "tga", "pcx",
                                             "wbmp", "wmf", "jp2", "jpc", "pgx", "pnm", "ras", "jbg",
                                             "mng",  "ska", "dcx", "emf", "raw", "psd"};
    // Types count from 1, so type 3 reads the third entry, "jpg"; a type outside the table falls
    // back to "bmp".
    if (outputType < 1 || outputType > 22) return "bmp";
    return extensions[outputType - 1];
}

// Gives an empty string when the path cannot be made absolute. Normalising works on the text
// alone, turning /a/b/../c into /a/c without looking at the disk.
std::string absoluteName(const std::string& path) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error) return std::string();
    return full.lexically_normal().string();
}

bool isRegularFile(const std::string& path) {
    struct stat info;
    // stat follows symbolic links, so a link to a regular file is accepted.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Creates the part before each slash, so the last folder is made just when the name ends in one:
// /a/b/ makes /a and then /a/b. The search starts at 1 to skip the root. A failure ends the work
// without being reported.
void createFolderChain(const std::string& folder) {
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return;
    }
}

// The file-name part of a name, without its folder and without the extension from its last dot.
std::string stem(const std::string& name) {
    // The folder goes first, so that a dot in a folder name is not taken for an extension.
    // "out.d/scan.v2.pdf" becomes "scan.v2".
    const size_t slash = name.rfind('/');
    std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos) file.erase(dot);
    return file;
}

// Limits the value before narrowing it, so one too large for an int ends at the limit instead of
// wrapping.
int clampInt(intptr_t value, int low, int high) {
    return int(std::clamp<intptr_t>(value, low, high));
}

int openConverter(Converter* converter, const char* inputPath, const char* password1, const char* password2) {
    if (!inputPath || !*inputPath) {
        converter->session.close();
        return ConverterMissingInput;
    }
    const std::string path = absoluteName(inputPath);
    if (path.empty() || !isRegularFile(path)) {
        converter->session.close();
        return ConverterMissingInput;
    }
    const size_t slash = path.rfind('/');
    // The input supplies defaults for what is still unset: /docs/a.pdf gives the folder /docs/ and
    // the base name a. The path is absolute here, so a slash is found.
    if (converter->outputFolder.empty()) converter->outputFolder = path.substr(0, slash + 1);
    if (converter->baseName.empty()) converter->baseName = stem(path);
    const int opened =
        converter->session.open(path.c_str(), password1 ? password1 : "", password2 ? password2 : "");
    // A positive result means success; zero and unlisted negative values end as
    // ConverterOtherFailure.
    if (opened > 0) return ConverterSuccess;
    converter->session.close();
    if (opened == -1) return ConverterCannotOpen;
    if (opened == -2) return ConverterPasswordsFail;
    return ConverterOtherFailure;
}

// The engine's abort check while a page is drawn: the progress function, asked until it answers 2.
int stopDrawing(void* data) {
    Converter* c = static_cast<Converter*>(data);
    if (!c->stopAsked && c->callbackFunction && c->callbackArgument) {
        auto progress = reinterpret_cast<ConverterProgressFunction>(c->callbackFunction);
        c->stopAsked = progress(c->callbackArgument) == 2;
    }
    // The answer stays in stopAsked, where convertPage finds it after rendering and can tell a
    // requested stop from a page that failed.
    return c->stopAsked ? 1 : 0;
}

// Calls callbackArgument as a function, so it must not be zero. Both places that lead here have
// tested it before asking the progress function.
int stopped(Converter* c) {
    c->failure = "stopped";
    reinterpret_cast<ConverterStopFunction>(c->callbackArgument)(0);
    return ConverterStopped;
}

int badPage(Converter* c, const std::string& why) {
    c->failure = why;
    return ConverterBadPage;
}

// Renders the page, chooses the file name and writer, saves, and then asks the progress function
// once more. The steps that fail return through badPage or stopped, which leave a reason in
// failure.
int convertPage(Converter* c, int pageNumber, const char* outputName) {
    if (pageNumber < 1 || pageNumber > c->session.pageCount()) return badPage(c, "no such page");
    c->session.setParameter(RenderSession::parameterZoom, c->zoom, 0);
    c->session.setParameter(RenderSession::parameterResolution, c->horizontalDpi, c->verticalDpi);
    c->session.setParameter(RenderSession::parameterText, c->drawText, 0);
    // Without this reset, a stop requested during an earlier page would end this one too.
    c->stopAsked = false;
    const int rendered = c->session.renderPage(pageNumber, stopDrawing, c);
    // Comes before the test of the render result, since an interrupted drawing may also report
    // failure and would be taken for a bad page.
    if (c->stopAsked) return stopped(c);
    if (!rendered) return badPage(c, "the page is missing or its crop box is empty");
    size_t bmpSize = 0;
    uint8_t* bmp = c->session.bitmap(&bmpSize);
    if (!bmp) return badPage(c, "the page could not be rendered");

    if (!c->outputFolder.empty()) createFolderChain(c->outputFolder);
    const char* extension = extensionOf(c->outputType);
    const bool multiPage = c->outputType == OutputTiff && c->multiPageTiff;
    std::string fileName;
    // The name has no page number and outputName is ignored, so the pages of one document share a
    // file as long as folder and base name stay the same.
    if (multiPage) {
        fileName = c->outputFolder + c->baseName + "." + extension;
    } else if (outputName) {
        fileName = c->outputFolder + stem(outputName) + "." + extension;
    } else {
        char number[16];
        // Pads to five digits, so page 7 of "scan" as a JPEG becomes scan00007.jpg. Longer numbers
        // are not cut, and the buffer has room for the largest int.
        std::snprintf(number, sizeof number, "%05d", pageNumber);
        fileName = c->outputFolder + c->baseName + number + "." + extension;
    }

    std::unique_ptr<ImageWriter> pageWriter;
    // The shared writer keeps its state between calls; a single page gets a fresh one, so nothing
    // carries over from the page before.
    ImageWriter* writer = &c->writer;
    if (!multiPage) {
        pageWriter = std::make_unique<ImageWriter>();
        writer = pageWriter.get();
    }
    writer->setUp(c->session.bitmapWidth(), c->session.bitmapHeight(), c->bitDepth, c->greyFlag,
                  c->optionFlag, c->backgroundColor, c->outputType, fileName.c_str(), bmp, bmpSize,
                  c->multiPageTiff);
    writer->setCompression(c->compression);
    writer->setQuality(c->quality);
    writer->setXDpi(c->horizontalDpi);
    writer->setYDpi(c->verticalDpi);
    writer->setRotation(c->rotation);
    if (c->width > 0 && c->height > 0) writer->setSize(c->width, c->height);
    // A page that was not written is a failed page, whatever the writer's reason.
    if (!writer->save(fileName.c_str())) return badPage(c, "cannot write " + fileName + ": " + writer->failure());
    // Kept for FinishDocument, which has to name the file if completing it fails.
    if (multiPage) c->multiPageFile = fileName;
    pageWriter.reset();

    if (c->callbackFunction && c->callbackArgument) {
        auto progress = reinterpret_cast<ConverterProgressFunction>(c->callbackFunction);
        // The page is already saved by now, so an answer of 2 returns ConverterStopped even though
        // the file was written.
        if (progress(c->callbackArgument) == 2) return stopped(c);
    }
    return ConverterSuccess;
}

} // namespace

ConverterHandle OpenDocument(const char* inputPath, const char* password1, const char* password2) {
    // Declared outside the try block so that the handlers can free it. It is still null if the
    // allocation itself threw, and deleting null does nothing.
    Converter* converter = nullptr;
    try {
        converter = new Converter;
        const int result = openConverter(converter, inputPath, password1, password2);
        if (result == ConverterSuccess) return reinterpret_cast<ConverterHandle>(converter);
        delete converter;
        return result;
    } catch (const GMemException&) {
        // An impossible size or exhausted memory inside the engine: this document cannot be opened.
        delete converter;
        return ConverterCannotOpen;
    } catch (const std::bad_alloc&) {
        delete converter;
        return ConverterCannotOpen;
    } catch (...) {
        delete converter;
        return ConverterOtherFailure;
    }
}

int GetPageCount(ConverterHandle handle) {
    Converter* converter = fromHandle(handle);
    if (!converter) return ConverterNullHandle;
    return converter->session.pageCount();
}

// Out-of-range numbers are limited, replaced or ignored depending on the property, and the call
// still returns ConverterSuccess. Just a null handle or an unknown id gives an error.
int SetProperty(ConverterHandle handle, int id, const char* text, intptr_t a, intptr_t b) {
    (void)b;
    Converter* c = fromHandle(handle);
    if (!c) return ConverterNullHandle;
    switch (id) {
    case PropertyOutputFolder:
        if (text && *text) {
            std::string folder = absoluteName(text);
            if (folder.empty()) break;
            // File names are appended directly to the folder, and createFolderChain needs the
            // closing slash to create the last level.
            if (folder.back() != '/') folder += '/';
            c->outputFolder = folder;
        }
        break;
    case PropertyBaseName:
        if (text && *text) c->baseName = text;
        break;
    case PropertyZoom:
        // A value outside the range moves to the nearer limit, so 500 becomes 200.
        c->zoom = clampInt(a, 10, 200);
        break;
    case PropertyBackgroundColor:
        c->backgroundColor = uint32_t(a);
        break;
    case PropertyOutputType:
        c->outputType = a >= 2 && a <= 22 ? int(a) : OutputBmp;
        break;
    case PropertyBitDepth:
        c->bitDepth = int(a);
        break;
    case PropertyHorizontalDpi:
        c->horizontalDpi = clampInt(a, 72, 1200);
        break;
    case PropertyVerticalDpi:
        c->verticalDpi = clampInt(a, 72, 1200);
        break;
    case PropertyQuality:
        c->quality = int(a);
        break;
    case PropertyCompression:
        c->compression = int(a);
        break;
    case PropertyMultiPageTiff:
        c->multiPageTiff = a != 0;
        break;
    case PropertyGreyFlag:
        c->greyFlag = a != 0;
        break;
    case PropertyWidth:
        // Zero and negative values are ignored, so a width once set can be changed but not taken
        // back; the height works the same way.
        if (a > 0) c->width = clampInt(a, 1, INT32_MAX);
        break;
    case PropertyHeight:
        if (a > 0) c->height = clampInt(a, 1, INT32_MAX);
        break;
    case PropertyRotation:
        c->rotation = int(a);
        break;
    case PropertyDrawText:
        c->drawText = int(a);
        break;
    case PropertyReserved:
        break;
    case PropertyCallbackArgument:
        // Zero is ignored here and for the function below, so a callback can be replaced but not
        // removed.
        if (a) c->callbackArgument = a;
        break;
    case PropertyCallbackFunction:
        if (a) c->callbackFunction = a;
        break;
    case PropertyOptionFlag:
        c->optionFlag = a != 0;
        break;
    default:
        return ConverterUnknownProperty;
    }
    return ConverterSuccess;
}

// No exception leaves this call. The handle stays open after a failed page, so the caller can go
// on to another one.
int ConvertPage(ConverterHandle handle, int pageNumber, const char* outputName) {
    Converter* converter = fromHandle(handle);
    if (!converter) return ConverterNullHandle;
    converter->failure.clear();
    try {
        return convertPage(converter, pageNumber, outputName);
    } catch (const std::bad_alloc&) {
        return badPage(converter, "the page needs more memory than there is");
    } catch (const GMemException&) {
        return badPage(converter, "the page needs more memory than there is");
    } catch (...) {
        // Any other failure inside the engine ends this page only.
        return badPage(converter, "the page could not be rendered");
    }
}

// Closes the shared writer, which completes a multi-page TIFF. CloseDocument calls this as well,
// so the writer can be closed twice on one handle.
int FinishDocument(ConverterHandle handle) {
    Converter* converter = fromHandle(handle);
    if (!converter) return ConverterNullHandle;
    converter->failure.clear();
    int written = 0;
    try {
        written = converter->writer.close();
    } catch (...) {
        written = 0;
    }
    if (written) return ConverterSuccess;
    // The writer's own reason is preferred; the general text covers a close that failed or threw
    // without leaving one.
    const std::string why = converter->writer.failure().empty() ? "the file could not be completed"
                                                                : converter->writer.failure();
    return badPage(converter, "cannot write " + converter->multiPageFile + ": " + why);
}

const char* GetFailureText(ConverterHandle handle) {
    Converter* converter = fromHandle(handle);
    // The pointer leads into the converter's own string. It is good until the next call that
    // changes the failure text or closes the handle, so a caller that needs it longer must copy
    // it.
    return converter ? converter->failure.c_str() : nullptr;
}

int CloseDocument(ConverterHandle handle) {
    Converter* converter = fromHandle(handle);
    if (!converter) return ConverterNullHandle;
    // Finishing has to come before the delete, as the writer belongs to the converter. The failure
    // text is lost with it, so a caller who wants the reason must call FinishDocument first and
    // read it then.
    const int finished = FinishDocument(handle);
    delete converter;
    return finished == ConverterSuccess ? ConverterSuccess : ConverterBadPage;
}
