// Temporary stand-in until the converter is wired to the engine: no document ever opens.
#include "converter/Converter.h"

ConverterHandle OpenDocument(const char*, const char*, const char*) { return ConverterCannotOpen; }

int GetPageCount(ConverterHandle) { return ConverterNullHandle; }

int SetProperty(ConverterHandle, int, const char*, intptr_t, intptr_t) { return ConverterNullHandle; }

int ConvertPage(ConverterHandle, int, const char*) { return ConverterNullHandle; }

int CloseDocument(ConverterHandle) { return ConverterNullHandle; }
