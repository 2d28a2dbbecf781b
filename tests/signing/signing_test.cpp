/*
 * Checks the signing layer end to end. This covers strict base64, minisign key and signature file
 * parsing with one-line reasons for refusal, and signatures that verify only for the same bytes,
 * trusted comment and key. It also covers secret key checksums, certificate QR texts signed with
 * the station key, and the "file:" field of a trusted comment. Finally, the station key files must
 * refuse a mismatched secret key, and a failed report signature must leave no older signature
 * behind.
 */
#include "signing/certificate_qr.h"
#include "signing/minisign_format.h"
#include "platform/files/private_file.h"
#include "signing/report_signing.h"
#include "signing/signer.h"
#include "signing/station_key.h"
#include "tests/fixtures/temp_dir_test.h"
#include "util/base64.h"
#include "util/file_io.h"

#include <gtest/gtest.h>

#include <string>

using namespace kt42r;
using namespace kt42r::signing;

namespace {

// A public key, a secret key and a prehashed signature minisign 0.11 made
// (minisign -G -W; minisign -S -t hello over the 5 bytes "hello").
const char* const MINISIGN_PUB =
    "untrusted comment: minisign public key F43D75973F867BCB\n"
    "RWTLe4Y/l3U99B0QUODDnOa2ApMqTbNbq7GOSCGcBoqfVMLnEq8WtDsF\n";

// Every prefix of "foobar" must round-trip, including the empty string.
TEST(Base64, RoundTripsAndRefusesWhatIsNotCanonical)
{
    for (std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        const std::string enc = base64_encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        const auto dec = base64_decode(enc);
        ASSERT_TRUE(dec) << enc;
        EXPECT_EQ(std::string(dec->begin(), dec->end()), text);
    }
    EXPECT_EQ(base64_encode(reinterpret_cast<const std::uint8_t*>("foobar"), 6), "Zm9vYmFy");
    // Each input is refused: missing padding, nonzero unused bits, excess padding, foreign
    // characters, whitespace, or padding followed by more data.
    for (const char* bad : {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "====", "Zm9v!mFy", "Zm 9vYmFy", "Zg==Zg=="})
        EXPECT_FALSE(base64_decode(bad)) << bad;
}

TEST(MinisignFormat, ReadsMinisignsPublicKeyAndWritesItBack)
{
    std::string error;
    const auto key = parse_public_key_file(MINISIGN_PUB, error);
    ASSERT_TRUE(key) << error;
    // The key id prints as uppercase hex.
    EXPECT_EQ(key_id_text(key->key_id), "F43D75973F867BCB");
    // minisign leaves out leading zeros; so do we (1 key in 16 has one).
    KeyId id = key->key_id;
    // The key id prints as a number whose last byte is the most significant. So a last byte of
    // 0x0F prints as "F" with no leading zero, KeyId{1} prints as "1" and an all-zero id prints as
    // "0".
    id[KEY_ID_SIZE - 1] = 0x0F;
    EXPECT_EQ(key_id_text(id), "F3D75973F867BCB");
    EXPECT_EQ(key_id_text(KeyId{1}), "1");
    EXPECT_EQ(key_id_text(KeyId{}), "0");
    // Writing the parsed key back must reproduce the input byte for byte.
    EXPECT_EQ(public_key_file_text(*key), MINISIGN_PUB);
    std::string crlf = MINISIGN_PUB;
    // A CR LF after the comment line must still parse.
    crlf.replace(crlf.find('\n'), 1, "\r\n");
    EXPECT_TRUE(parse_public_key_file(crlf, error)) << error;
}

TEST(MinisignFormat, RefusesDamagedFilesWithAReason)
{
    const std::string line = "RWTLe4Y/l3U99B0QUODDnOa2ApMqTbNbq7GOSCGcBoqfVMLnEq8WtDsF";
    // A freshly made signature file, to be cut up by the signature cases below.
    const std::string good_sig = [] {
        const KeyPair pair = generate_key_pair();
        return signature_file_text(sign_bytes(pair.secret_key, "x", "c"));
    }();
    struct Case {
        const char* what;
        std::string text;
        bool signature;
    };
    // The first eight cases damage a public key file and the rest damage a signature file. The
    // damage is a cut line, a changed algorithm marker, an extra or missing line, a control byte,
    // an overlong comment, or a "trusted comment" prefix changed to uppercase.
    const Case cases[] = {
        {"empty", "", false},
        {"one line", "untrusted comment: k\n", false},
        {"no comment prefix", "comment: k\n" + line + "\n", false},
        {"short key", "untrusted comment: k\n" + line.substr(0, 52) + "\n", false},
        {"not Ed", "untrusted comment: k\nRUTLe4Y/l3U99B0QUODDnOa2ApMqTbNbq7GOSCGcBoqfVMLnEq8WtDsF\n", false},
        {"third line", "untrusted comment: k\n" + line + "\nmore\n", false},
        {"control byte", std::string("untrusted comment: k\x01\n") + line + "\n", false},
        {"too long", "untrusted comment: " + std::string(5000, 'a') + "\n" + line + "\n", false},
        {"three lines", good_sig.substr(0, good_sig.rfind('\n', good_sig.size() - 2) + 1), true},
        {"cut base64", good_sig.substr(0, good_sig.size() - 5) + "\n", true},
        {"unknown algorithm", "untrusted comment: s\nRXh" + good_sig.substr(good_sig.find('\n') + 4), true},
        {"trusted prefix", [&] {
             std::string t = good_sig;
             t.replace(t.find("trusted comment: "), 7, "TRUSTED");
             return t;
         }(), true},
    };
    for (const Case& c : cases) {
        std::string error;
        const bool parsed = c.signature ? parse_signature_file(c.text, error).has_value()
                                        : parse_public_key_file(c.text, error).has_value();
        EXPECT_FALSE(parsed) << c.what;
        // A refusal must always carry a reason, and the reason must fit on one line.
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
    }
    std::string error;
    EXPECT_TRUE(parse_signature_file(good_sig, error)) << error;
}

TEST(Signer, GoodOnlyForTheSignedBytesCommentAndKey)
{
    // The crypto library must be ready before any key is generated.
    ASSERT_TRUE(crypto_ready());
    const KeyPair pair = generate_key_pair();
    const KeyPair other = generate_key_pair();
    const std::string data = "report bytes\r\n";
    for (SignatureAlgorithm alg : {SignatureAlgorithm::Prehashed, SignatureAlgorithm::Legacy}) {
        std::string error;
        // Written and read back, as a signature file travels.
        const auto sig = parse_signature_file(signature_file_text(sign_bytes(pair.secret_key, data, "c\tm", alg)), error);
        ASSERT_TRUE(sig) << error;
        EXPECT_EQ(sig->trusted_comment, "c\tm");
        std::string why;
        EXPECT_EQ(verify_bytes(pair.public_key, *sig, data, why), Verdict::Good) << why;
        EXPECT_EQ(verify_bytes(pair.public_key, *sig, data + "x", why), Verdict::Bad);
        EXPECT_EQ(verify_bytes(pair.public_key, *sig, data.substr(1), why), Verdict::Bad);
        EXPECT_EQ(verify_bytes(other.public_key, *sig, data, why), Verdict::Bad);
        // After a check against another key, the reason names the key that made the signature.
        EXPECT_NE(why.find("signed by key"), std::string::npos);
        Signature edited = *sig;
        edited.trusted_comment = "c\tn";
        // The trusted comment is covered by the signature, so editing it makes the check fail.
        EXPECT_EQ(verify_bytes(pair.public_key, edited, data, why), Verdict::Bad);
        // Same key id, another key: the signature itself must fail.
        PublicKey impostor = other.public_key;
        impostor.key_id = pair.public_key.key_id;
        // The key id matches, so only the signature math can reject this key.
        EXPECT_EQ(verify_bytes(impostor, *sig, data, why), Verdict::Bad);
    }
}

TEST(SecretKeyFile, RoundTripsAndRefusesADamagedChecksum)
{
    const KeyPair pair = generate_key_pair();
    const std::string text = secret_key_file_text(pair.secret_key);
    std::string error;
    const auto back = parse_secret_key_file(text, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->key, pair.secret_key.key);
    EXPECT_EQ(back->key_id, pair.secret_key.key_id);

    // Takes the text after the comment line, minus the final newline, and decodes it into the raw
    // key bytes.
    auto raw = *base64_decode(text.substr(text.find('\n') + 1, text.size() - text.find('\n') - 2));
    // The checksum is not recomputed, so the parse must refuse.
    raw[62] ^= 1;  // a secret key byte: the checksum no longer matches
    const std::string damaged = "untrusted comment: k\n" + base64_encode(raw.data(), raw.size()) + "\n";
    EXPECT_FALSE(parse_secret_key_file(damaged, error));
    // Undoes the flip first, so the password marker is the only difference.
    raw[62] ^= 1;
    raw[2] = 'S';  // a password-protected key
    raw[3] = 'c';
    EXPECT_FALSE(parse_secret_key_file("untrusted comment: k\n" + base64_encode(raw.data(), raw.size()) + "\n", error));
    // The refusal of a password-protected key must say why.
    EXPECT_NE(error.find("password"), std::string::npos);
}

// A certificate page's QR text signed with the station key: good as made
// and as a reader hands it over (line end after it, CR LF), bad for any
// changed byte, another key or a damaged signature line.
TEST(CertificateQr, SignedTextIsGoodOnlyAsSigned)
{
    ASSERT_TRUE(crypto_ready());
    const KeyPair pair = generate_key_pair();
    const KeyPair other = generate_key_pair();
    // One station key holds both halves; certificate_key gives its id text and a signer for QR
    // bodies.
    const auto station = std::make_shared<const StationKey>(pair.public_key, pair.secret_key);
    const CertificateKey key = certificate_key(station);
    EXPECT_EQ(key.id, key_id_text(pair.public_key.key_id));
    const std::string body = "KT42R-CERT/1\nMID:QE08\nREC:2\nSN:JR100201\nRES:PASS\nKEY:" + key.id;
    const std::string text = body + "\nSIG:" + key.sign_qr(body);
    std::string crlf = text;
    // Puts a CR before each LF; at += 2 skips past the inserted CR and the LF. For example, "a\nb"
    // becomes "a\r\nb" and the search resumes at index 3.
    for (std::size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2)
        crlf.insert(at, "\r");
    std::string changed = text;
    changed[changed.find("PASS")] = 'F';
    std::string bad_sig = text;
    // Swaps the character five from the end between 'A' and 'B', so it always changes.
    bad_sig[bad_sig.size() - 5] = bad_sig[bad_sig.size() - 5] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        std::string text;
        const PublicKey* key;
        QrVerdict want;
    };
    const Case cases[] = {
        {"as made", text, &pair.public_key, QrVerdict::Good},
        {"with a line end", text + "\n", &pair.public_key, QrVerdict::Good},
        {"CR LF", crlf + "\r\n", &pair.public_key, QrVerdict::Good},
        {"one character changed", changed, &pair.public_key, QrVerdict::Bad},
        {"signature changed", bad_sig, &pair.public_key, QrVerdict::Bad},
        {"a line after the signature", text + "\nRES:PASS", &pair.public_key, QrVerdict::Bad},
        {"signature cut", text.substr(0, text.size() - 4), &pair.public_key, QrVerdict::Bad},
        {"another key", text, &other.public_key, QrVerdict::Bad},
        {"no signature", body, &pair.public_key, QrVerdict::Unsigned},
    };
    for (const Case& c : cases) {
        const QrCheck check = check_qr_text(*c.key, c.text);
        EXPECT_EQ(check.verdict, c.want) << c.what;
        // Only a good check hands back the signed body. A reason is given only when the verdict is
        // bad, and a body with no SIG line counts as unsigned, not bad.
        EXPECT_EQ(check.signed_text, c.want == QrVerdict::Good ? body : "") << c.what;
        EXPECT_EQ(check.why.empty(), c.want != QrVerdict::Bad) << c.what;
    }
    // Same key id, another key: the signature itself must fail.
    PublicKey impostor = other.public_key;
    impostor.key_id = pair.public_key.key_id;
    EXPECT_EQ(check_qr_text(impostor, text).verdict, QrVerdict::Bad);
}

// The file name a trusted comment names is a whole "file:" field.
TEST(TrustedComment, SignedFileName)
{
    // Only a field that starts with "file:" counts, so "profile:" and "machine:file:" yield
    // nothing.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"kt42r report\tmachine:QX01\tfile:QX01.csv", "QX01.csv"},
        {"file:a b.csv\tmade:x", "a b.csv"},
        {"timestamp:1\tfile:m.csv\thashed", "m.csv"},
        {"profile:x.csv\tmachine:file:y", std::nullopt},
        {"made by minisign", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [comment, want] : cases)
        EXPECT_EQ(signed_file_name(comment), want) << comment;
    // A tab inside the value becomes a space.
    EXPECT_EQ(comment_field("a\tb.csv"), "a b.csv");
}

using StationKeyFiles = test::TempDirTest;

// A secret key file whose public half is not the one its seed gives (its
// checksum made to match) signs nothing, though station.pub names it.
TEST_F(StationKeyFiles, ASecretKeyWithAForeignPublicHalfIsRefused)
{
    ASSERT_TRUE(crypto_ready());
    for (const bool damaged : {false, true}) {
        const std::string folder = path(damaged ? "b" : "a");
        ASSERT_TRUE(make_dir(folder));
        KeyPair pair = generate_key_pair();
        if (damaged)
            pair.secret_key.key[SECRET_KEY_SIZE - 1] ^= 1;
        std::string error;
        ASSERT_TRUE(create_private_file(join_path(folder, STATION_SECRET_KEY_FILE),
                                        secret_key_file_text(pair.secret_key), error))
            << error;
        const std::string pub = public_key_file_text(pair.public_key);
        ASSERT_TRUE(write_file_atomic(join_path(folder, STATION_PUBLIC_KEY_FILE), pub.data(), pub.size()));
        // KeyMaking::Never makes a missing or bad key an error instead of a reason to make a new
        // key.
        const auto key = open_station_key(folder, KeyMaking::Never, error);
        EXPECT_EQ(key == nullptr, damaged) << error;
        if (damaged) {
            EXPECT_NE(error.find("station.key: damaged (its public half"), std::string::npos) << error;
        }
    }
}

// A saved report whose signature cannot be made (the secret key is gone
// while station.pub is published) keeps no signature of an earlier file of
// its name: that one would check BAD, or GOOD for bytes no longer there.
TEST_F(StationKeyFiles, AFailedSignatureLeavesNoOlderOneBesideTheFile)
{
    ASSERT_TRUE(crypto_ready());
    const std::string folder = path("station");
    ASSERT_TRUE(make_dir(folder));
    const std::string pub = public_key_file_text(generate_key_pair().public_key);
    ASSERT_TRUE(write_file_atomic(join_path(folder, STATION_PUBLIC_KEY_FILE), pub.data(), pub.size()));
    const std::string report = join_path(folder, "r.csv");
    ASSERT_TRUE(write_file_atomic(report, "new", 3));
    ASSERT_TRUE(write_file_atomic(report + ".minisig", "old", 3));

    SavedReport saved;
    saved.path = report;
    saved.format = "csv";
    // station.pub exists but station.key does not, so signing must fail.
    const std::string error = sign_saved_report(folder, saved, 0);
    // rfind with position 0 checks that the error starts with this prefix.
    EXPECT_EQ(error.rfind("Signing failed: ", 0), 0u) << error;
    EXPECT_TRUE(file_exists(report));
    // The stale "old" signature beside the new report has to be removed.
    EXPECT_FALSE(file_exists(report + ".minisig"));
    EXPECT_FALSE(file_exists(join_path(folder, STATION_SECRET_KEY_FILE)));  // never made anew behind its back
}

}  // namespace
