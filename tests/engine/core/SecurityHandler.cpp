/*
 * Tests the standard security handler without opening a PDF. Encryption and trailer dictionaries
 * are put together by hand with DictBuilder, a handler is made from them, and its answers are
 * compared with known keys, parameters and failure reasons. The constructor already judges the
 * parameters, authenticate() then tries the passwords, and the bytes of the file key are compared
 * only after it has succeeded. Expected values come from the rows of keys.tsv and from tables
 * inside the tests. A handler is often used for several attempts in a row, so the results must not
 * carry over from one to the next.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Dictionary.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfArray.h"
#include "engine/core/StandardSecurityHandler.h"

namespace {

// Takes two digits per byte and drops a lone last digit: "0a1" gives the single byte 0x0a, and "-"
// gives an empty string.
std::string fromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The digits are lower case because the result is compared as text with the expected keys.
std::string toHex(const unsigned char* bytes, int n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// Builds dictionaries by hand (the tests do not need the parser).
struct DictBuilder {
    PdfObject object;
    DictBuilder() { object.initDictionary(nullptr); }
    ~DictBuilder() { object.release(); }
    // The copied key and the value pass to the dictionary, so neither is released here. Returning
    // the builder lets calls be chained.
    DictBuilder& put(const char* key, PdfObject value) {
        object.getDictionary()->add(copyCString(key), &value);
        return *this;
    }
    DictBuilder& integer(const char* key, int v) {
        PdfObject o;
        return put(key, *o.initInt(v));
    }
    DictBuilder& name(const char* key, const char* v) {
        PdfObject o;
        return put(key, *o.initName(v));
    }
    DictBuilder& string(const char* key, const std::string& v) {
        PdfObject o;
        // The length is passed explicitly because O, U and ID are binary and may contain zero
        // bytes.
        return put(key, *o.initString(new ByteString(v.data(), int32_t(v.size()))));
    }
    DictBuilder& boolean(const char* key, bool v) {
        PdfObject o;
        return put(key, *o.initBool(v));
    }
    // Moves the other builder's dictionary in.
    DictBuilder& dict(const char* key, DictBuilder& other) {
        // Resetting the other object matters: both destructors release what they hold, and without
        // the reset the same dictionary would be released twice. The other builder is empty
        // afterwards and cannot take further entries.
        PdfObject o = other.object;
        other.object = PdfObject();
        return put(key, o);
    }
    // Builds the two-element ID array of a trailer, with the same value in both places.
    DictBuilder& idArray(const std::string& id) {
        PdfObject array;
        array.initArray(nullptr);
        for (int i = 0; i < 2; ++i) {
            PdfObject s;
            s.initString(new ByteString(id.data(), int32_t(id.size())));
            array.getArray()->append(&s);
        }
        return put("ID", array);
    }
};

// A value of -1 in length or cfLength means that the entry is left out of the dictionary, an empty
// cfm means no crypt filter, and an empty fileKey marks encryption that has to be refused.
struct Fixture {
    std::string name, user, owner;
    int v = 0, r = 0, length = -1, p = 0;
    std::string o, u, id;
    bool encryptMetadata = true;
    std::string cfm;
    int cfLength = -1;
    std::string fileKey;
};

std::vector<Fixture> readFixtures() {
    std::ifstream in(QM_TEST_DATA_DIR "/core/security/keys.tsv");
    std::vector<Fixture> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
        // Rows with missing columns are dropped before the indexes below are used; the callers
        // check how many rows remain.
        if (f.size() < 14) continue;
        Fixture x;
        x.name = f[0];
        x.user = f[1] == "-" ? "" : f[1];
        x.owner = f[2];
        x.v = std::stoi(f[3]);
        x.r = std::stoi(f[4]);
        x.length = f[5] == "-" ? -1 : std::stoi(f[5]);
        x.p = std::stoi(f[6]);
        x.o = fromHex(f[7]);
        x.u = fromHex(f[8]);
        x.id = fromHex(f[9]);
        // Any text but "false" counts as true, and fillEncryption() writes the entry only when it
        // is false.
        x.encryptMetadata = f[10] != "false";
        x.cfm = f[11] == "-" ? "" : f[11];
        x.cfLength = f[12] == "-" ? -1 : std::stoi(f[12]);
        x.fileKey = f[13] == "-" ? "" : f[13];
        out.push_back(x);
    }
    return out;
}

void fillEncryption(DictBuilder& e, const Fixture& x) {
    e.name("Filter", "Standard").integer("V", x.v).integer("R", x.r).integer("P", x.p).string("O", x.o).string("U", x.u);
    if (x.length >= 0) e.integer("Length", x.length);
    if (!x.cfm.empty()) {
        // Filled from the inside out: dict() empties the builder it is given, so filter must be
        // complete before it moves into cf, and cf before it moves into e.
        DictBuilder filter, cf;
        filter.name("CFM", x.cfm.c_str());
        if (x.cfLength >= 0) filter.integer("Length", x.cfLength);
        cf.dict("StdCF", filter);
        e.dict("CF", cf).name("StmF", "StdCF").name("StrF", "StdCF");
    }
    if (!x.encryptMetadata) e.boolean("EncryptMetadata", false);
}

TEST(StandardSecurityHandler, FileKeysAgreeWithQpdf) {
    ErrorCapture quiet;
    std::vector<Fixture> fixtures = readFixtures();
    ASSERT_GE(fixtures.size(), 14u);
    for (const Fixture& x : fixtures) {
        SCOPED_TRACE(x.name);
        DictBuilder e, trailer;
        fillEncryption(e, x);
        trailer.idArray(x.id);
        SecurityFailure failure;
        std::unique_ptr<SecurityHandler> handler(SecurityHandler::make(nullptr, &e.object, trailer.object.getDictionary(), &failure));
        // A handler is expected even for rows without a file key; their refusal shows only in
        // authenticate(). A null result is kept for the cases in OnlyTheStandardHandlerIsKnown.
        ASSERT_TRUE(handler);
        if (x.fileKey.empty()) {
            // AES-256 (revision 6): refused as unsupported, not as a wrong password.
            ByteString user(x.user.c_str());
            EXPECT_FALSE(handler->authenticate(nullptr, &user));
            EXPECT_EQ(handler->failure(), SecurityFailure::unsupported);
            continue;
        }
        ByteString user(x.user.c_str()), owner(x.owner.c_str()), wrong("wrong");
        struct Try {
            const char* what;
            const ByteString* owner;
            const ByteString* user;
            bool opens;
            bool ownerMatched;
        };
        // A wrong owner password must not spoil a right user password, and an owner password that
        // matches counts even when the user password is right too. With neither given, only
        // fixtures with an empty user password open.
        const Try tries[] = {
            {"user password", nullptr, &user, true, false},
            {"owner password", &owner, nullptr, true, true},
            {"both", &owner, &user, true, true},
            {"wrong owner, right user", &wrong, &user, true, false},
            {"wrong", &wrong, &wrong, false, false},
            {"none", nullptr, nullptr, x.user.empty(), false},
        };
        // All rows use the same handler, so their order tests its state: ownerPasswordMatched()
        // has to fall back to false in the fourth row after two owner matches, and "wrong" has to
        // fail after four successes.
        for (const Try& t : tries) {
            SCOPED_TRACE(t.what);
            EXPECT_EQ(handler->authenticate(t.owner, t.user), t.opens);
            if (!t.opens) {
                EXPECT_EQ(handler->failure(), SecurityFailure::wrongPassword);
                continue;
            }
            EXPECT_EQ(handler->ownerPasswordMatched(), t.ownerMatched);
            // One file key is expected whichever password opened the document.
            EXPECT_EQ(toHex(handler->fileKey(), handler->fileKeyLength()), x.fileKey);
            // The version reported is not the V of the dictionary: 1 stays 1, while a V of 4 also
            // reads as 2.
            EXPECT_EQ(handler->encryptionVersion(), x.v == 1 ? 1 : 2);
            EXPECT_EQ(handler->cipherKind(), x.cfm == "AESV2" ? CipherKind::AES128 : CipherKind::RC4);
            EXPECT_EQ(handler->permissionFlags(), x.p);
        }
    }
}

TEST(StandardSecurityHandler, Parameters) {
    const std::string key32(32, 'k');
    struct Case {
        const char* what;
        int v, r, length; // length -1: absent
        const char* cfm;  // null: no crypt filters
        int cfLength;     // -1: absent
        const char* strF; // string filter name when it differs from StdCF ("": absent)
        size_t oLength;
        bool ok;
        SecurityFailure failure;
        int keyLength;
        CipherKind cipher;
        // An int and not a CipherKind, so that -1 can stand beside the real values; the check
        // below casts it back.
        int stringCipher = -1; // -1: as cipher
    };
    // The dictionary's Length counts bits and keyLength counts bytes: 128 gives 16, 256 is cut to
    // 16, 40 or no entry gives 5, and 32 is refused. A filter's Length is understood in either
    // unit: 16 and 128 both give 16 bytes, 5 gives 5, 256 is cut to 16, and 4 is refused. In rows
    // that are not ok, the key length and cipher are only fillers, since they are not compared.
    const Case cases[] = {
        {"R3 Length 128", 2, 3, 128, nullptr, -1, nullptr, 32, true, SecurityFailure::none, 16, CipherKind::RC4},
        {"R3 Length 256 clamped", 2, 3, 256, nullptr, -1, nullptr, 32, true, SecurityFailure::none, 16, CipherKind::RC4},
        {"filter Length 256 bits clamped", 4, 4, 128, "V2", 256, nullptr, 32, true, SecurityFailure::none, 16, CipherKind::RC4},
        {"R3 Length 40", 2, 3, 40, nullptr, -1, nullptr, 32, true, SecurityFailure::none, 5, CipherKind::RC4},
        {"R3 without Length", 2, 3, -1, nullptr, -1, nullptr, 32, true, SecurityFailure::none, 5, CipherKind::RC4},
        {"R2 ignores Length", 1, 2, 128, nullptr, -1, nullptr, 32, true, SecurityFailure::none, 5, CipherKind::RC4},
        {"AESV2 Length 16 bytes", 4, 4, 128, "AESV2", 16, nullptr, 32, true, SecurityFailure::none, 16, CipherKind::AES128},
        {"AESV2 Length 128 bits", 4, 4, 128, "AESV2", 128, nullptr, 32, true, SecurityFailure::none, 16, CipherKind::AES128},
        {"V2 filter Length 5", 4, 4, 128, "V2", 5, nullptr, 32, true, SecurityFailure::none, 5, CipherKind::RC4},
        {"V2 filter without Length", 4, 4, 128, "V2", -1, nullptr, 32, true, SecurityFailure::none, 16, CipherKind::RC4},
        {"StrF names no crypt filter", 4, 4, 128, "AESV2", 16, "Other", 32, false, SecurityFailure::unsupported, 0, CipherKind::RC4},
        {"StrF Identity", 4, 4, 128, "AESV2", 16, "Identity", 32, true, SecurityFailure::none, 16, CipherKind::AES128, int(CipherKind::none)},
        {"StrF absent", 4, 4, 128, "V2", 5, "", 32, true, SecurityFailure::none, 5, CipherKind::RC4, int(CipherKind::none)},
        {"crypt filter None", 4, 4, 128, "None", 16, nullptr, 32, true, SecurityFailure::none, 16, CipherKind::none},
        {"crypt filter AESV3", 4, 4, 128, "AESV3", 16, nullptr, 32, false, SecurityFailure::unsupported, 0, CipherKind::RC4},
        {"AESV3", 5, 6, 256, "AESV3", 32, nullptr, 48, false, SecurityFailure::unsupported, 0, CipherKind::RC4},
        {"R5 with 48-byte keys", 5, 5, 256, "AESV3", 32, nullptr, 48, false, SecurityFailure::unsupported, 0, CipherKind::RC4},
        {"O of 48 bytes", 2, 3, 128, nullptr, -1, nullptr, 48, false, SecurityFailure::malformed, 0, CipherKind::RC4},
        {"Length 0", 2, 3, 0, nullptr, -1, nullptr, 32, false, SecurityFailure::malformed, 0, CipherKind::RC4},
        {"Length negative", 2, 3, -128, nullptr, -1, nullptr, 32, false, SecurityFailure::malformed, 0, CipherKind::RC4},
        {"Length 32 bits", 2, 3, 32, nullptr, -1, nullptr, 32, false, SecurityFailure::malformed, 0, CipherKind::RC4},
        {"filter Length 0", 4, 4, 128, "AESV2", 0, nullptr, 32, false, SecurityFailure::malformed, 0, CipherKind::RC4},
        {"filter Length 4", 4, 4, 128, "V2", 4, nullptr, 32, false, SecurityFailure::malformed, 0, CipherKind::RC4},
        {"filter Length -16", 4, 4, 128, "V2", -16, nullptr, 32, false, SecurityFailure::malformed, 0, CipherKind::RC4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created anew for each case, so that count() below sees the errors of this case alone.
        ErrorCapture errors;
        DictBuilder e;
        e.name("Filter", "Standard").integer("V", c.v).integer("R", c.r).integer("P", -4);
        // Filler bytes are enough, because isOk() judges the length of O and U without trying a
        // password. Rows that are ok never reach authenticate().
        e.string("O", std::string(c.oLength, 'o')).string("U", std::string(c.oLength, 'u'));
        // Compared with -1 and not with 0 as in fillEncryption(), because lengths such as -128 and
        // 0 have to reach the dictionary.
        if (c.length != -1) e.integer("Length", c.length);
        if (c.cfm) {
            DictBuilder filter, cf;
            filter.name("CFM", c.cfm);
            if (c.cfLength != -1) filter.integer("Length", c.cfLength);
            cf.dict("StdCF", filter);
            e.dict("CF", cf).name("StmF", "StdCF");
            // Null writes StdCF, a name is written as it stands, and an empty string leaves StrF
            // out. In the last case strings are expected to stay unencrypted although streams use
            // the filter.
            if (!c.strF || *c.strF) e.name("StrF", c.strF ? c.strF : "StdCF");
        }
        StandardSecurityHandler handler(nullptr, &e.object, nullptr);
        EXPECT_EQ(handler.isOk(), c.ok);
        if (c.ok) {
            EXPECT_EQ(handler.fileKeyLength(), c.keyLength);
            EXPECT_EQ(handler.cipherKind(), c.cipher);
            EXPECT_EQ(handler.stringCipherKind(), c.stringCipher < 0 ? c.cipher : CipherKind(c.stringCipher));
            // The revision is reduced in the same way as the version: R 2 gives 3 - 1 = 2, and R 3
            // and R 4 both give 3.
            EXPECT_EQ(handler.encryptionRevision(), 3 - (c.r == 2));
            continue;
        }
        EXPECT_GE(errors.count(), 1u);
        ByteString password("x");
        // A handler with bad parameters must still answer, and the attempt must not replace the
        // reason found at construction with wrongPassword.
        EXPECT_FALSE(handler.authenticate(&password, &password));
        EXPECT_EQ(handler.failure(), c.failure);
    }
}

TEST(StandardSecurityHandler, UnsignedPermissions) {
    // rc4-40 again with P written as an unsigned 32-bit value (a real here, since it exceeds int32).
    ErrorCapture quiet;
    std::vector<Fixture> fixtures = readFixtures();
    ASSERT_FALSE(fixtures.empty());
    const Fixture& x = fixtures[0];
    // The literal used for P below is the unsigned form of -4, so the test depends on the first
    // row of the key file having this value.
    ASSERT_EQ(x.p, -4);
    DictBuilder e, trailer;
    PdfObject p;
    e.name("Filter", "Standard").integer("V", x.v).integer("R", x.r).string("O", x.o).string("U", x.u);
    // 4294967292 is 2^32 - 4 and has the same 32 bits as -4. P goes into the key, so a wrong
    // conversion would also make the password fail.
    e.put("P", *p.initReal(4294967292.0));
    trailer.idArray(x.id);
    StandardSecurityHandler handler(nullptr, &e.object, trailer.object.getDictionary());
    ByteString user(x.user.c_str());
    ASSERT_TRUE(handler.authenticate(nullptr, &user));
    EXPECT_EQ(handler.permissionFlags(), -4);
    EXPECT_EQ(toHex(handler.fileKey(), handler.fileKeyLength()), x.fileKey);
}

TEST(SecurityHandler, OnlyTheStandardHandlerIsKnown) {
    ErrorCapture errors;
    struct Case {
        const char* filter; // null: no Filter entry
        SecurityFailure failure;
    };
    const Case cases[] = {{"Adobe.PubSec", SecurityFailure::unsupported}, {nullptr, SecurityFailure::unsupported}};
    for (const Case& c : cases) {
        DictBuilder e;
        if (c.filter) e.name("Filter", c.filter);
        e.integer("V", 2).integer("R", 3).integer("P", -4);
        // Set to none beforehand, so that a call which leaves the output untouched is noticed.
        SecurityFailure failure = SecurityFailure::none;
        EXPECT_EQ(SecurityHandler::make(nullptr, &e.object, nullptr, &failure), nullptr);
        EXPECT_EQ(failure, c.failure);
    }
    // The reasons differ: a dictionary that names another handler or none is unsupported, while an
    // object that is no dictionary is malformed.
    PdfObject notADictionary;
    notADictionary.initInt(3);
    SecurityFailure failure = SecurityFailure::none;
    EXPECT_EQ(SecurityHandler::make(nullptr, &notADictionary, nullptr, &failure), nullptr);
    EXPECT_EQ(failure, SecurityFailure::malformed);
}

TEST(StandardSecurityHandler, MissingIdentifierChangesTheKey) {
    // Without an ID the key is derived from O, P and the password alone, so the qpdf U (made with
    // the ID) no longer matches.
    ErrorCapture quiet;
    std::vector<Fixture> fixtures = readFixtures();
    ASSERT_FALSE(fixtures.empty());
    const Fixture& x = fixtures[0];
    DictBuilder e;
    fillEncryption(e, x);
    StandardSecurityHandler handler(nullptr, &e.object, nullptr);
    // A missing ID is no error in the parameters; it shows only once a password is tried.
    ASSERT_TRUE(handler.isOk());
    ByteString user(x.user.c_str());
    EXPECT_FALSE(handler.authenticate(nullptr, &user));
}

TEST(StandardSecurityHandler, Latin1FormOfUtf8Passwords) {
    struct Case {
        const char* what;
        std::string utf8;
        bool converts;
        std::string latin1;
    };
    // The result says whether there is a different Latin-1 form, so plain ASCII gives false. The
    // bytes c3 a2 give 3 * 64 + 34 = 226, which is e2. The sequence e2 82 ac lies above U+00FF,
    // and c0 a1 would spell U+0021 in two bytes where one is enough; both are turned down.
    const Case cases[] = {
        {"accents", "\xc3\xa2ge", true, "\xe2ge"},
        {"U+0080 and U+00FF", "\xc2\x80-\xc3\xbf", true, "\x80-\xff"},
        {"ASCII only", "age", false, ""},
        {"beyond Latin-1", "h\xe2\x82\xactel", false, ""},
        {"not UTF-8 (already Latin-1)", "\xe2ge", false, ""},
        {"cut-off sequence", "ag\xc3", false, ""},
        {"overlong form", "\xc0\xa1", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteString password(c.utf8.data(), int32_t(c.utf8.size())), latin1;
        EXPECT_EQ(latin1FromUtf8(&password, &latin1), c.converts);
        // latin1 is new in each round, so the rows that do not convert also check that the output
        // stays empty.
        EXPECT_EQ(latin1.view(), c.latin1);
    }
    ByteString unused;
    EXPECT_FALSE(latin1FromUtf8(nullptr, &unused));
}

TEST(StandardSecurityHandler, Utf8PasswordsMatchTheirLatin1Bytes) {
    // O and U made (independently, in Python) for user "h\xf4tel" and owner "\xf4wn\xe9r" in Latin-1.
    ErrorCapture quiet;
    const std::string id = fromHex("0123456789abcdef0123456789abcdef");
    struct Revision {
        int v, r, length;
        const char* o;
        const char* u;
        const char* fileKey;
    };
    // The expected key has Length / 8 bytes: 5 for 40 bits and 16 for 128.
    const Revision revisions[] = {
        {1, 2, 40, "8c0b8050e05e05c136effcafa957fd23280b0974024274ce9e1a4ec72c5fa46c",
         "eb11efbbb42cb8ba528f843d5681cdb4b47cbf9a49ec8219f83df3e6c1db8283", "d8b7d5fc56"},
        {2, 3, 128, "7d1e8c01e322cc52499205517a5d45261b2bf0704f2afa4c5e8f971fd839bb4a",
         "4f384162a64c37376f3865b36f7c9f8800000000000000000000000000000000", "89a9c27aca9d147dcc033faabab3c8bc"},
    };
    // The letter after each escape is no hex digit; otherwise \x, which takes as many digits as
    // follow, would swallow it.
    ByteString userUtf8("h\xc3\xb4tel"), ownerUtf8("\xc3\xb4wn\xc3\xa9r"), userLatin1("h\xf4tel"),
        plain("hotel"), euro("h\xe2\x82\xactel");
    struct Try {
        const char* what;
        const ByteString* owner;
        const ByteString* user;
        bool opens;
        bool ownerMatched;
    };
    // O and U were made from Latin-1 bytes, so a UTF-8 password can match only after conversion,
    // while Latin-1 input has to match as given. The last two rows make sure that no accent is
    // ignored and that a character without a Latin-1 form is not replaced by something that fits.
    const Try tries[] = {
        {"user in UTF-8", nullptr, &userUtf8, true, false},
        {"owner in UTF-8", &ownerUtf8, nullptr, true, true},
        {"user in Latin-1 as given", nullptr, &userLatin1, true, false},
        {"owner wrong, user in UTF-8", &plain, &userUtf8, true, false},
        {"accent dropped", nullptr, &plain, false, false},
        {"no Latin-1 form", &euro, &euro, false, false},
    };
    for (const Revision& rev : revisions) {
        SCOPED_TRACE(rev.r);
        DictBuilder e, trailer;
        e.name("Filter", "Standard").integer("V", rev.v).integer("R", rev.r).integer("Length", rev.length);
        e.integer("P", -4).string("O", fromHex(rev.o)).string("U", fromHex(rev.u));
        trailer.idArray(id);
        StandardSecurityHandler handler(nullptr, &e.object, trailer.object.getDictionary());
        ASSERT_TRUE(handler.isOk());
        for (const Try& t : tries) {
            SCOPED_TRACE(t.what);
            ASSERT_EQ(handler.authenticate(t.owner, t.user), t.opens);
            if (!t.opens) continue;
            EXPECT_EQ(handler.ownerPasswordMatched(), t.ownerMatched);
            // The key has to be the same for the owner and the user password, and for both
            // spellings of the latter.
            EXPECT_EQ(toHex(handler.fileKey(), handler.fileKeyLength()), rev.fileKey);
        }
    }
}

TEST(SecurityHandler, CredentialsAreWipedCopies) {
    DictBuilder e;
    // Filter alone is enough here: the handler only has to copy and release credentials, so isOk()
    // is not asked.
    e.name("Filter", "Standard");
    ErrorCapture quiet;
    StandardSecurityHandler handler(nullptr, &e.object, nullptr);
    ByteString owner("secret"), user("u");
    Credentials* credentials = handler.createCredentials(&owner, &user);
    // Compares addresses and not contents: the credentials must hold strings of their own.
    ASSERT_NE(credentials->ownerPassword, &owner);
    EXPECT_EQ(credentials->ownerPassword->view(), "secret");
    EXPECT_EQ(credentials->userPassword->view(), "u");
    handler.releaseCredentials(credentials);
    // The released credentials can no longer be read, so the wiping is checked on a separate
    // string.
    ByteString wiped("secret");
    wipeByteString(&wiped);
    // Wiping keeps the length: six characters become six zero bytes and not an empty string.
    EXPECT_EQ(wiped.view(), std::string(6, '\0'));
    // The caller's password has to survive the release of its copy.
    EXPECT_EQ(owner.view(), "secret");
}

} // namespace
