/*
 * Checks the form of backend strings and turns host names into addresses. The checks only read
 * their argument, and each accepts or refuses the whole text. Resolving has two layers:
 * resolveFirstAddress wraps Qt's callback lookup in a coroutine, and withinTimeBound limits a
 * lookup handed to it, so that failure and timeout both end as no address.
 */
#include "vpn/tunnel_values.h"

#include "core/async.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>

#include <memory>

namespace vx {

bool isIpAddress(const QString &text)
{
    QHostAddress address;
    return !text.isEmpty() && address.setAddress(text);
}

bool isHostName(const QString &text)
{
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    QString name = text;
    // One closing dot is the root of a full DNS name and is dropped; a second one leaves an empty
    // label, which is refused.
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty() || name.size() > 253)
        return false;
    const QStringList labels = name.split(QLatin1Char('.'));
    for (const QString &l : labels) {
        if (!label.match(l).hasMatch())
            return false;
    }
    return true;
}

bool isPortNumber(const QString &text)
{
    // Five digits keep the conversion below far from overflow: the largest value is 99999.
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    const int port = text.toInt();
    return port >= 1 && port <= 65535;
}

bool isModeWord(const QString &text)
{
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_.-]{1,32}$"));
    return word.match(text).hasMatch();
}

bool isRulesText(const QString &text)
{
    // The size counts UTF-16 units, so the limit is 262144 of them.
    if (text.size() > 256 * 1024)
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\n' && u != u'\r' && u != u'\t') || u == 0x7f)
            return false;
    }
    return true;
}

namespace {

// A failed lookup reads as no address.
QCoro::Task<std::optional<QString>> quietly(QCoro::Task<std::optional<QString>> lookup)
{
    try {
        co_return co_await std::move(lookup);
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

QCoro::Task<std::optional<QString>> resolveFirstAddress(QString host)
{
    // Shared with the callback, which fills the address before it opens the latch.
    struct Lookup
    {
        Latch done;
        std::optional<QString> address;
    };
    auto lookup = std::make_shared<Lookup>();
    QObject context; // the callback dies with this frame
    QHostInfo::lookupHost(host, &context, [lookup](const QHostInfo &info) {
        if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty())
            lookup->address = info.addresses().constFirst().toString();
        // Opened on failure too, otherwise the waiting coroutine would not resume.
        lookup->done.open();
    });
    co_await lookup->done.wait();
    co_return lookup->address;
}

QCoro::Task<std::optional<QString>> withinTimeBound(QCoro::Task<std::optional<QString>> lookup, int timeoutMs,
                                                    Sleep sleep)
{
    // The outer optional is empty on a timeout, the inner one when the lookup found nothing; the
    // last line merges the two.
    QCoro::Task<std::optional<std::optional<QString>>> bounded =
        withTimeout(quietly(std::move(lookup)), std::chrono::milliseconds(timeoutMs), std::move(sleep));
    const std::optional<std::optional<QString>> address = co_await std::move(bounded);
    co_return address.value_or(std::nullopt);
}

} // namespace vx
