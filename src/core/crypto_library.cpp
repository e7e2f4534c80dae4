#include "core/crypto_library.h"

#include <QLibrary>

namespace vx {

namespace {

template<typename F>
bool resolve(QLibrary &library, const char *name, F &out)
{
    out = reinterpret_cast<F>(library.resolve(name));
    return out != nullptr;
}

} // namespace

const CryptoLibrary *cryptoLibrary()
{
    static const CryptoLibrary *const loaded = []() -> const CryptoLibrary * {
        // The library the program was built against, by its versioned name, from the system's
        // library path as the dynamic linker would find it. It stays loaded.
        static QLibrary library(QStringLiteral(VX_CRYPTO_LIBRARY));
        static CryptoLibrary functions;
        if (!library.load())
            return nullptr;
        const bool all = resolve(library, "EVP_CIPHER_CTX_new", functions.cipherContextNew)
            && resolve(library, "EVP_CIPHER_CTX_free", functions.cipherContextFree)
            && resolve(library, "EVP_aes_256_ctr", functions.aes256Ctr)
            && resolve(library, "EVP_EncryptInit_ex", functions.encryptInit)
            && resolve(library, "EVP_EncryptUpdate", functions.encryptUpdate)
            && resolve(library, "EVP_EncryptFinal_ex", functions.encryptFinal)
            && resolve(library, "RAND_bytes", functions.randomBytes);
        return all ? &functions : nullptr;
    }();
    return loaded;
}

} // namespace vx
