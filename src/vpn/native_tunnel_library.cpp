/*
 * Binds two C functions of a shared library at run time and exchanges text with them as UTF-8.
 * Until load() has succeeded, tunnelInit() returns false and tunnelProperty() returns none without
 * calling the library.
 */
#include "vpn/native_tunnel_library.h"

#include <QFile>
#include <QStringDecoder>

#include <dlfcn.h>

namespace vx {

bool NativeTunnelLibrary::load(const QString &path, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Cleared first, so a failed load leaves nothing bound even after an earlier success.
    m_init = nullptr;
    m_property = nullptr;
    // RTLD_NOW makes unresolved function symbols fail here instead of at a later call.
    void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return fail(QString::fromLocal8Bit(::dlerror()));
    ::dlerror();
    // Held in a local until the second symbol is found too, so the members never carry just one.
    auto init = reinterpret_cast<TunnelInitFn>(::dlsym(handle, "TunnelInit"));
    if (!init)
        return fail(QStringLiteral("symbol not found: TunnelInit"));
    auto property = reinterpret_cast<TunnelPropertyFn>(::dlsym(handle, "TunnelProperty"));
    if (!property)
        return fail(QStringLiteral("symbol not found: TunnelProperty"));
    m_handle = handle;
    m_init = init;
    m_property = property;
    return true;
}

bool NativeTunnelLibrary::tunnelInit(const QString &app, const QString &deviceName, const QString &deviceBrand,
                                     const QString &deviceModel, const QString &osVersion) const
{
    if (!m_init)
        return false;
    // The named arrays own the bytes and keep the pointers valid during the call.
    const QByteArray a = app.toUtf8(), n = deviceName.toUtf8(), b = deviceBrand.toUtf8(),
                     m = deviceModel.toUtf8(), o = osVersion.toUtf8();
    m_init(a.constData(), n.constData(), b.constData(), m.constData(), o.constData());
    return true;
}

std::optional<QString> NativeTunnelLibrary::tunnelProperty(const QString &key) const
{
    if (!m_property)
        return std::nullopt;
    const QByteArray k = key.toUtf8();
    return decodeUtf8(m_property(k.constData()));
}

std::optional<QString> NativeTunnelLibrary::decodeUtf8(const char *text)
{
    if (!text)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end an error instead of input awaiting more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(QByteArrayView(text, qstrlen(text)));
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace vx
