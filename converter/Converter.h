#pragma once

#include <cstdint>

// Handle-based conversion interface between the batch driver and the engine. A handle is the address of an
// open converter; OpenDocument answers either a handle (positive) or one of the negative result codes, and
// every other operation takes the handle first and answers a result code.
using ConverterHandle = intptr_t;

enum ConverterResult : int {
    ConverterSuccess = 1,
    ConverterMissingInput = -2,      // the input file does not exist
    ConverterCannotOpen = -3,        // the engine cannot open the document
    ConverterPasswordsFail = -4,     // encrypted, and neither password opens it
    ConverterBadPage = -5,           // bad page number, or the page could not be rendered or saved
    ConverterStopped = -6,           // the progress callback asked to stop
    ConverterNullHandle = -10,
    ConverterUnknownProperty = -11,
    ConverterOtherFailure = -99,     // any other failure of the open
};

// Property ids of SetProperty. Only OutputFolder and BaseName read the text; only id 40 would read b.
enum ConverterProperty : int {
    PropertyOutputFolder = 1,     // text: made absolute, a trailing '/' added
    PropertyBaseName = 2,         // text
    PropertyZoom = 3,             // percent, clamped to 10..200
    PropertyBackgroundColor = 4,  // 0xRRGGBB
    PropertyOutputType = 5,       // 2..22 kept, anything else gives 1 (BMP)
    PropertyBitDepth = 6,
    PropertyHorizontalDpi = 7,    // clamped to 72..1200
    PropertyVerticalDpi = 8,      // clamped to 72..1200
    PropertyQuality = 9,
    PropertyCompression = 10,
    PropertyMultiPageTiff = 11,   // flag
    PropertyGreyFlag = 12,        // flag
    PropertyWidth = 13,           // taken when above 0
    PropertyHeight = 14,          // taken when above 0
    PropertyRotation = 15,        // degrees
    PropertyDrawText = 16,
    PropertyReserved = 40,        // accepted without effect
    PropertyCallbackArgument = 91,
    PropertyCallbackFunction = 92,
    PropertyOptionFlag = 93,      // flag
};

// Property 92 holds a ConverterProgressFunction, called after each written page with the value of property 91.
// An answer of 2 asks to stop: the value of property 91 is then called as a ConverterStopFunction with 0 and
// the page answers ConverterStopped. It is also polled while a page is drawn, so that a long page can be
// stopped: an answer of 2 there ends the drawing, the page is not written, and it answers ConverterStopped
// the same way.
using ConverterProgressFunction = int (*)(intptr_t callbackArgument);
using ConverterStopFunction = void (*)(int);

// Opens inputPath; password1 is tried as the owner password, password2 as the user password (null means "").
ConverterHandle OpenDocument(const char* inputPath, const char* password1, const char* password2);

// The document's page count, 0 without a document, ConverterNullHandle for a null handle.
int GetPageCount(ConverterHandle handle);

int SetProperty(ConverterHandle handle, int id, const char* text, intptr_t a, intptr_t b);

// Renders page pageNumber (from 1) and writes it. With outputName null the file is the output folder, the base
// name, the page number as five digits and the extension of the output type. Otherwise the folder part of
// outputName and its extension (from the last '.' of its file-name part) are dropped and what remains is the
// file name, so "report.v2.0001.gif" writes "report.v2.0001.<ext>".
int ConvertPage(ConverterHandle handle, int pageNumber, const char* outputName);

// Completes the file that collects the pages of a multi-page TIFF: 1 when it was written, or when there
// is none (no page was added, or the output is one file per page); ConverterBadPage when it could not be
// written, GetFailureText then says why; ConverterNullHandle.
int FinishDocument(ConverterHandle handle);

// Why the last ConvertPage or FinishDocument of this handle failed, such as "cannot write
// /out/x0001.gif: Permission denied"; empty after a success, and null for a null handle.
const char* GetFailureText(ConverterHandle handle);

// Completes what FinishDocument completes when it was not called, and destroys the converter. 1, or
// ConverterBadPage when the multi-page file could not be written; ConverterNullHandle.
int CloseDocument(ConverterHandle handle);
