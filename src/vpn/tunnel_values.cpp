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

void settle(const std::shared_ptr<LookupState> &state, std::optional<QString> address)
{
    if (state->finished)
        return;
    state->address = std::move(address);
    state->finished = true;
    state->done.notifyAll();
}

QCoro::Task<> forward(QCoro::Task<std::optional<QString>> lookup, std::shared_ptr<LookupState> state)
{
    std::optional<QString> address;
    try {
        address = co_await std::move(lookup);
    } catch (...) {
    }
    settle(state, std::move(address));
}

} // namespace

QCoro::Task<std::optional<QString>> resolveFirstAddress(QString host)
{
    auto state = std::make_shared<LookupState>();
    QObject context; // the callback dies with this frame
    QHostInfo::lookupHost(host, &context, [state](const QHostInfo &info) {
        std::optional<QString> address;
        if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty())
            address = info.addresses().constFirst().toString();
        settle(state, std::move(address));
    });
    while (!state->finished)
        co_await state->done.wait();
    co_return state->address;
}

QCoro::Task<std::optional<QString>> withinTimeBound(QCoro::Task<std::optional<QString>> lookup, int timeoutMs)
{
    auto state = std::make_shared<LookupState>();
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [state] { settle(state, std::nullopt); });
    timer.start(timeoutMs);
    startDetached(forward(std::move(lookup), state));
    while (!state->finished)
        co_await state->done.wait();
    co_return state->address;
}

} // namespace vx
