// The Type 1 encryption: eexec for the private part, the charstring cipher
// for glyph programs and subroutines. Both run per byte, inline.
#pragma once
#include <cstdint>

namespace quorv::t1 {

constexpr uint16_t eexec_key = 55665;
constexpr uint16_t charstring_key = 4330;
constexpr uint32_t cipher_c1 = 52845;
constexpr uint32_t cipher_c2 = 22719;

// Decrypts one byte and advances the running key.
inline uint8_t decrypt_byte(uint8_t cipher, uint16_t& key) {
    uint8_t plain = static_cast<uint8_t>(cipher ^ (key >> 8));
    key = static_cast<uint16_t>((static_cast<uint32_t>(cipher) + key) * cipher_c1 + cipher_c2);
    return plain;
}

// Encrypts one byte and advances the running key.
inline uint8_t encrypt_byte(uint8_t plain, uint16_t& key) {
    uint8_t cipher = static_cast<uint8_t>(plain ^ (key >> 8));
    key = static_cast<uint16_t>((static_cast<uint32_t>(cipher) + key) * cipher_c1 + cipher_c2);
    return cipher;
}

}  // namespace quorv::t1
