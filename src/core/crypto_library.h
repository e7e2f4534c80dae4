#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace vx {

// The few functions of OpenSSL's libcrypto the client uses. The library is opened at the first
// use, not with the program: start-up and the first frame do not pay for loading it.
struct CryptoLibrary
{
    decltype(&EVP_CIPHER_CTX_new) cipherContextNew = nullptr;
    decltype(&EVP_CIPHER_CTX_free) cipherContextFree = nullptr;
    decltype(&EVP_aes_256_ctr) aes256Ctr = nullptr;
    decltype(&EVP_EncryptInit_ex) encryptInit = nullptr;
    decltype(&EVP_EncryptUpdate) encryptUpdate = nullptr;
    decltype(&EVP_EncryptFinal_ex) encryptFinal = nullptr;
    decltype(&RAND_bytes) randomBytes = nullptr;
};

// The functions, the library opened at the first call; null when it or one of them is missing.
const CryptoLibrary *cryptoLibrary();

} // namespace vx
