#pragma once
// Protection of the remembered password for the current user, with a per-user key file.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace v5::platform {

class SecretError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The per-user key file: $XDG_CONFIG_HOME/vendalta5/secret.key, or
// ~/.config/vendalta5/secret.key when XDG_CONFIG_HOME is unset or not absolute.
// Throws SecretError when neither it nor a home folder can be found.
std::filesystem::path defaultKeyFile();

// Protects short secrets (the remembered password) for the current user: libsodium
// secretbox with a random key kept in a key file readable only by its owner.
// protect() gives printable text; only the holder of the key file can read it back.
class SecretProtection {
public:
    // Marks our protected texts, so that a value protected with a lost key is not
    // mistaken for a password typed into the file by hand.
    static constexpr std::string_view prefix = "v5sb1:";

    explicit SecretProtection(std::filesystem::path keyFile);
    static SecretProtection forCurrentUser() { return SecretProtection(defaultKeyFile()); }

    const std::filesystem::path& keyFile() const { return keyFile_; }

    // Creates the key file (mode 0600, its folder 0700) on first use. Throws SecretError.
    std::string protect(std::string_view plain) const;

    // The plain text, or nothing when the text is not ours or does not decrypt with this
    // user's key; *why, when given, then says which. Never creates the key file.
    std::optional<std::string> tryUnprotect(std::string_view text, std::string* why = nullptr) const;

    // As tryUnprotect, but throws SecretError with the reason.
    std::string unprotect(std::string_view text) const;

    static bool hasProtectedForm(std::string_view text) { return text.starts_with(prefix); }

private:
    std::vector<unsigned char> readKey(std::string* why) const;
    std::vector<unsigned char> readOrCreateKey() const;

    std::filesystem::path keyFile_;
};

}  // namespace v5::platform
