// The per-user secret key that protects stored secrets on this platform: 32 random bytes in
// "quillmere/secret.key" under the user's configuration folder (file 0600, folders 0700).
// Sealed values are the standard padded Base64 text of nonce || secretbox ciphertext.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "types/result.h"

namespace platform {

// Where the key file lives; empty when the system names no configuration folder.
std::optional<std::filesystem::path> user_key_path();

// Seals `plain` with a fresh random nonce, so sealing one text twice gives two values.
// Creates the key file on first use. Fails with a German text; never logs the secret.
types::Result<std::string> seal_with_user_key(std::string_view plain);

// Opens a value made by seal_with_user_key. Never creates the key file; a value that is not
// strict padded Base64, is cut off, damaged or sealed with another key fails.
types::Result<std::string> open_with_user_key(std::string_view sealed_base64);

}  // namespace platform
