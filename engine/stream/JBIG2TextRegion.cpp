// Symbol dictionaries and text regions of the JBIG2 filter.
#include <algorithm>
#include <cstring>

#include "engine/core/ErrorReport.h"
#include "engine/stream/JBIG2DecodeStream.h"
#include "engine/stream/JBIG2Segments.h"

namespace {

// Smallest n with 2^n >= count: 5 gives 3, 4 gives 2, and both 0 and 1 give 0. Callers limit the
// count to jbig2MaxSymbols first.
int codeLengthFor(uint64_t count) {
    int n = 0;
    while ((uint64_t(1) << n) < count) ++n;
    return n;
}

// The next user table of the referred-to code tables, or null.
const JBIG2HuffmanTableLine* nextUserTable(const std::vector<JBIG2CodeTable*>& tables, size_t* index) {
    // The index moves on with each table handed out, so the order in which the selectors are
    // evaluated decides which table each one gets.
    if (*index >= tables.size()) return nullptr;
    return tables[(*index)++]->lines.data();
}

}  // namespace

bool JBIG2DecodeStream::readSymbolDictionary(JBIG2ByteReader& reader, uint32_t number,
                                             const std::vector<uint32_t>& refs) {
    // Encoders differ on an aggregate of one instance: the standard codes it as a plain refinement,
    // others as a one-instance text region. The standard form first; when that fails, the other.
    JBIG2ByteReader start = reader;
    // Set by the decoder when it meets a one-instance aggregate. Without one, both readings are
    // the same and a second attempt would fail alike.
    bool sawSingle = false;
    if (decodeSymbolDictionary(reader, number, refs, false, &sawSingle)) return true;
    if (!sawSingle) return false;
    // The failed attempt has moved the reader and used up pixel work. The reader goes back first,
    // because the new budget is taken from its remaining bytes.
    reader = start;
    setBudget(reader.remaining());
    return decodeSymbolDictionary(reader, number, refs, true, &sawSingle);
}

// Reads the header, gathers input symbols and code tables, decodes the new symbols by height
// class, then applies the export flags. The dictionary is stored as the last step, so a false
// return leaves none behind and the caller can try again.
bool JBIG2DecodeStream::decodeSymbolDictionary(JBIG2ByteReader& reader, uint32_t number,
                                               const std::vector<uint32_t>& refs, bool singleAsText,
                                               bool* sawSingle) {
    uint32_t flags;
    if (!reader.readU16(&flags)) {
        reportError(-1, "Unexpected EOF in JBIG2 stream");
        return false;
    }
    const bool huff = flags & 1;
    const bool refAgg = (flags >> 1) & 1;
    const int dhSelector = int((flags >> 2) & 3);
    const int dwSelector = int((flags >> 4) & 3);
    const int sizeSelector = int((flags >> 6) & 1);
    const int aggSelector = int((flags >> 7) & 1);
    const bool contextUsed = (flags >> 8) & 1;
    const bool contextRetained = (flags >> 9) & 1;
    const int genericTemplate = int((flags >> 10) & 3);
    const int refinementTemplate = int((flags >> 12) & 1);

    GenericParameters generic;
    generic.templateId = genericTemplate;
    RefinementParameters refinement;
    refinement.templateId = refinementTemplate;
    bool ok = true;
    // Adaptive pixels are present only with arithmetic coding: four pairs for template 0, one for
    // the others. Reading the wrong number would shift every later header field.
    if (!huff) {
        int pairs = genericTemplate == 0 ? 4 : 1;
        for (int i = 0; i < pairs && ok; ++i) ok = reader.readS8(&generic.atX[i]) && reader.readS8(&generic.atY[i]);
    }
    // This does not depend on huff: refinement bitmaps are arithmetic-coded in both modes.
    if (ok && refAgg && refinementTemplate == 0)
        ok = reader.readS8(&refinement.atX[0]) && reader.readS8(&refinement.atY[0]) &&
             reader.readS8(&refinement.atX[1]) && reader.readS8(&refinement.atY[1]);
    uint32_t exportedCount = 0, newCount = 0;
    if (ok) ok = reader.readU32(&exportedCount) && reader.readU32(&newCount);
    if (!ok) {
        reportError(-1, "Unexpected EOF in JBIG2 stream");
        return false;
    }

    std::vector<const JBIG2BitmapSegment*> symbols;
    std::vector<JBIG2CodeTable*> codeTables;
    JBIG2SymbolDictionary* inputDictionary = nullptr;
    uint64_t inputCount = 0;
    // A reference that is not found is skipped here. Symbols are numbered in reference order, and
    // the last dictionary listed is the one whose saved contexts may be reused.
    for (uint32_t ref : refs) {
        JBIG2SegmentData* segment = findSegment(ref);
        if (!segment) continue;
        if (segment->kind() == JBIG2SegmentData::symbolDictionaryKind) {
            auto* dictionary = static_cast<JBIG2SymbolDictionary*>(segment);
            inputCount += dictionary->symbols.size();
            if (inputCount > jbig2MaxSymbols) {
                reportError(-1, "Too many symbols in JBIG2 symbol dictionary");
                return false;
            }
            // These pointers are borrowed from the dictionaries. An entry can be null, since an
            // exported symbol without a bitmap keeps its place.
            for (auto& symbol : dictionary->symbols) symbols.push_back(symbol.get());
            inputDictionary = dictionary;
        } else if (segment->kind() == JBIG2SegmentData::codeTableKind) {
            codeTables.push_back(static_cast<JBIG2CodeTable*>(segment));
        }
    }
    // Each new symbol takes at least a Huffman code of a bit or an arithmetic decision, of which a
    // byte holds at most 2^18 (see setBudget).
    const uint64_t dataBytes = uint64_t(reader.remaining()) + 8;
    // The sum is 64-bit so that two large counts cannot wrap below the limit. With 2 bytes left in
    // Huffman mode the bound is (2 + 8) * 8 = 80 new symbols.
    const uint64_t total = inputCount + newCount;
    if (uint64_t(newCount) > (huff ? dataBytes << 3 : dataBytes << 18) || total > jbig2MaxSymbols) {
        reportError(-1, "Too many symbols in JBIG2 symbol dictionary");
        return false;
    }
    // The width covers symbols still to be decoded, so it stays the same through the whole
    // dictionary. At least one bit is used here, while a text region with a single symbol uses
    // none.
    const int symbolCodeLength = std::max(1, codeLengthFor(total));

    // User tables are taken in the order height, width, bitmap size, aggregate count; reordering
    // these statements would hand them to the wrong fields.
    size_t userIndex = 0;
    const JBIG2HuffmanTableLine *dhTable = nullptr, *dwTable = nullptr, *sizeTable = nullptr, *aggTable = nullptr;
    if (huff) {
        dhTable = dhSelector == 0 ? jbig2StandardTable(4)
                  : dhSelector == 1 ? jbig2StandardTable(5)
                                    : nextUserTable(codeTables, &userIndex);
        dwTable = dwSelector == 0 ? jbig2StandardTable(2)
                  : dwSelector == 1 ? jbig2StandardTable(3)
                                    : nextUserTable(codeTables, &userIndex);
        sizeTable = sizeSelector == 0 ? jbig2StandardTable(1) : nextUserTable(codeTables, &userIndex);
        aggTable = aggSelector == 0 ? jbig2StandardTable(1) : nextUserTable(codeTables, &userIndex);
        if (!dhTable || !dwTable || !sizeTable || !aggTable) return false;
    }

    // Contexts must be set up before the first decoded value. Saved ones are used when the flag
    // asks for them and a dictionary was referred to; the pointer is null if that dictionary
    // retained none.
    if (!huff) {
        const ArithmeticContextTable* saved =
            contextUsed && inputDictionary ? inputDictionary->genericContexts.get() : nullptr;
        resetGenericContexts(genericTemplate, saved);
        resetIntegerContexts(symbolCodeLength);
        startArithmetic(reader);
    } else {
        huffman.setInput(&reader);
    }
    // Needed in Huffman mode too, because refined symbols there are still arithmetic-coded.
    if (refAgg) {
        const ArithmeticContextTable* saved =
            contextUsed && inputDictionary ? inputDictionary->refinementContexts.get() : nullptr;
        resetRefinementContexts(refinementTemplate, saved);
    }

    // New symbols are owned here until exported; known lists the input and new symbols decoded so far.
    std::vector<std::unique_ptr<JBIG2BitmapSegment>> newSymbols;
    // A position in this list is a symbol ID: inputs first, then new symbols in decoding order.
    // The separate symbols list must not grow, since its size marks that border during export.
    std::vector<const JBIG2BitmapSegment*> known(symbols);
    // The header's count is not yet backed by data, so at most 65536 places are reserved in
    // advance and the vector grows from there.
    newSymbols.reserve(std::min<uint32_t>(newCount, 1u << 16));
    int64_t classHeight = 0;
    // One pass decodes one height class: a height change, then width changes up to an out-of-band
    // value.
    while (newSymbols.size() < newCount) {
        if (exhausted()) return false;
        int64_t dh;
        if (huff) {
            // Out-of-band has no meaning for a height, so here it fails the dictionary, whereas
            // for a width it ends the class.
            if (!huffman.decode(dhTable, &dh)) return false;
        } else {
            int32_t v;
            if (!arithmetic.decodeInteger(iadh, &v)) return false;
            dh = v;
        }
        // A decrease must leave a height of at least 1: from 10, a change of -9 gives 1 and -10 is
        // refused. The check comes before the addition.
        if (dh < 0 && -dh >= classHeight) {
            reportError(-1, "Bad delta-height value in JBIG2 symbol dictionary");
            return false;
        }
        classHeight += dh;
        if (classHeight > INT32_MAX) return false;
        // Widths start again from 0 in each class, while the height carries over. totalWidth is
        // the width of the bitmap that a Huffman-coded class shares, and classFirst is where its
        // symbols begin.
        int64_t symbolWidth = 0, totalWidth = 0;
        size_t classFirst = newSymbols.size();
        std::vector<int64_t> widths;
        for (;;) {
            if (exhausted()) return false;
            int64_t dw;
            if (huff) {
                // Out-of-band ends the height class; a code that is not in the table looks the
                // same and ends it too.
                if (!huffman.decode(dwTable, &dw)) break;
            } else {
                int32_t v;
                if (!arithmetic.decodeInteger(iadw, &v)) break;
                dw = v;
            }
            if (dw < 0 && -dw >= symbolWidth) {
                reportError(-1, "Bad delta-width value in JBIG2 symbol dictionary");
                return false;
            }
            // Tested after the width is read, not before: the last symbol of a class is still
            // followed by an out-of-band value that has to be consumed.
            if (newSymbols.size() >= newCount) return false;
            symbolWidth += dw;
            // Changes of 8, 2 and -3 give widths 8, 10 and 7, and a total of 25.
            totalWidth += symbolWidth;
            if (symbolWidth > INT32_MAX || totalWidth > INT32_MAX) return false;
            // Every pixel of a new symbol is decoded (there is no typical prediction here): its area
            // counts against what the data can hold, before its bitmap is made.
            if (!(huff && !refAgg) && addPixelWork(uint64_t(symbolWidth) * uint64_t(classHeight))) {
                reportError(-1, "JBIG2 symbols larger than their data");
                return false;
            }
            // In this mode a class sends its widths first and one bitmap for all its symbols
            // afterwards. The null entries hold the places that the slices fill below.
            if (huff && !refAgg) {
                widths.push_back(symbolWidth);
                newSymbols.push_back(nullptr);
                continue;
            }
            // The bitmap follows its width directly. It need not join known, which is looked up
            // only when refAgg is set.
            if (!refAgg) {
                auto symbol = decodeGeneric(reader, symbolWidth, classHeight, generic);
                newSymbols.push_back(std::move(symbol));
                continue;
            }
            // Refinement/aggregate coding.
            int64_t instances;
            if (huff) {
                if (!huffman.decode(aggTable, &instances)) return false;
            } else {
                int32_t v;
                if (!arithmetic.decodeInteger(iaai, &v)) return false;
                instances = v;
            }
            // Recorded before any of the instance is decoded, so that the caller learns of it even
            // when this attempt fails.
            if (instances == 1) *sawSingle = true;
            if (instances == 1 && !singleAsText) {
                uint32_t id;
                int64_t rdx, rdy, size = 0;
                if (huff) {
                    // The fields come in a fixed order: symbol ID, x offset, y offset, then the
                    // byte size of the refinement data.
                    id = huffman.readBits(symbolCodeLength);
                    if (!huffman.decode(jbig2StandardTable(15), &rdx) || !huffman.decode(jbig2StandardTable(15), &rdy) ||
                        !huffman.decode(jbig2StandardTable(1), &size))
                        return false;
                    // The refinement data starts on a byte boundary. The bit reader takes one byte
                    // at a time, so after the reset the reader's position is exactly that start.
                    huffman.reset();
                    // A size that is negative or larger than the rest of the data is cut to what
                    // is left, which keeps the arithmetic decoder inside the buffer.
                    if (size < 0 || uint64_t(size) > reader.remaining()) size = int64_t(reader.remaining());
                    startArithmetic(reader.data + reader.position, size_t(size));
                } else {
                    int32_t x, y;
                    id = arithmetic.decodeSymbolId(symbolCodeLength, iaid);
                    if (!arithmetic.decodeInteger(iardx, &x) || !arithmetic.decodeInteger(iardy, &y)) return false;
                    rdx = x, rdy = y;
                }
                // Only symbols already decoded are in known, so this also refuses a reference to
                // the symbol itself or to a later one.
                if (id >= known.size() || !known[id]) return false;
                // The template and adaptive pixels were set once from the header; reference and
                // offsets change with each symbol.
                refinement.reference = known[id];
                refinement.dx = rdx;
                refinement.dy = rdy;
                refinement.typicalPrediction = false;
                auto symbol = decodeRefinement(symbolWidth, classHeight, refinement);
                // Continue after the stated size, however many bytes the arithmetic decoder used.
                // The bit reader was reset, so its next read starts there.
                if (huff) reader.seek(reader.position + size_t(size));
                // The raw pointer is taken before the move and stays valid after it, because
                // moving the owner does not move the bitmap.
                known.push_back(symbol.get());
                newSymbols.push_back(std::move(symbol));
            } else {
                // The count has to fit the 32-bit field below. A single instance also gets here
                // when singleAsText is set.
                if (instances <= 0 || instances > UINT32_MAX) return false;
                // The symbol is decoded as a small text region of its own size, drawing on the
                // symbols known so far. It goes on with the current coder and contexts instead of
                // starting new ones.
                TextParameters text;
                text.huffman = huff;
                text.refine = true;
                text.width = symbolWidth;
                text.height = classHeight;
                text.instances = uint32_t(instances);
                // Strips of one row, so no T offset is coded per instance; corner 1 below makes T
                // the top row of each symbol.
                text.logStrips = 0;
                text.symbols = &known;
                text.symbolCodeLength = symbolCodeLength;
                text.defaultPixel = 0;
                text.op = combineOr;
                text.transposed = false;
                text.corner = 1;
                text.sOffset = 0;
                // These tables matter in Huffman mode only; with arithmetic coding decodeText
                // ignores them.
                text.firstS = jbig2StandardTable(6);
                text.deltaS = jbig2StandardTable(8);
                text.deltaT = jbig2StandardTable(11);
                text.refinementWidth = text.refinementHeight = text.refinementX = text.refinementY =
                    jbig2StandardTable(15);
                text.refinementSize = jbig2StandardTable(1);
                text.refinementTemplate = refinementTemplate;
                text.refinementAtX[0] = refinement.atX[0], text.refinementAtY[0] = refinement.atY[0];
                text.refinementAtX[1] = refinement.atX[1], text.refinementAtY[1] = refinement.atY[1];
                // text.symbols points at known, so the new symbol is added only after decodeText
                // has returned.
                newSymbols.push_back(decodeText(reader, text));
                known.push_back(newSymbols.back().get());
            }
        }
        if (huff && !refAgg) {
            int64_t size;
            if (!huffman.decode(sizeTable, &size)) return false;
            // The bitmap data is byte-aligned, so the rest of the current byte is dropped.
            huffman.reset();
            // With no columns there is no bitmap to cut, and the class's symbols stay null.
            if (totalWidth == 0) continue;
            // The per-symbol check above leaves this mode out; the class is charged here as one
            // bitmap, before memory is taken for it.
            if (addPixelWork(uint64_t(totalWidth) * uint64_t(classHeight))) {
                reportError(-1, "JBIG2 symbols larger than their data");
                return false;
            }
            auto collective = JBIG2BitmapSegment::create(0, totalWidth, classHeight);
            if (!collective) return false;
            if (size == 0) {
                // Uncompressed rows, white where the data ends.
                collective->clearAll();
                // The copy is limited by both the bitmap and the data, so neither buffer is
                // overrun.
                size_t count = std::min<size_t>(size_t(collective->dataSize()), reader.remaining());
                std::memcpy(collective->data(), reader.data + reader.position, count);
                reader.seek(reader.position + count);
            } else {
                // The MMR decoder draws only black runs and may stop early, so the bitmap has to
                // be white beforehand.
                collective->clearAll();
                mmr.setInput(&reader);
                jbig2DecodeMmrBitmap(mmr, *collective);
                // The position is counted from setInput, so this lands after the stated size even
                // if decoding stopped early or looked ahead. The clamp keeps the conversion to 32
                // bits in range.
                mmr.skipTo(uint32_t(std::min<int64_t>(std::max<int64_t>(size, 0), UINT32_MAX)));
            }
            // Slices are cut from left to right in decoding order: widths 8, 10 and 7 start at
            // columns 0, 8 and 18.
            int64_t x = 0;
            for (size_t i = 0; i < widths.size(); ++i) {
                newSymbols[classFirst + i] = collective->slice(x, 0, widths[i], classHeight);
                x += widths[i];
            }
        }
    }

    // Export flags: alternating runs, not exported first.
    auto dictionary = std::make_unique<JBIG2SymbolDictionary>(number);
    // Counts through the input symbols and then the new ones. With 3 inputs and 2 new symbols,
    // runs of 3 and 2 skip the inputs and export both new symbols.
    uint64_t index = 0;
    bool exported = false;
    while (index < total) {
        // A run of 0 is valid and does not advance the index, so this check is what ends a long
        // series of them.
        if (exhausted()) return false;
        int64_t run;
        if (huff) {
            if (!huffman.decode(jbig2StandardTable(1), &run)) return false;
        } else {
            int32_t v;
            if (!arithmetic.decodeInteger(iaex, &v)) return false;
            run = v;
        }
        if (run < 0 || index + uint64_t(run) > total) return false;
        if (exported) {
            // Checked before copying, so a bad run cannot make more copies than the header
            // announced.
            if (dictionary->symbols.size() + uint64_t(run) > exportedCount) return false;
            for (int64_t i = 0; i < run; ++i, ++index) {
                const JBIG2BitmapSegment* symbol =
                    index < symbols.size() ? symbols[size_t(index)] : newSymbols[size_t(index - symbols.size())].get();
                // Copies are needed because input symbols belong to other dictionaries and new
                // ones are freed on return. A null is exported as null to keep later symbol
                // numbers in place.
                dictionary->symbols.push_back(symbol ? std::make_unique<JBIG2BitmapSegment>(0, *symbol) : nullptr);
            }
        } else {
            index += uint64_t(run);
        }
        exported = !exported;
    }
    if (dictionary->symbols.size() != exportedCount) return false;
    // Copied after the last decoded value, so that a later dictionary continues from the final
    // state.
    if (!huff && contextRetained) {
        dictionary->genericContexts.reset(genericContexts.copy());
        if (refAgg) dictionary->refinementContexts.reset(refinementContexts.copy());
    }
    store(std::move(dictionary));
    return true;
}

// Parses the region header, gathers the symbols, prepares the tables or contexts and leaves the
// drawing to decodeText. An immediate region is placed at once; any other is stored under its
// segment number. A bad header or reference ends it without output.
void JBIG2DecodeStream::readTextRegion(JBIG2ByteReader& reader, uint32_t number, bool immediate,
                                       const std::vector<uint32_t>& refs) {
    RegionInfo info;
    uint32_t flags, huffmanFlags = 0;
    if (!readRegionInfo(reader, &info) || !reader.readU16(&flags)) return;
    TextParameters p;
    p.huffman = flags & 1;
    p.refine = (flags >> 1) & 1;
    p.logStrips = int((flags >> 2) & 3);
    p.corner = int((flags >> 4) & 3);
    p.transposed = (flags >> 6) & 1;
    p.op = int((flags >> 7) & 3);
    p.defaultPixel = int((flags >> 9) & 1);
    p.sOffset = int((flags >> 10) & 0x1F);
    // Sign extension of a 5-bit field: 0x1F becomes 31 - 32 = -1 and 0x10 becomes -16.
    if (p.sOffset & 0x10) p.sOffset -= 0x20;
    p.refinementTemplate = int((flags >> 15) & 1);
    // This field exists only in Huffman mode; reading it otherwise would swallow the bytes that
    // follow.
    if (p.huffman && !reader.readU16(&huffmanFlags)) return;
    if (p.refine && p.refinementTemplate == 0) {
        if (!reader.readS8(&p.refinementAtX[0]) || !reader.readS8(&p.refinementAtY[0]) ||
            !reader.readS8(&p.refinementAtX[1]) || !reader.readS8(&p.refinementAtY[1]))
            return;
    }
    if (!reader.readU32(&p.instances)) return;

    std::vector<const JBIG2BitmapSegment*> symbols;
    std::vector<JBIG2CodeTable*> codeTables;
    // Instances name symbols by their position in the joined list, so leaving out a missing
    // dictionary would shift the numbers after it; the region is given up instead.
    for (uint32_t ref : refs) {
        JBIG2SegmentData* segment = findSegment(ref);
        if (!segment) {
            reportError(-1, "Invalid segment reference in JBIG2 text region");
            return;
        }
        if (segment->kind() == JBIG2SegmentData::symbolDictionaryKind) {
            const auto& added = static_cast<JBIG2SymbolDictionary*>(segment)->symbols;
            if (symbols.size() + added.size() > jbig2MaxSymbols) {
                reportError(-1, "Too many symbols in JBIG2 text region");
                return;
            }
            for (auto& symbol : added) symbols.push_back(symbol.get());
        } else if (segment->kind() == JBIG2SegmentData::codeTableKind) {
            codeTables.push_back(static_cast<JBIG2CodeTable*>(segment));
        }
    }
    p.symbols = &symbols;
    if (symbols.empty()) {
        reportError(-1, "JBIG2 text region without symbols");
        return;
    }
    // A single symbol needs 0 bits, as there is nothing to choose between.
    p.symbolCodeLength = codeLengthFor(symbols.size());
    p.width = info.width;
    p.height = info.height;
    if (!JBIG2BitmapSegment::sizeAllowed(p.width, p.height)) {
        reportError(-1, "Bad size of JBIG2 text region");
        return;
    }

    // Declared outside the block because p.symbolIdTable points into it until decodeText returns.
    std::vector<JBIG2HuffmanTableLine> symbolIdLines;
    if (p.huffman) {
        // User tables are handed out in the order of the assignments below, so these must stay in
        // sequence.
        size_t userIndex = 0;
        int fs = int(huffmanFlags & 3), ds = int((huffmanFlags >> 2) & 3), dt = int((huffmanFlags >> 4) & 3);
        int rdw = int((huffmanFlags >> 6) & 3), rdh = int((huffmanFlags >> 8) & 3);
        int rdx = int((huffmanFlags >> 10) & 3), rdy = int((huffmanFlags >> 12) & 3);
        int rsize = int((huffmanFlags >> 14) & 1);
        p.firstS = fs == 0 ? jbig2StandardTable(6) : fs == 1 ? jbig2StandardTable(7) : nextUserTable(codeTables, &userIndex);
        // Selectors 0 to 2 pick B.8 to B.10 here and B.11 to B.13 for deltaT; 3 takes a user
        // table.
        p.deltaS = ds < 3 ? jbig2StandardTable(8 + ds) : nextUserTable(codeTables, &userIndex);
        p.deltaT = dt < 3 ? jbig2StandardTable(11 + dt) : nextUserTable(codeTables, &userIndex);
        auto refinementTable = [&](int selector) {
            return selector < 2 ? jbig2StandardTable(14 + selector) : nextUserTable(codeTables, &userIndex);
        };
        p.refinementWidth = refinementTable(rdw);
        p.refinementHeight = refinementTable(rdh);
        p.refinementX = refinementTable(rdx);
        p.refinementY = refinementTable(rdy);
        p.refinementSize = rsize == 0 ? jbig2StandardTable(1) : nextUserTable(codeTables, &userIndex);
        if (!p.firstS || !p.deltaS || !p.deltaT || !p.refinementWidth || !p.refinementHeight || !p.refinementX ||
            !p.refinementY || !p.refinementSize)
            return;

        // The symbol ID code: run-length coded code lengths.
        huffman.setInput(&reader);
        // 35 run codes and the end line. Their lengths are 4-bit numbers, at most 15, so building
        // this table cannot fail.
        std::vector<JBIG2HuffmanTableLine> runLines(36);
        for (int i = 0; i < 35; ++i) runLines[i] = {i, huffman.readBits(4), 0, 0};
        runLines[35] = {0, 0, jbig2HuffmanEnd, 0};
        JBIG2HuffmanReader::buildTable(runLines.data(), 35);
        symbolIdLines.resize(symbols.size() + 1);
        size_t i = 0;
        uint32_t previous = 0;
        while (i < symbols.size()) {
            if (exhausted()) return;
            int64_t code;
            if (!huffman.decode(runLines.data(), &code)) return;
            uint32_t repeat = 1, length = 0;
            // Codes 0 to 31 are a length for one symbol. 32 repeats the previous length 3 to 6
            // times, 33 gives 3 to 10 zero lengths and 34 gives 11 to 138.
            if (code < 32) {
                length = uint32_t(code);
            } else if (code == 32) {
                repeat = huffman.readBits(2) + 3;
                length = previous;
            } else if (code == 33) {
                repeat = huffman.readBits(3) + 3;
            } else {
                repeat = huffman.readBits(7) + 11;
            }
            // A repeat that goes past the last symbol is cut off, which keeps the end line's place
            // free.
            for (uint32_t r = 0; r < repeat && i < symbols.size(); ++r, ++i)
                symbolIdLines[i] = {int64_t(i), length, 0, 0};
            // Zero runs count as well: a code 32 after one repeats length 0. Code 5, then 32 with
            // extra bits 01, gives five symbols of length 5.
            previous = length;
        }
        symbolIdLines[symbols.size()] = {0, 0, jbig2HuffmanEnd, 0};
        // Sorting moves the lines, but each carries its symbol number as its value, so decoding
        // still gives the right ID. Symbols of length 0 end up behind the end line and cannot be
        // decoded.
        if (!JBIG2HuffmanReader::buildTable(symbolIdLines.data(), int(symbols.size()))) return;
        p.symbolIdTable = symbolIdLines.data();
        // The instance data starts on the next byte boundary after the code lengths.
        huffman.reset();
    } else {
        resetIntegerContexts(p.symbolCodeLength);
        startArithmetic(reader);
    }
    if (p.refine) resetRefinementContexts(p.refinementTemplate, nullptr);

    // Null here means the bitmap could not be made; damaged data instead gives a region holding
    // what was drawn before the damage.
    auto region = decodeText(reader, p);
    if (!region) return;
    if (immediate) {
        placeRegion(*region, info);
    } else {
        region->setNumber(number);
        store(std::move(region));
    }
}

// Draws instances strip by strip: a T change and a first S, then symbols separated by S changes
// until an out-of-band value. It serves text regions and aggregate symbols alike, so the caller
// must have set up the coder and contexts.
std::unique_ptr<JBIG2BitmapSegment> JBIG2DecodeStream::decodeText(JBIG2ByteReader& reader, const TextParameters& p) {
    auto region = JBIG2BitmapSegment::create(0, p.width, p.height);
    if (!region) return nullptr;
    region->fill(p.defaultPixel);
    const std::vector<const JBIG2BitmapSegment*>& symbols = *p.symbols;
    const int64_t strips = int64_t(1) << p.logStrips;

    // Lets one sequence of reads serve both codings. Huffman mode uses the table and arithmetic
    // mode the contexts, which is why null tables are passed in places reached by arithmetic
    // coding only.
    auto decodeValue = [&](const JBIG2HuffmanTableLine* table, ArithmeticContextTable& contexts, int64_t* value) {
        if (p.huffman) return huffman.decode(table, value);
        int32_t v;
        if (!arithmetic.decodeInteger(contexts, &v)) return false;
        *value = v;
        return true;
    };

    int64_t stripT;
    if (!decodeValue(p.deltaT, iadt, &stripT)) return region;
    // The initial value is negated. With strips of 4, a first value of 2 gives -8, and a following
    // change of 3 moves T to 4.
    stripT *= -strips;
    int64_t firstS = 0;
    uint32_t placed = 0;
    bool badSymbolReported = false;
    while (placed < p.instances) {
        if (exhausted()) break;
        int64_t dt, dfs;
        if (!decodeValue(p.deltaT, iadt, &dt)) break;
        stripT += dt * strips;
        if (!decodeValue(p.firstS, iafs, &dfs)) break;
        // The first S is relative to the first S of the previous strip, not to where that strip
        // ended, so it is kept apart from curS.
        firstS += dfs;
        int64_t curS = firstS;
        for (;;) {
            if (exhausted()) return region;
            int64_t curT = 0;
            // A strip of one row has no offset to code, and nothing may be read for it.
            if (strips != 1) {
                if (p.huffman) curT = huffman.readBits(p.logStrips);
                else if (!decodeValue(nullptr, iait, &curT)) return region;
            }
            int64_t t = stripT + curT;
            uint64_t id;
            // The ID is arithmetic-coded, prefix-coded when the region sent a table, or a plain
            // number of fixed width.
            if (!p.huffman) {
                id = arithmetic.decodeSymbolId(p.symbolCodeLength, iaid);
            } else if (p.symbolIdTable) {
                int64_t v;
                if (!huffman.decode(p.symbolIdTable, &v)) return region;
                id = uint64_t(v);
            } else {
                id = huffman.readBits(p.symbolCodeLength);
            }
            const JBIG2BitmapSegment* symbol = nullptr;
            std::unique_ptr<JBIG2BitmapSegment> refined;
            if (id >= symbols.size()) {
                // Damaged data repeats this for every instance: one report a region.
                if (!badSymbolReported) reportError(-1, "Invalid symbol number in JBIG2 text region");
                // The instance draws nothing but still counts as placed, so the loop moves towards
                // its end.
                badSymbolReported = true;
            } else {
                symbol = symbols[size_t(id)];
                int64_t ri = 0;
                if (p.refine) {
                    if (p.huffman) ri = huffman.readBit();
                    else if (!decodeValue(nullptr, iari, &ri)) return region;
                }
                if (ri && symbol) {
                    int64_t rdw, rdh, rdx, rdy, size = 0;
                    if (!decodeValue(p.refinementWidth, iardw, &rdw) || !decodeValue(p.refinementHeight, iardh, &rdh) ||
                        !decodeValue(p.refinementX, iardx, &rdx) || !decodeValue(p.refinementY, iardy, &rdy))
                        return region;
                    if (p.huffman) {
                        if (!huffman.decode(p.refinementSize, &size)) return region;
                        // As in a symbol dictionary, the refinement is a byte-aligned
                        // arithmetic-coded block of the stated size, cut to the data that is left.
                        huffman.reset();
                        if (size < 0 || uint64_t(size) > reader.remaining()) size = int64_t(reader.remaining());
                        startArithmetic(reader.data + reader.position, size_t(size));
                    }
                    RefinementParameters r;
                    r.templateId = p.refinementTemplate;
                    r.reference = symbol;
                    // Half of the growth goes on either side of the reference: a symbol 3 wider
                    // with an x offset of 2 gives dx = 1 + 2 = 3.
                    r.dx = (rdw >> 1) + rdx;
                    r.dy = (rdh >> 1) + rdy;
                    r.atX[0] = p.refinementAtX[0], r.atY[0] = p.refinementAtY[0];
                    r.atX[1] = p.refinementAtX[1], r.atY[1] = p.refinementAtY[1];
                    refined = decodeRefinement(symbol->width() + rdw, symbol->height() + rdh, r);
                    if (p.huffman) reader.seek(reader.position + size_t(size));
                    // refined owns the new bitmap until the end of this pass, after it has been
                    // drawn. If it is null, nothing is drawn.
                    symbol = refined.get();
                }
            }
            if (symbol) {
                int64_t w = symbol->width(), h = symbol->height();
                int64_t x, y;
                if (!p.transposed) {
                    x = curS;
                    // Corner bit 0 makes T the top row. Otherwise T is the bottom row: t = 20 and
                    // height 5 cover rows 16 to 20.
                    y = (p.corner & 1) ? t : t - h + 1;
                    // S moves to the symbol's last column, and the next change counts from there:
                    // S 10, width 8 and a change of 3 put the next symbol at 20.
                    curS += w - 1;
                } else {
                    // Transposed text runs downwards: S is the row and T the column, with corner
                    // bit 1 making T the right edge.
                    x = (p.corner & 2) ? t - w + 1 : t;
                    y = curS;
                    curS += h - 1;
                }
                region->combine(*symbol, x, y, p.op);
                // The area is limited to the region's size, so a symbol larger than the region is
                // not charged beyond it. Once the work is used up, the region is returned as drawn
                // so far.
                if (addPixelWork(uint64_t(std::min<int64_t>(h, p.height)) * uint64_t(std::min<int64_t>(w, p.width))))
                    return region;
            }
            ++placed;
            int64_t ds;
            // Out-of-band ends the strip, and the outer loop starts the next one. The value is
            // read even after the last instance, because in an aggregate symbol the dictionary
            // goes on reading from the same coder.
            if (!decodeValue(p.deltaS, iads, &ds)) break;
            curS += ds + p.sOffset;
            if (placed >= p.instances) break;
        }
    }
    return region;
}
