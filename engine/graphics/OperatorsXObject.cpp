// XObjects, images, inline images, forms, transparency groups, annotation appearances and the Type 3
// glyph metrics.
#include "engine/core/CrossReferenceTable.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfLexer.h"
#include "engine/core/PdfParser.h"
#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/ContentInterpreter.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/graphics/ImageSampleConverter.h"
#include "engine/graphics/MatrixHelpers.h"
#include "engine/graphics/ResourceScope.h"
#include "engine/stream/EmbeddedSourceStream.h"
#include "engine/stream/JPXDecodeStream.h"
#include "engine/stream/MemorySourceStream.h"
#include "engine/stream/Stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The lenient reading means a malformed entry does not reject its array: a BBox of [0 0 /X 50] is
// read as 0, 0, 0, 50.
double numberAt(PdfArray* array, int i) {
    PdfObject obj;
    array->get(i, &obj);
    double v = obj.isNum() ? obj.getNum() : 0;
    obj.release();
    return v;
}

// The entry under its full key, or under the inline-image abbreviation when the full key is absent.
PdfObject* lookupImageKey(Dictionary* dict, const char* key, const char* abbreviation, PdfObject* out) {
    dict->lookup(key, out);
    if (out->isNull() && abbreviation) {
        // The null result is released before the same object is filled again. The caller releases
        // whichever result it ends up with.
        out->release();
        dict->lookup(abbreviation, out);
    }
    return out;
}

// Stands in for the device while hidden optional content runs: the defaults draw nothing.
class HiddenContentDevice : public OutputDevice {
public:
    bool hasTopDownYAxis() override { return false; }
    bool wantsGlyphCalls() override { return false; }
    bool runsType3Glyphs() override { return false; }
};

// An image's colour space: a name may be a resource, else a family name; without the entry the
// colour-mode number of a JPX stream decides (1 gray, 2 RGB, 3 CMYK). Null when there is none.
std::unique_ptr<ColorSpace> imageColorSpace(Dictionary* dict, ResourceScope* resources, int csMode) {
    PdfObject obj;
    lookupImageKey(dict, "ColorSpace", "CS", &obj);
    if (obj.isName()) {
        PdfObject found;
        // A resource of this name wins over a built-in family. When none is found, obj keeps the
        // name and ColorSpace::parse interprets it.
        resources->lookupColorSpace(obj.getName(), &found);
        if (!found.isNull()) {
            obj.release();
            // The contents of found pass to obj here, so found is not released in this branch; the
            // release at the end of the function covers them.
            obj = found;
        } else {
            found.release();
        }
    }
    std::unique_ptr<ColorSpace> space;
    if (!obj.isNull())
        space = ColorSpace::parse(obj);
    else if (csMode == 1)
        space = std::make_unique<DeviceGrayColorSpace>();
    else if (csMode == 2)
        space = std::make_unique<DeviceRGBColorSpace>();
    else if (csMode == 3)
        space = std::make_unique<DeviceCMYKColorSpace>();
    obj.release();
    return space;
}

bool validBitDepth(int bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16; }

// Decode [1 0] of a stencil mask swaps painted and unpainted samples.
bool maskDecodeInverts(const PdfObject& decode, bool* ok) {
    *ok = true;
    if (decode.isNull()) return false;
    if (!decode.isArray()) {
        *ok = false;
        return false;
    }
    // Only the first value decides: [1 0] inverts and [0 1] does not. A missing array means no
    // inversion, while a value of another kind makes the caller reject the mask.
    PdfObject first;
    decode.getArray()->get(0, &first);
    bool invert = first.isNum() && first.getNum() == 1;
    first.release();
    return invert;
}

// A form's BBox (required) and Matrix (identity by default); false without a usable BBox.
bool readFormGeometry(Dictionary* dict, double bbox[4], double m[6]) {
    PdfObject obj;
    // Only BBox is required. Its values are passed on as written, without sorting the corners.
    if (!dict->lookup("BBox", &obj)->isArray()) {
        obj.release();
        return false;
    }
    for (int i = 0; i < 4; ++i) bbox[i] = numberAt(obj.getArray(), i);
    obj.release();
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    std::copy(identity, identity + 6, m);
    if (dict->lookup("Matrix", &obj)->isArray())
        for (int i = 0; i < 6; ++i) m[i] = numberAt(obj.getArray(), i);
    obj.release();
    return true;
}

} // namespace

//------------------------------------------------------------------------ Do

void ContentInterpreter::opXObject(PdfObject* args, int) {
    // Draws a named external object: checks come first, then the subtype selects image, form or
    // PostScript handling. The name belongs to the operand, while each object fetched here has to
    // be released on every way out.
    if (contentHidden()) return;
    const char* name = args[0].getName();
    PdfObject obj;
    if (!resources->lookupXObject(name, &obj)) return;
    if (!obj.isStream()) {
        reportError(currentPosition(), "XObject '{0:s}' is wrong type", name);
        obj.release();
        return;
    }
    Dictionary* dict = obj.getStream()->dictionary();
    PdfObject subtype;
    if (!dict || !dict->lookup("Subtype", &subtype)->isName()) {
        reportError(currentPosition(), "XObject subtype is missing or wrong type");
        subtype.release();
        obj.release();
        return;
    }
    PdfObject oc;
    // The entry is fetched without resolving it, so the visibility test sees the reference itself
    // and not just the dictionary behind it.
    const bool visible = optionalContentVisible(*dict->lookupNoFetch("OC", &oc));
    oc.release();
    if (!visible) {
        subtype.release();
        obj.release();
        return;
    }
    if (subtype.isName("Image")) {
        // An image is skipped altogether for a device that reports painting text only. For other
        // devices the reference is passed along with the stream, which identifies the image in the
        // file.
        if (out->paintsNonText()) {
            PdfObject ref;
            resources->lookupXObjectReference(name, &ref);
            drawImage(&ref, obj.getStream(), false);
            ref.release();
        }
    } else if (subtype.isName("Form")) {
        PdfObject ref;
        resources->lookupXObjectReference(name, &ref);
        // Such a device takes the form by object number and its content is not run here. That
        // needs a real reference, so a form without one is drawn in the usual way.
        if (out->paintsFormsByReference() && ref.isRef()) {
            out->drawFormByReference(ref.getRefNum(), ref.getRefGen());
        } else {
            int identity;
            // A form can invoke itself directly or through others. Entry is requested first, and a
            // refused form is skipped while the content after it continues.
            if (enterNested(obj.getStream(), &identity)) {
                drawForm(&obj, identity);
                leaveNested(identity);
            }
        }
        ref.release();
    } else if (subtype.isName("PS")) {
        PdfObject level1;
        dict->lookup("Level1", &level1);
        out->drawPostScriptXObject(&obj, level1.isStream() ? &level1 : nullptr);
        level1.release();
    } else {
        reportError(currentPosition(), "Unknown XObject subtype '{0:s}'", subtype.getName());
    }
    subtype.release();
    obj.release();
}

//------------------------------------------------------------------------ images

void ContentInterpreter::drawImage(PdfObject* reference, Stream* str, bool inlineImage) {
    // Validates the parameters and picks one device call. Every break leads to the shared release
    // after the loop, and ok remains false unless a branch completed its drawing, so a failure
    // anywhere is reported once at the end. The order of the branches is the precedence: stencil,
    // opacity channel in the data, SMask, Mask, plain image.
    Dictionary* dict = str->dictionary();
    int bits = 0, csMode = 0;
    // The stream may know its own depth and colour mode, as JPX data does. A depth left at 0 means
    // it must come from the dictionary.
    str->imageParameters(&bits, &csMode);
    PdfObject obj;
    bool ok = false;
    int width = 0, height = 0;
    bool mask = false;

    do {
        if (!dict) break;
        if (!lookupImageKey(dict, "Width", "W", &obj)->isInt()) break;
        width = obj.getInt();
        obj.release();
        if (!lookupImageKey(dict, "Height", "H", &obj)->isInt()) break;
        height = obj.getInt();
        obj.release();
        // Both sizes are positive; the device keeps their product in 64 bits.
        if (width <= 0 || height <= 0) break;

        lookupImageKey(dict, "ImageMask", "IM", &obj);
        if (obj.isBool())
            mask = obj.getBool();
        else if (!obj.isNull())
            break;
        obj.release();

        if (bits == 0) {
            // Only a stencil mask may omit the depth, which is then 1. An ordinary image without
            // it is rejected.
            lookupImageKey(dict, "BitsPerComponent", "BPC", &obj);
            if (obj.isInt())
                bits = obj.getInt();
            else if (mask && obj.isNull())
                bits = 1;
            else
                break;
            obj.release();
            if (!validBitDepth(bits)) break;
        }

        if (mask) {
            // A stencil has one bit per sample. It also needs no colour space, since it only
            // selects where the current fill colour goes, so it is finished before the colour
            // space is looked up.
            if (bits != 1) break;
            bool decodeOk;
            lookupImageKey(dict, "Decode", "D", &obj);
            bool invert = maskDecodeInverts(obj, &decodeOk);
            obj.release();
            if (!decodeOk) break;
            out->drawImageMask(state, reference, str, width, height, invert, inlineImage);
            ok = true;
            break;
        }

        std::unique_ptr<ColorSpace> space = imageColorSpace(dict, resources, csMode);
        if (!space) break;

        lookupImageKey(dict, "Decode", "D", &obj);
        // The converter takes over the colour space, so from here on it is reached through
        // converter.getColorSpace(). The number of components also comes from the converter.
        ImageSampleConverter converter(bits, obj, std::move(space));
        obj.release();
        if (!converter.isOk()) break;
        int nComps = converter.getComponentCount();
        JPXDecodeStream* jpx = str->kind() == streamJPX ? dynamic_cast<JPXDecodeStream*>(str) : nullptr;
        if (jpx) {
            // Code-stream channels beyond the colour space (an opacity channel without a definition)
            // are no part of the image.
            jpx->setColourComponents(nComps);
            jpx->setMatte({});
        }

        // A JPX opacity channel is the soft mask when the dictionary says so (the SMask entry is then
        // ignored); with 2 the colours were blended with the Matte colour by it.
        int inData = 0, opacityBits = 0, opacityWidth = 0, opacityHeight = 0;
        if (jpx && !inlineImage && dict->lookup("SMaskInData", &obj)->isInt()) inData = obj.getInt();
        obj.release();
        // The inData test comes first and protects jpx, which is null for other streams: inData
        // can be nonzero only if jpx was set.
        if ((inData == 1 || inData == 2) && jpx->opacityParameters(&opacityBits, &opacityWidth, &opacityHeight)) {
            if (inData == 2 && dict->lookup("Matte", &obj)->isArray() && obj.getArray()->length() >= nComps) {
                double low[maxColorComponents], range[maxColorComponents];
                const int top = (1 << bits) - 1;
                converter.getColorSpace()->defaultRanges(low, range, top);
                std::vector<double> matte;
                // Converts each matte component from its colour range to the scale of the stored
                // samples. With low 0, range 1 and 8 bits, a matte of 0.5 becomes 0.5 / 1 * 255 =
                // 127.5; a zero range gives 0 and avoids the division.
                for (int i = 0; i < nComps; ++i)
                    matte.push_back(range[i] != 0 ? (numberAt(obj.getArray(), i) - low[i]) / range[i] * top : 0);
                jpx->setMatte(matte);
            }
            obj.release();
            // The opacity stream is owned here and lent to the device, so it has to live until the
            // call below returns. It has its own size and depth, and a null Decode selects the
            // default mapping.
            std::unique_ptr<Stream> maskStr(jpx->makeOpacityStream());
            PdfObject noDecode;
            noDecode.initNull();
            ImageSampleConverter maskConverter(opacityBits, noDecode, std::make_unique<DeviceGrayColorSpace>());
            out->drawSoftMaskedImage(state, reference, str, width, height, &converter, maskStr.get(), opacityWidth,
                                     opacityHeight, &maskConverter);
            ok = true;
            break;
        }

        PdfObject maskObj;
        dict->lookup("SMask", &maskObj);
        // A soft mask stream takes precedence over the Mask entry, which is then not looked at.
        // Inline images do not use it.
        if (maskObj.isStream() && !inlineImage) {
            Stream* maskStr = maskObj.getStream();
            Dictionary* maskDict = maskStr->dictionary();
            int maskWidth, maskHeight;
            // A JPX mask has its depth and colours in the code stream.
            int maskBits = 0, maskMode = 0;
            maskStr->imageParameters(&maskBits, &maskMode);
            // The mask is checked like the image itself, through a nested single-pass block that
            // leaves obj for one release after it. Its size is independent of the image's size.
            bool maskOk = false;
            std::unique_ptr<ImageSampleConverter> maskConverter;
            do {
                if (!maskDict) break;
                if (!lookupImageKey(maskDict, "Width", "W", &obj)->isInt()) break;
                maskWidth = obj.getInt();
                obj.release();
                if (!lookupImageKey(maskDict, "Height", "H", &obj)->isInt()) break;
                maskHeight = obj.getInt();
                obj.release();
                if (maskBits == 0) {
                    if (!lookupImageKey(maskDict, "BitsPerComponent", "BPC", &obj)->isInt()) break;
                    maskBits = obj.getInt();
                    obj.release();
                    if (!validBitDepth(maskBits)) break;
                }
                if (maskWidth <= 0 || maskHeight <= 0) break;
                std::unique_ptr<ColorSpace> maskSpace = imageColorSpace(maskDict, resources, maskMode);
                // The mask must be in device gray, so that it has a single value per sample.
                if (!maskSpace || maskSpace->mode() != csDeviceGray) break;
                // Extra channels in the mask's code stream are no part of the mask, so the decoder
                // is limited to the one gray component.
                if (maskStr->kind() == streamJPX)
                    if (auto* maskJpx = dynamic_cast<JPXDecodeStream*>(maskStr)) maskJpx->setColourComponents(1);
                lookupImageKey(maskDict, "Decode", "D", &obj);
                maskConverter = std::make_unique<ImageSampleConverter>(maskBits, obj, std::move(maskSpace));
                obj.release();
                if (!maskConverter->isOk()) break;
                maskOk = true;
            } while (false);
            obj.release();
            if (maskOk)
                out->drawSoftMaskedImage(state, reference, str, width, height, &converter, maskStr, maskWidth,
                                         maskHeight, maskConverter.get());
            maskObj.release();
            // A faulty soft mask rejects the whole image; it is not drawn unmasked.
            ok = maskOk;
            break;
        }
        maskObj.release();

        dict->lookup("Mask", &maskObj);
        if (maskObj.isArray()) {
            // Colour-key masking needs a low and a high value per component.
            PdfArray* array = maskObj.getArray();
            // Three components need six entries. With fewer the key is dropped and the image is
            // drawn without masking.
            if (array->length() < 2 * nComps) {
                reportError(currentPosition(), "Colour-key mask has too few entries");
                out->drawImage(state, reference, str, width, height, &converter, nullptr, inlineImage);
            } else {
                int maskColors[2 * maxColorComponents];
                // Samples reach the device as bytes, the high byte of wider ones, and so do the ranges.
                const int shift = bits > 8 ? bits - 8 : 0;
                // A 16-bit image shifts by 8, so a limit of 65535 becomes 255 and 32768 becomes
                // 128. Depths up to 8 bits are not shifted.
                for (int i = 0; i < 2 * nComps && i < 2 * maxColorComponents; ++i)
                    maskColors[i] = saturatingDoubleToInt(numberAt(array, i)) >> shift;
                out->drawImage(state, reference, str, width, height, &converter, maskColors, inlineImage);
            }
            ok = true;
        } else if (maskObj.isStream() && !inlineImage) {
            // An explicit mask is a separate stencil stream that may differ in size from the
            // image. As with a soft mask, a faulty one means the image is not drawn.
            Stream* maskStr = maskObj.getStream();
            Dictionary* maskDict = maskStr->dictionary();
            int maskWidth = 0, maskHeight = 0;
            bool maskOk = false, invert = false;
            do {
                if (!maskDict) break;
                if (!lookupImageKey(maskDict, "Width", "W", &obj)->isInt()) break;
                maskWidth = obj.getInt();
                obj.release();
                if (!lookupImageKey(maskDict, "Height", "H", &obj)->isInt()) break;
                maskHeight = obj.getInt();
                obj.release();
                if (maskWidth <= 0 || maskHeight <= 0) break;
                // The stream must declare itself a stencil: a missing ImageMask entry and a false
                // one both fail here.
                if (!lookupImageKey(maskDict, "ImageMask", "IM", &obj)->isBool() || !obj.getBool()) break;
                obj.release();
                bool decodeOk;
                lookupImageKey(maskDict, "Decode", "D", &obj);
                invert = maskDecodeInverts(obj, &decodeOk);
                if (!decodeOk) break;
                maskOk = true;
            } while (false);
            obj.release();
            if (maskOk)
                out->drawMaskedImage(state, reference, str, width, height, &converter, maskStr, maskWidth, maskHeight,
                                     invert);
            ok = maskOk;
        } else {
            out->drawImage(state, reference, str, width, height, &converter, nullptr, inlineImage);
            ok = true;
        }
        maskObj.release();
    } while (false);
    obj.release();

    if (!ok) {
        reportError(currentPosition(), "Bad image parameters");
        return;
    }
    // The product needs 64 bits, since two large int sizes would overflow. A 20 by 20 image adds
    // 400 to the update level, and anything above 1000 pixels adds 1000.
    int64_t cost = (int64_t)width * height;
    updateLevel += cost > 1000 ? 1000 : (int32_t)cost;
}

//------------------------------------------------------------------------ inline images

void ContentInterpreter::opBeginImage(PdfObject*, int) {
    // endConsumed tells whether building the stream already read past EI. If not, the rest is
    // skipped after drawing, so that the parser resumes at the operator behind the image.
    bool endConsumed = false;
    Stream* str = buildInlineImage(&endConsumed);
    if (!str) return;
    if (contentHidden()) {
        // A device that paints nothing still consumes the data, so the content after it parses.
        HiddenContentDevice hidden;
        OutputDevice* device = out;
        out = &hidden;
        drawImage(nullptr, str, true);
        out = device;
    } else {
        drawImage(nullptr, str, true);
    }
    // EI stands in the raw content, so the search runs on the undecoded stream beneath the
    // filters, starting where the decoder stopped.
    if (!endConsumed) skipInlineImageEnd(str->undecodedStream());
    delete str;
}

namespace {

// Decoders that read their input in blocks or to its end: fed straight from the content they would
// swallow the operators after the image.
bool readsAhead(const char* name) {
    return !std::strcmp(name, "DCTDecode") || !std::strcmp(name, "DCT") || !std::strcmp(name, "JPXDecode") ||
           !std::strcmp(name, "JBIG2Decode");
}

bool filtersReadAhead(Dictionary* dict) {
    PdfObject filter;
    // The full key is preferred and F is the inline abbreviation. One such decoder anywhere in a
    // filter array is enough, since all the filters draw on the same content.
    dict->lookup("Filter", &filter);
    if (filter.isNull()) {
        filter.release();
        dict->lookup("F", &filter);
    }
    bool ahead = false;
    if (filter.isName()) {
        ahead = readsAhead(filter.getName());
    } else if (filter.isArray()) {
        for (int32_t i = 0; i < filter.getArray()->length() && !ahead; ++i) {
            PdfObject name;
            filter.getArray()->get(i, &name);
            ahead = name.isName() && readsAhead(name.getName());
            name.release();
        }
    }
    filter.release();
    return ahead;
}

} // namespace

// Reads key and value pairs up to ID, then wraps the data that follows in a stream with its
// filters. The caller owns the result, which is null if the content ends too early or no source
// stream is current. After ID the bytes are image data, so the parser must not read another object
// until they have been consumed.
Stream* ContentInterpreter::buildInlineImage(bool* endConsumed) {
    PdfObject dictObj;
    dictObj.initDictionary(xref);
    PdfObject obj;
    parser->readObject(&obj);
    while (!obj.isCommand("ID") && !obj.isEOF()) {
        if (!obj.isName()) {
            reportError(currentPosition(), "Inline image dictionary key must be a name object");
            obj.release();
        } else {
            // The key is copied because obj is reused for the value. The paths that do not reach
            // add free the copy themselves.
            char* key = copyCString(obj.getName());
            obj.release();
            parser->readObject(&obj);
            if (obj.isEOF() || obj.isError()) {
                freeMemory(key);
                break;
            }
            // An operator in place of a value: the key has none; ID still ends the dictionary.
            if (obj.isCommand()) {
                freeMemory(key);
                continue;
            }
            dictObj.getDictionary()->add(key, &obj);
        }
        parser->readObject(&obj);
    }
    // Errors and the regular ID also leave the loop, so the end of the content is told apart here:
    // then there is no data to build an image from.
    if (obj.isEOF()) {
        reportError(currentPosition(), "End of file in inline image");
        obj.release();
        dictObj.release();
        return nullptr;
    }
    // An error value ends the dictionary where it stands; the image is built from what was read.
    obj.release();
    Stream* source = parser->getLexer()->currentStream();
    if (!source) {
        dictObj.release();
        return nullptr;
    }
    SourceStream* str;
    if (filtersReadAhead(dictObj.getDictionary())) {
        // The data is taken up to its EI first, so the decoder reads only the image.
        std::vector<char> data;
        readInlineImageData(source, &data);
        // The extra byte keeps the size above zero for an empty image. The buffer is handed to the
        // memory stream, which frees it because ownsBuffer is set below.
        char* buffer = (char*)allocMemory((int32_t)data.size() + 1);
        if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
        auto* memory = new MemorySourceStream(buffer, 0, (int64_t)data.size(), &dictObj);
        memory->ownsBuffer = true;
        str = memory;
        *endConsumed = true;
    } else {
        // These filters are fed straight from the content stream, without a copy. endConsumed
        // stays false, so opBeginImage looks for EI afterwards.
        str = new EmbeddedSourceStream(source, &dictObj, false, 0);
    }
    // Filters are stacked on the source as the dictionary names them; the stream returned is the
    // one the caller reads and deletes.
    return str->applyFilters(str->dictionaryObject());
}

void ContentInterpreter::readInlineImageData(Stream* source, std::vector<char>* data) {
    // As skipInlineImageEnd, keeping the bytes before the white space that precedes EI.
    for (;;) {
        int c = source->readChar();
        if (c < 0) return;
        size_t n = data->size();
        // The white space after ID was read by the parser: an empty image is "ID EI".
        if (c == 'I' && n >= 1 && (*data)[n - 1] == 'E' &&
            (n == 1 || PdfLexer::isWhitespace((unsigned char)(*data)[n - 2]))) {
            int next = source->peekChar();
            if (next < 0 || PdfLexer::isWhitespace(next) || PdfLexer::isDelimiter(next)) {
                data->resize(n == 1 ? 0 : n - 2);
                return;
            }
        }
        // The content stream bounds the data; beyond what a 32-bit size holds it is not an image.
        if (n >= (size_t)INT32_MAX - 1) return;
        data->push_back((char)c);
    }
}

void ContentInterpreter::skipInlineImageEnd(Stream* str) {
    // The data ends at an EI that stands alone: white space before it, and white space, a delimiter or
    // the end of the data after it. EI inside binary samples is not the end.
    int prev2 = ' ', prev1 = -2;
    for (;;) {
        int c = str->readChar();
        if (c < 0) return;
        if (prev1 == 'E' && c == 'I' && PdfLexer::isWhitespace(prev2)) {
            // The character after EI is only peeked at, so a delimiter that begins the next object
            // stays in the stream for the parser. In " EI Q" the search stops before the second
            // space.
            int next = str->peekChar();
            if (next < 0 || PdfLexer::isWhitespace(next) || PdfLexer::isDelimiter(next)) return;
        }
        prev2 = prev1;
        prev1 = c;
    }
}

// buildInlineImage reads ID as part of the dictionary, so it arrives here as an operator only when
// it stands outside an inline image.
void ContentInterpreter::opImageData(PdfObject*, int) { reportError(currentPosition(), "Got 'ID' operator"); }

// The EI of an image is consumed with its data, so one that gets here has no matching image.
void ContentInterpreter::opEndImage(PdfObject*, int) { reportError(currentPosition(), "Got 'EI' operator"); }

//------------------------------------------------------------------------ Type 3 metrics

void ContentInterpreter::opSetCharWidth(PdfObject* args, int) {
    out->setType3GlyphWidth(state, args[0].getNum(), args[1].getNum());
}

void ContentInterpreter::opSetCacheDevice(PdfObject* args, int) {
    out->setType3GlyphBox(state, args[0].getNum(), args[1].getNum(), args[2].getNum(), args[3].getNum(),
                          args[4].getNum(), args[5].getNum());
}

//------------------------------------------------------------------------ forms

void ContentInterpreter::drawForm(PdfObject* str, int) {
    // Collects what drawFormGroup needs from the form's dictionary: geometry, resources and the
    // optional transparency group. The caller has already entered the nested stream and leaves it
    // afterwards.
    Dictionary* dict = str->getStream()->dictionary();
    if (!dict) return;
    PdfObject obj;
    if (!dict->lookup("FormType", &obj)->isNull() && !(obj.isInt() && obj.getInt() == 1))
        reportError(currentPosition(), "Unknown form type");
    obj.release();

    double bbox[4], m[6];
    if (!readFormGeometry(dict, bbox, m)) {
        reportError(currentPosition(), "Bad form bounding box");
        return;
    }

    PdfObject resObj;
    // Without a usable Resources dictionary a null pointer is passed on. resObj keeps the
    // dictionary alive until the form has been drawn, so its release comes last.
    dict->lookup("Resources", &resObj);
    Dictionary* resDict = resObj.isDictionary() ? resObj.getDictionary() : nullptr;

    bool transparencyGroup = false, isolated = false, knockout = false;
    std::unique_ptr<ColorSpace> blendingColorSpace;
    PdfObject group;
    if (dict->lookup("Group", &group)->isDictionary()) {
        Dictionary* g = group.getDictionary();
        // Only a group of the Transparency kind counts. For any other, the form is drawn directly
        // into the current target, and the colour space and flags keep their defaults.
        if (g->lookup("S", &obj)->isName("Transparency")) {
            transparencyGroup = true;
            PdfObject cs;
            if (!g->lookup("CS", &cs)->isNull()) blendingColorSpace = ColorSpace::parse(cs);
            cs.release();
            PdfObject flag;
            if (g->lookup("I", &flag)->isBool()) isolated = flag.getBool();
            flag.release();
            if (g->lookup("K", &flag)->isBool()) knockout = flag.getBool();
            flag.release();
        }
        obj.release();
    }
    group.release();

    drawFormGroup(str, resDict, m, bbox, transparencyGroup, false, blendingColorSpace.get(), isolated, knockout,
                  false, nullptr, nullptr);
    resObj.release();
}

// Common path of forms, soft masks and annotation appearances. It pushes resources and state,
// moves into form space, clips to the box, runs the content and undoes all of that in reverse. A
// group is collected between beginTransparencyGroup and endTransparencyGroup, and is used only
// after the outer state is back.
void ContentInterpreter::drawFormGroup(PdfObject* str, Dictionary* resDict, const double* m, const double* bbox,
                                       bool transparencyGroup, bool softMask, ColorSpace* blendingColorSpace,
                                       bool isolated, bool knockout, bool alpha, Function* transfer,
                                       Color* backdrop) {
    pushResources(resDict);
    saveState();
    // A path left unfinished by the caller must not become part of the box clip built below.
    state->clearPath();
    PdfParser* savedParser = parser;

    state->concatCTM(m[0], m[1], m[2], m[3], m[4], m[5]);
    out->updateTransform(state, m[0], m[1], m[2], m[3], m[4], m[5]);

    // The box is given in form space, so this follows the concatenation. All four corners are
    // traced because a rotated matrix turns the box into a slanted shape. The path is cleared
    // afterwards, so the content starts without one.
    state->moveTo(bbox[0], bbox[1]);
    state->lineTo(bbox[2], bbox[1]);
    state->lineTo(bbox[2], bbox[3]);
    state->lineTo(bbox[0], bbox[3]);
    state->closePath();
    state->clipToPath();
    out->clipPath(state);
    state->clearPath();

    // Blend mode, opacity and soft mask apply to the group as a whole, so its content starts from
    // neutral values. With a fill opacity of 0.5 the content is collected at 1, and
    // paintTransparencyGroup later receives the restored state that holds 0.5. Without this reset
    // the opacity would count twice.
    if (softMask || transparencyGroup) {
        if (state->getBlendMode() != blendNormal) {
            state->setBlendMode(blendNormal);
            out->updateBlendMode(state);
        }
        if (state->getFillOpacity() != 1) {
            state->setFillOpacity(1);
            out->updateFillOpacity(state);
        }
        if (state->getStrokeOpacity() != 1) {
            state->setStrokeOpacity(1);
            out->updateStrokeOpacity(state);
        }
        out->clearSoftMask(state);
        out->beginTransparencyGroup(state, bbox, blendingColorSpace, isolated, knockout, softMask);
    }

    {
        // Made after the form matrix is in place, so that patterns in the content are laid out in
        // form space. Its scope covers the end of the group and closes before the state is
        // restored.
        NestedBaseMatrix base(*this);
        display(str, false);
        if (softMask || transparencyGroup) out->endTransparencyGroup(state);
    }
    parser = savedParser;
    restoreState();
    popResources();

    // This follows restoreState because a soft mask set inside the saved state would be lost with
    // it, and a group must be painted with the caller's opacity, blend mode and clip.
    if (softMask)
        out->setSoftMask(state, bbox, alpha, transfer, backdrop);
    else if (transparencyGroup)
        out->paintTransparencyGroup(state, bbox);
}

//------------------------------------------------------------------------ annotation appearances

// A point of default user space through the base matrix and the inverse of the current transform.
void ContentInterpreter::mapToUserSpace(const double* ictm, double x, double y, double* ux, double* uy) const {
    // The first step goes to device space, the second back from there to the user space in force
    // now. If the two transforms are equal, the point comes out unchanged.
    const double dx = baseMatrix[0] * x + baseMatrix[2] * y + baseMatrix[4];
    const double dy = baseMatrix[1] * x + baseMatrix[3] * y + baseMatrix[5];
    *ux = ictm[0] * dx + ictm[2] * dy + ictm[4];
    *uy = ictm[1] * dx + ictm[3] * dy + ictm[5];
}

// Draws an annotation's appearance stream fitted to its rectangle, then its border if it has one
// with a positive width. The rectangle arrives in default user space and is first mapped to the
// current one. A hidden appearance, or one without a usable BBox, ends the method before the
// border too.
void ContentInterpreter::drawAnnotation(PdfObject* appearance, const AnnotationBorder* border, double xMin,
                                        double yMin, double xMax, double yMax) {
    double ictm[6];
    // Without an inverse the rectangle cannot be mapped to user space, so nothing is drawn.
    if (!invertMatrix(state->getCTM(), ictm)) return;

    // The rectangle in the current user space.
    double x0, y0, x1, y1;
    mapToUserSpace(ictm, xMin, yMin, &x0, &y0);
    mapToUserSpace(ictm, xMax, yMax, &x1, &y1);
    // A flip or a quarter turn between the two spaces can exchange the corners; the fitting below
    // relies on x0 <= x1 and y0 <= y1.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);

    if (appearance->isStream()) {
        Dictionary* dict = appearance->getStream()->dictionary();
        PdfObject obj;
        if (dict && !optionalContentVisible(*dict->lookupNoFetch("OC", &obj))) {
            obj.release();
            return;
        }
        obj.release();
        double bbox[4], m[6];
        if (!dict || !readFormGeometry(dict, bbox, m)) {
            reportError(currentPosition(), "Bad form bounding box");
            return;
        }

        // Two opposite corners of the box go through the form's matrix and are then sorted, giving
        // the extent that must land on the rectangle.
        double fx0 = bbox[0] * m[0] + bbox[1] * m[2] + m[4];
        double fy0 = bbox[0] * m[1] + bbox[1] * m[3] + m[5];
        double fx1 = bbox[2] * m[0] + bbox[3] * m[2] + m[4];
        double fy1 = bbox[2] * m[1] + bbox[3] * m[3] + m[5];
        if (fx0 > fx1) std::swap(fx0, fx1);
        if (fy0 > fy1) std::swap(fy0, fy1);
        // A box without extent in one direction keeps scale 1 there, which avoids a division by
        // zero.
        double sx = fx1 == fx0 ? 1 : (x1 - x0) / (fx1 - fx0);
        double sy = fy1 == fy0 ? 1 : (y1 - y0) / (fy1 - fy0);
        // Appends a scale and a move to the form's matrix. A box of 0 0 100 50 with the identity
        // matrix and a rectangle from (200,400) to (300,500) gives sx 1, sy 2 and the offsets 200
        // and 400, so the corner (100,50) lands on (300,500).
        m[0] *= sx;
        m[2] *= sx;
        m[4] = sx * (m[4] - fx0) + x0;
        m[1] *= sy;
        m[3] *= sy;
        m[5] = sy * (m[5] - fy0) + y0;

        PdfObject resObj;
        dict->lookup("Resources", &resObj);
        int identity;
        // The appearance is drawn as a plain form, neither as a transparency group nor as a mask.
        if (enterNested(appearance->getStream(), &identity)) {
            drawFormGroup(appearance, resObj.isDictionary() ? resObj.getDictionary() : nullptr, m, bbox, false,
                          false, nullptr, false, false, false, nullptr, nullptr);
            leaveNested(identity);
        }
        resObj.release();
    }

    if (border && border->width > 0) {
        // The border colour is given in RGB, so the colour space must be switched before the
        // colour is set. A stroke pattern from earlier content would otherwise still be attached.
        if (state->getStrokeColorSpace()->mode() != csDeviceRGB) {
            state->setStrokePattern(nullptr);
            state->setStrokeColorSpace(std::make_unique<DeviceRGBColorSpace>());
            out->updateStrokeColorSpace(state);
        }
        Color color = {};
        color.c[0] = doubleToComponent(border->r);
        color.c[1] = doubleToComponent(border->g);
        color.c[2] = doubleToComponent(border->b);
        state->setStrokeColor(&color);
        out->updateStrokeColor(state);
        // The width is given in default user space, so a scale factor is measured by mapping the
        // vector (1,1) without translation. If it becomes (2,2), r is sqrt((4 + 4) * 0.5) = 2, and
        // a border of width 1 is stroked with width 2. Dash lengths use the same factor.
        double vx = baseMatrix[0] + baseMatrix[2], vy = baseMatrix[1] + baseMatrix[3];
        double dx = ictm[0] * vx + ictm[2] * vy, dy = ictm[1] * vx + ictm[3] * vy;
        double r = std::sqrt((dx * dx + dy * dy) * 0.5);
        state->setLineWidth(border->width * r);
        out->updateLineWidth(state);
        // Annotations share one state: a solid border must not inherit the dash of an earlier one.
        std::vector<double> dash;
        if (border->style == 1)
            for (int i = 0; i < border->dashLength; ++i) dash.push_back(border->dash[i] * r);
        // The device is told unless both the new and the current pattern are empty, that is, when
        // a solid line stays solid.
        if (!dash.empty() || state->getLineDashLength() > 0) {
            state->setLineDash(std::move(dash), 0);
            out->updateLineDash(state);
        }
        state->clearPath();
        if (border->style == 4) {
            // An underline runs along the bottom edge of the rectangle in default user space, whatever
            // the direction of the device's y axis.
            double ux0, uy0, ux1, uy1;
            mapToUserSpace(ictm, xMin, yMin, &ux0, &uy0);
            mapToUserSpace(ictm, xMax, yMin, &ux1, &uy1);
            state->moveTo(ux0, uy0);
            state->lineTo(ux1, uy1);
        } else {
            state->moveTo(x0, y0);
            state->lineTo(x1, y0);
            state->lineTo(x1, y1);
            state->lineTo(x0, y1);
            state->closePath();
        }
        out->strokePath(state);
        state->clearPath();
    }
}
