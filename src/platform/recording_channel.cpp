/*
 * Passes method calls on to another channel while keeping a record of each, with the token masked.
 * A call is recorded and announced before it is forwarded, then marked finished with its outcome
 * once the inner channel answers or throws one of the two known errors. Clearing the record starts
 * a new generation, so late answers leave newer entries alone.
 */
#include "platform/recording_channel.h"

namespace vx {

RecordingChannel::RecordingChannel(MethodChannel *inner, QObject *parent)
    : MethodChannel(parent)
    , m_inner(inner)
{
    m_clock.start();
}

QString RecordingChannel::describe() const
{
    return QStringLiteral("recording over ") + (m_inner ? m_inner->describe() : QStringLiteral("nothing"));
}

QVariantMap RecordingChannel::masked(const QVariantMap &arguments)
{
    QVariantMap copy = arguments;
    const auto token = copy.find(QStringLiteral("token"));
    // An empty token stays empty, so the record still shows that none was given.
    if (token != copy.end() && !token->toString().isEmpty())
        *token = QString::fromLatin1(tokenMask);
    return copy;
}

QStringList RecordingChannel::callLines() const
{
    QStringList lines;
    for (const Call &call : m_calls) {
        QStringList parts;
        for (auto it = call.arguments.begin(); it != call.arguments.end(); ++it)
            parts << it.key() + QLatin1Char('=') + it.value().toString();
        lines << (parts.isEmpty() ? call.method
                                  : call.method + QStringLiteral(" {") + parts.join(QStringLiteral(", ")) + QLatin1Char('}'));
    }
    return lines;
}

QStringList RecordingChannel::methods() const
{
    QStringList names;
    for (const Call &call : m_calls)
        names << call.method;
    return names;
}

QCoro::Task<QVariant> RecordingChannel::invokeMethod(QString method, QVariantMap arguments)
{
    const qsizetype index = m_calls.size();
    m_calls.append(Call{method, masked(arguments), m_clock.elapsed(), false, {}});
    Q_EMIT called(method);
    // The call stays in the record, unfinished and without an outcome.
    if (!m_inner)
        throw ChannelError(ChannelError::Kind::Unavailable, QStringLiteral("no channel"));
    const qint64 generation = m_generation;
    const auto finish = [this, index, generation](const char *outcome) {
        // If clear() runs while call 0 waits, a new call may take index 0; the generations 0 and 1
        // then differ and the late answer is dropped. The index check covers a listener of called
        // that clears before the generation is taken.
        if (generation != m_generation || index >= m_calls.size())
            return; // cleared meanwhile
        m_calls[index].finished = true;
        m_calls[index].outcome = QString::fromLatin1(outcome);
    };
    try {
        // The inner channel gets the real arguments; only the record is masked.
        QVariant answer = co_await m_inner->invokeMethod(method, arguments);
        finish("ok");
        co_return answer;
    } catch (const PlatformError &) {
        finish("platform-error");
        throw;
    } catch (const ChannelError &) {
        finish("channel-error");
        throw;
    }
}

} // namespace vx
