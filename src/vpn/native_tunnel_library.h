#pragma once

#include <QString>

#include <optional>

namespace vx {

// The tunnel's optional native library with its two C functions. Both are bound
// or neither; the library stays loaded for the rest of the run because the
// strings it returns are never released.
class NativeTunnelLibrary
{
public:
    using TunnelInitFn = void (*)(const char *, const char *, const char *, const char *, const char *);
    using TunnelPropertyFn = const char *(*)(const char *);

    // Opens the library and binds TunnelInit and TunnelProperty. On failure
    // nothing is bound and the text says why.
    bool load(const QString &path, QString *error = nullptr);
    bool isBound() const { return m_init && m_property; }

    // False when nothing is bound.
    bool tunnelInit(const QString &app, const QString &deviceName, const QString &deviceBrand,
                    const QString &deviceModel, const QString &osVersion) const;
    // A copy of the property's text; none when unbound, null or not valid UTF-8.
    std::optional<QString> tunnelProperty(const QString &key) const;

    // Strict UTF-8 decoding of a C string; none for a null pointer or invalid bytes.
    static std::optional<QString> decodeUtf8(const char *text);

private:
    void *m_handle = nullptr;
    TunnelInitFn m_init = nullptr;
    TunnelPropertyFn m_property = nullptr;
};

} // namespace vx
