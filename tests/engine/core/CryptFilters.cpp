/*
 * Checks which strings and streams get decrypted when an object is loaded from an encrypted file.
 * Most tests build a tiny PDF and install a ShiftHook, under which the stored text "^_" reads as
 * "ab", so a result shows at once whether decryption took place. The hook and the encryption
 * settings are put on the table before object 3 is loaded and looked at. The last test opens a
 * real document with its password instead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/CrossReferenceTable.h"
#include "engine/core/Dictionary.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/ParseTestUtil.h"
#include "engine/core/PdfDocument.h"
#include "engine/core/PdfParser.h"
#include "engine/stream/Stream.h"
#include "CorpusFolder.h"

using parsetest::memoryStream;
using parsetest::ShiftHook;
using parsetest::streamData;

namespace {

// The string under key in object 3's dictionary.
std::string stringEntry(CrossReferenceTable& table, const char* key) {
    // Loads object 3 afresh on each call and accepts a plain dictionary or the one of a stream.
    // The two texts in brackets tell a missing dictionary from an entry that is not a string when
    // a comparison fails.
    PdfObject object, value;
    table.loadObject(3, 0, &object);
    std::string out = "(not a dictionary)";
    Dictionary* dictionary = object.isDictionary() ? object.getDictionary()
                             : object.isStream()   ? object.getStream()->dictionary()
                                                   : nullptr;
    if (dictionary) {
        dictionary->lookupNoFetch(key, &value);
        // Copies by length, so a zero byte in decrypted data does not cut the string short.
        out = value.isString() ? std::string(value.getString()->cString(), size_t(value.getString()->length()))
                               : "(not a string)";
    }
    value.release();
    object.release();
    return out;
}

TEST(CryptFilters, StringsAndStreamsEachHaveTheirCipher) {
    // Object 3's data is stored shifted down by 3.
    std::string pdf = parsetest::buildPdf({{1, "<< /Type /Catalog >>"},
                                           {3, "<< /Length 2 /S (^_) >>\nstream\n^_\nendstream"}},
                                          "/Root 1 0 R");
    std::unique_ptr<Stream> file(memoryStream(pdf));
    const unsigned char key[16] = {1, 2, 3, 4, 5};
    const struct {
        const char* what;
        CipherKind streams, strings;
        const char* data;
        const char* string;
    } cases[] = {
        {"both encrypted", CipherKind::AES128, CipherKind::AES128, "ab", "ab"},
        {"strings Identity", CipherKind::AES128, CipherKind::none, "ab", "^_"},
        {"streams Identity", CipherKind::none, CipherKind::RC4, "^_", "ab"},
        {"neither", CipherKind::none, CipherKind::none, "^_", "^_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new table over the same file, so no cipher setting carries over from
        // the case before.
        CrossReferenceTable table(file->baseStream());
        ASSERT_TRUE(table.isOk());
        ShiftHook hook;
        table.setDecryptionHook(&hook);
        table.setEncryption(-4, false, key, 16, 2, c.streams);
        // setEncryption alone covers strings too, as the signature test relies on, so the cipher
        // for strings is set after it to make the two differ.
        table.setStringCipher(c.strings);
        PdfObject object;
        table.loadObject(3, 0, &object);
        ASSERT_TRUE(object.isStream());
        EXPECT_EQ(streamData(object.getStream()), c.data);
        object.release();
        // The string sits in the dictionary of a stream, yet it follows the cipher for strings and
        // not the one for the stream's data.
        EXPECT_EQ(stringEntry(table, "S"), c.string);
    }
}

TEST(CryptFilters, SignatureContentsStayEncrypted) {
    const unsigned char key[5] = {1, 2, 3, 4, 5};
    // A dictionary counts as a signature by /Type /Sig or by a ByteRange, and Contents may come
    // before either, so the decision cannot be made while Contents is being read. The hex string
    // <5E5F> holds the same two bytes as (^_).
    const struct {
        const char* object;
        const char* contents;
        const char* other; // the T entry, decrypted as usual
    } cases[] = {
        {"<< /Type /Sig /T (^_) /Contents <5E5F> >>", "^_", "ab"},
        {"<< /Contents (^_) /Type /Sig /T (^_) >>", "^_", "ab"},
        {"<< /Contents (^_) /ByteRange [0 1 2 3] /T (^_) >>", "^_", "ab"},
        {"<< /Type /Annot /Contents (^_) /T (^_) >>", "ab", "ab"},
        {"<< /Contents (^_) /T (^_)", "ab", "ab"}, // cut short: still an ordinary dictionary
        // Only the signature dictionary itself is exempt, not the one holding it.
        {"<< /Contents (^_) /V << /Type /Sig /Contents (^_) >> /T (^_) >>", "ab", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object);
        ErrorCapture errors;
        std::string pdf = parsetest::buildPdf({{1, "<< /Type /Catalog >>"}, {3, c.object}}, "/Root 1 0 R");
        std::unique_ptr<Stream> file(memoryStream(pdf));
        CrossReferenceTable table(file->baseStream());
        ASSERT_TRUE(table.isOk());
        ShiftHook hook;
        table.setDecryptionHook(&hook);
        table.setEncryption(-4, false, key, 5, 1, CipherKind::RC4);
        EXPECT_EQ(stringEntry(table, "Contents"), c.contents);
        // T in the same dictionary is decrypted, so the exemption covers Contents and not the
        // whole signature.
        EXPECT_EQ(stringEntry(table, "T"), c.other);
    }

    // The nested signature keeps its Contents.
    std::string pdf = parsetest::buildPdf(
        {{1, "<< /Type /Catalog >>"}, {3, "<< /V << /Type /Sig /Contents (^_) >> >>"}}, "/Root 1 0 R");
    std::unique_ptr<Stream> file(memoryStream(pdf));
    CrossReferenceTable table(file->baseStream());
    ShiftHook hook;
    table.setDecryptionHook(&hook);
    table.setEncryption(-4, false, key, 5, 1, CipherKind::RC4);
    PdfObject object, signature, contents;
    // stringEntry sees only the outer dictionary of object 3, so the inner one is reached by hand
    // here.
    table.loadObject(3, 0, &object);
    ASSERT_TRUE(object.isDictionary());
    object.getDictionary()->lookupNoFetch("V", &signature);
    ASSERT_TRUE(signature.isDictionary());
    signature.getDictionary()->lookupNoFetch("Contents", &contents);
    ASSERT_TRUE(contents.isString());
    // Still the stored bytes: the exemption also holds for a signature written directly inside
    // another dictionary.
    EXPECT_STREQ(contents.getString()->cString(), "^_");
    contents.release();
    signature.release();
    object.release();
}

// Streams in AES-128, strings Identity (the user password is "Hello").
TEST(CryptFilters, DocumentWithIdentityStrings) {
    QM_REQUIRE_CORPUS();
    std::string path = (qmtest::corpusFolder() / "files" / "pdfjs-bug1782186.pdf").string();
    ErrorCapture quiet;
    // The password is given as the user password, with null for the owner's.
    ByteString user("Hello");
    PdfDocument document(new ByteString(path.c_str()), nullptr, &user);
    ASSERT_TRUE(document.isOk()) << document.errorCode();
    EXPECT_EQ(document.numPages(), 1);
    // The page content (object 15) decrypts to its operators.
    PdfObject content;
    document.xref()->loadObject(15, 0, &content);
    ASSERT_TRUE(content.isStream());
    std::string data = streamData(content.getStream());
    content.release();
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the data begins with the four percent signs.
    EXPECT_EQ(data.rfind("%%%%", 0), 0u) << data.substr(0, 40);
    // An operator further on shows that the decrypted data is readable past its first bytes.
    EXPECT_NE(data.find("/SAOff gs"), std::string::npos);
}

} // namespace
