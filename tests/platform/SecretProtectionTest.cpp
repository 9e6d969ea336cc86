/*
 * Exercises a secret protector bound to one key file. protect turns a secret into single-line text
 * that starts with a fixed prefix, and unprotect or tryUnprotect turn it back. The key file is
 * created by the first protect, with private modes, but never by reading. Each fixture gets a
 * fresh temporary folder, so the key file starts absent. defaultKeyFile is checked against HOME
 * and XDG_CONFIG_HOME.
 */
#include "platform/SecretProtection.h"

#include "TestEnv.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace v5::platform {
namespace {

using v5::test::modeOf;
using v5::test::ScopedEnv;
using v5::test::TempDir;

class SecretProtectionTest : public ::testing::Test {
protected:
    TempDir temp;
    // Neither folder above the key file exists yet, so the first protect has to create both.
    std::filesystem::path keyFile = temp / "config/vendalta5/secret.key";
    SecretProtection protection{keyFile};
};

TEST_F(SecretProtectionTest, RoundTripsAndHidesThePlainText) {
    // Covers an empty secret, non-ASCII UTF-8, a long value and an embedded NUL byte. The NUL
    // string is built with an explicit length of 3, so it keeps all three bytes.
    const std::string plains[] = {"", "masterkey", "contraseña ñÑ €", std::string(1000, 'x'), std::string("a\0b", 3)};
    for (const auto& plain : plains) {
        std::string first = protection.protect(plain);
        std::string second = protection.protect(plain);
        EXPECT_TRUE(SecretProtection::hasProtectedForm(first));
        // Two protections of the same secret must differ, so each call has to bring in fresh
        // randomness rather than derive the text from the secret alone.
        EXPECT_NE(first, second) << "the same secret must not give the same text twice";
        // Searching for an empty string always matches at 0, so that case is skipped.
        if (!plain.empty()) {
            EXPECT_EQ(first.find(plain), std::string::npos);
        }
        EXPECT_EQ(first.find_first_of("\r\n"), std::string::npos) << "must fit on one settings line";
        EXPECT_EQ(protection.unprotect(first), plain);
        EXPECT_EQ(protection.unprotect(second), plain);
    }
}

TEST_F(SecretProtectionTest, KeyFileIsPrivateAndItsNewFoldersToo) {
    std::filesystem::create_directories(temp / "config");
    // An existing folder with mode 0755 shows that only folders protect creates itself get 0700.
    std::filesystem::permissions(temp / "config", std::filesystem::perms(0755));

    protection.protect("x");

    EXPECT_EQ(modeOf(keyFile), 0600u);
    EXPECT_EQ(modeOf(keyFile.parent_path()), 0700u);
    EXPECT_EQ(modeOf(temp / "config"), 0755u) << "an existing folder keeps its mode";
    // The key file holds exactly 32 bytes.
    EXPECT_EQ(std::filesystem::file_size(keyFile), 32u);
    // Exactly one entry in the key's folder means the key file alone, with nothing left over from
    // writing it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(keyFile.parent_path()), {}), 1)
        << "no temporary file is left behind";
}

TEST_F(SecretProtectionTest, KeyIsKeptAcrossInstances) {
    std::string text = protection.protect("masterkey");
    EXPECT_EQ(SecretProtection(keyFile).unprotect(text), "masterkey");
}

TEST_F(SecretProtectionTest, TextsThatDoNotOpenAreReportedWithAReason) {
    std::string good = protection.protect("masterkey");
    std::string tampered = good;
    // Changes one character ten places past the prefix to a different base64 letter. The text
    // still decodes but no longer decrypts.
    char& inNonce = tampered[SecretProtection::prefix.size() + 10];
    inNonce = inNonce == 'A' ? 'B' : 'A';
    // A protector with its own key file; its output must not open under this fixture's key.
    SecretProtection otherUser(temp / "other/secret.key");
    std::string othersText = otherUser.protect("masterkey");

    struct Case {
        const char* what;
        std::string text;
        const char* reasonHas;
    };
    const Case cases[] = {
        {"plain text", "masterkey", "not in protected form"},
        {"empty", "", "not in protected form"},
        {"not base64", std::string(SecretProtection::prefix) + "%%%%", "base64"},
        {"too short", std::string(SecretProtection::prefix) + "AAAA", "too short"},
        {"tampered", tampered, "does not decrypt"},
        {"another key", othersText, "does not decrypt"},
    };
    for (const auto& c : cases) {
        std::string why;
        // Each case must fail both ways: tryUnprotect returns false with a reason containing the
        // expected phrase, and unprotect throws SecretError.
        EXPECT_FALSE(protection.tryUnprotect(c.text, &why)) << c.what;
        EXPECT_NE(why.find(c.reasonHas), std::string::npos) << c.what << ": " << why;
        EXPECT_THROW(protection.unprotect(c.text), SecretError) << c.what;
    }
}

TEST_F(SecretProtectionTest, ReadingNeverCreatesTheKey) {
    // This key file never existed, so the failure has to come from reading it, and the folder must
    // not appear afterwards.
    SecretProtection other(temp / "elsewhere/secret.key");
    std::string text = protection.protect("masterkey");
    std::string why;
    EXPECT_FALSE(other.tryUnprotect(text, &why));
    EXPECT_NE(why.find("cannot read the key file"), std::string::npos) << why;
    EXPECT_FALSE(std::filesystem::exists(temp / "elsewhere"));
}

TEST_F(SecretProtectionTest, DamagedKeyFileIsAnError) {
    std::filesystem::create_directories(keyFile.parent_path());
    // Five bytes instead of 32; protect must refuse it rather than overwrite it.
    v5::test::writeFile(keyFile, "short");
    EXPECT_THROW(protection.protect("x"), SecretError);
    EXPECT_EQ(v5::test::readFile(keyFile), "short") << "a damaged key is never replaced silently";
}

TEST(DefaultKeyFile, FollowsTheUsersConfigFolder) {
    struct Case {
        std::optional<std::string> xdg;
        std::string expected;
    };
    // XDG_CONFIG_HOME is used only when set, non-empty and absolute; otherwise the key goes under
    // HOME's .config folder.
    const Case cases[] = {
        {"/cfg", "/cfg/vendalta5/secret.key"},
        {std::nullopt, "/home/ana/.config/vendalta5/secret.key"},
        {"", "/home/ana/.config/vendalta5/secret.key"},
        {"relative/cfg", "/home/ana/.config/vendalta5/secret.key"},
    };
    ScopedEnv home("HOME", "/home/ana");
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(defaultKeyFile(), std::filesystem::path(c.expected)) << c.xdg.value_or("(unset)");
    }
}

}  // namespace
}  // namespace v5::platform
