/*
 * Encrypts short secrets with libsodium's secretbox under a random per-user key kept in a key
 * file. protect creates the key on first use and seals the text with a fresh random nonce. It
 * returns the prefix followed by base64 of nonce, tag and cipher text. tryUnprotect undoes this
 * with the existing key only and reports through *why which step failed. The key is written to a
 * temporary file and hard-linked into place, so two programs creating it at once end up sharing
 * one key.
 */
#include "platform/SecretProtection.h"

#include "platform/Files.h"

#include <sodium.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace v5::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t keySize = crypto_secretbox_KEYBYTES;

std::string errnoText(int error) {
    return std::strerror(error);
}

// Closes a descriptor on every path out.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Creates the missing folders of the path with mode 0700; folders that exist keep theirs.
void createPrivateFolders(const fs::path& folder) {
    // Recurses up to the first existing ancestor, then creates folders on the way back down.
    // EEXIST is accepted for a folder that another process made meanwhile.
    if (folder.empty() || fs::exists(folder)) return;
    createPrivateFolders(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw SecretError("cannot create the key folder " + folder.string() + ": " + errnoText(errno));
}

}  // namespace

fs::path defaultKeyFile() {
    fs::path config;
    // A relative or empty XDG_CONFIG_HOME is ignored and the home folder is used instead.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string homeText = home ? home : "";
        if (homeText.empty()) {
            // The password database is asked only when HOME is unset or empty.
            if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) homeText = pw->pw_dir;
        }
        if (homeText.empty()) throw SecretError("cannot find the user's home folder for the key file");
        config = fs::path(homeText) / ".config";
    }
    return config / "vendalta5" / "secret.key";
}

SecretProtection::SecretProtection(fs::path keyFile) : keyFile_(std::move(keyFile)) {
    // sodium_init returns 1 when libsodium is already initialised, so only a negative result is a
    // failure.
    if (::sodium_init() < 0) throw SecretError("libsodium cannot be initialised");
}

std::vector<unsigned char> SecretProtection::readKey(std::string* why) const {
    Fd fd(::open(keyFile_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) {
        if (why) *why = "cannot read the key file " + keyFile_.string() + ": " + errnoText(errno);
        return {};
    }
    // One byte more than a key is asked for, so a file that is too long fills the extra byte and
    // fails the size check below.
    std::vector<unsigned char> key(keySize + 1);
    std::size_t got = 0;
    while (got < key.size()) {
        ssize_t n = ::read(fd.fd, key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // Zero is end of file. A read error also stops the loop, and the size check then calls the
        // file damaged.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got != keySize) {
        if (why) *why = "the key file " + keyFile_.string() + " is damaged (wrong size)";
        return {};
    }
    key.resize(keySize);
    return key;
}

std::vector<unsigned char> SecretProtection::readOrCreateKey() const {
    // An existing key file is never replaced, even a damaged one: it must read back correctly or
    // protect throws.
    if (fs::exists(keyFile_)) {
        std::string why;
        auto key = readKey(&why);
        if (key.empty()) throw SecretError(why);
        return key;
    }

    createPrivateFolders(keyFile_.parent_path());
    // Written under a temporary name and linked into place, so a second program creating
    // the key at the same moment never reads a half-written file nor replaces our key.
    std::string temp = (keyFile_.parent_path() / (keyFile_.filename().string() + ".XXXXXX")).string();
    Fd fd(::mkstemp(temp.data()));
    if (fd.fd < 0) throw SecretError("cannot create the key file " + keyFile_.string() + ": " + errnoText(errno));

    std::vector<unsigned char> key(keySize);
    ::randombytes_buf(key.data(), key.size());
    // fsync runs before linking, so the key's bytes reach disk before the key file's name appears.
    bool written = ::fchmod(fd.fd, 0600) == 0 && writeAll(fd.fd, key.data(), key.size()) && ::fsync(fd.fd) == 0;
    // errno is taken at once, before unlink can change it. It is only used when the write failed.
    int writeError = errno;
    if (!written) {
        ::unlink(temp.c_str());
        throw SecretError("cannot write the key file " + keyFile_.string() + ": " + errnoText(writeError));
    }
    // Unlike rename, link fails with EEXIST instead of replacing, so a key made first by another
    // program wins.
    int linked = ::link(temp.c_str(), keyFile_.c_str());
    int linkError = errno;
    ::unlink(temp.c_str());
    if (linked != 0) {
        if (linkError != EEXIST)
            throw SecretError("cannot create the key file " + keyFile_.string() + ": " + errnoText(linkError));
        std::string why;
        key = readKey(&why);  // another program made it first: use theirs
        if (key.empty()) throw SecretError(why);
    }
    return key;
}

std::string SecretProtection::protect(std::string_view plain) const {
    auto key = readOrCreateKey();
    // Box layout: the nonce, then what crypto_secretbox_easy writes, which is the tag followed by
    // the cipher text.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    unsigned char* nonce = box.data();
    ::randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    ::crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                            reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce, key.data());
    ::sodium_memzero(key.data(), key.size());

    // The encoded length counts the terminating NUL, so the string is trimmed to strlen after
    // encoding.
    std::string encoded(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    ::sodium_bin2base64(encoded.data(), encoded.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(std::strlen(encoded.c_str()));
    return std::string(prefix) + encoded;
}

std::optional<std::string> SecretProtection::tryUnprotect(std::string_view text, std::string* why) const {
    auto fail = [why](std::string reason) -> std::optional<std::string> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    if (!hasProtectedForm(text)) return fail("the text is not in protected form");
    // hasProtectedForm has just confirmed that the prefix is present.
    std::string_view encoded = text.substr(prefix.size());
    // Decoded base64 is never longer than its text, so this buffer is large enough.
    std::vector<unsigned char> box(encoded.size());
    std::size_t boxSize = 0;
    // With no ignore characters, any whitespace or line break inside the text makes the decode
    // fail.
    if (::sodium_base642bin(box.data(), box.size(), encoded.data(), encoded.size(), nullptr, &boxSize, nullptr,
                            sodium_base64_VARIANT_ORIGINAL) != 0)
        return fail("the protected text is not valid base64");
    // Text shorter than nonce plus tag cannot hold even an empty secret. This check also keeps the
    // subtraction below from wrapping.
    if (boxSize < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return fail("the protected text is too short");

    auto key = readKey(why);
    // readKey has already set *why.
    if (key.empty()) return std::nullopt;
    const unsigned char* nonce = box.data();
    const unsigned char* cipher = box.data() + crypto_secretbox_NONCEBYTES;
    std::size_t cipherSize = boxSize - crypto_secretbox_NONCEBYTES;
    // The plain text is the cipher text minus the tag, so an empty secret gives an empty string.
    std::string plain(cipherSize - crypto_secretbox_MACBYTES, '\0');
    // Fails when the tag does not match, that is, under another key or with altered text.
    int opened = ::crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), cipher, cipherSize, nonce,
                                              key.data());
    ::sodium_memzero(key.data(), key.size());
    if (opened != 0) return fail("the protected text does not decrypt with the key " + keyFile_.string());
    return plain;
}

std::string SecretProtection::unprotect(std::string_view text) const {
    std::string why;
    auto plain = tryUnprotect(text, &why);
    if (!plain) throw SecretError(why);
    return *plain;
}

}  // namespace v5::platform
