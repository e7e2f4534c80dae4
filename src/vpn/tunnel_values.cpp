#include "vpn/tunnel_values.h"

#include "core/async.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QTimer>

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

struct LookupState
{
    Notifier done;
    bool finished = false;
    std::optional<QString> address;
};

} // namespace

QCoro::Task<std::optional<QString>> resolveFirstAddress(const QString &host, int timeoutMs)
{
    auto state = std::make_shared<LookupState>();
    // Callbacks die with this context, so neither can run after the bound.
    auto context = std::make_unique<QObject>();
    const int id = QHostInfo::lookupHost(host, context.get(), [state](const QHostInfo &info) {
        if (state->finished)
            return;
        if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty())
            state->address = info.addresses().constFirst().toString();
        state->finished = true;
        state->done.notifyAll();
    });
    QTimer::singleShot(timeoutMs, context.get(), [state, id] {
        if (state->finished)
            return;
        QHostInfo::abortHostLookup(id);
        state->finished = true;
        state->done.notifyAll();
    });
    while (!state->finished)
        co_await state->done.wait();
    co_return state->address;
}

} // namespace vx
