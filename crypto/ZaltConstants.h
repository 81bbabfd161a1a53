#pragma once

// Kind tag written after the initialisation vector of a container file.
inline constexpr char encryptedFileTag[] = "Zalt_00";
// First plaintext bytes of every container; a reader that does not find them
// after decrypting holds the wrong key.
inline constexpr char encryptedFileMarker[] = "OVT-ZALT-MARKER";
// Extension of container files.
inline constexpr char encryptedFileExtension[] = ".zlt";
// Characters of the container's initialisation vector.
inline constexpr char randomStringAlphabet[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

static_assert(sizeof(encryptedFileTag) - 1 == 7, "the tag is 7 bytes long");
static_assert(sizeof(encryptedFileMarker) - 1 == 15, "the marker is 15 bytes long");
static_assert(sizeof(randomStringAlphabet) - 1 == 62, "the alphabet has 62 characters");
