#include "support/standin_process.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include "core/build_settings.h"

#include <csignal>
#include <sys/prctl.h>

namespace vx::test {

namespace {

// The stand-in takes the client's build settings and falls back to its seed; so does the test.
QString signingValue(const char *setting, const char *seedKey)
{
    // The seed is read on each call; when it can't be opened or lacks the key, the fallback is an
    // empty string.
    QFile file(StandinProcess::seedPath());
    QString fallback;
    if (file.open(QIODevice::ReadOnly))
        fallback = QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("signing")).toObject()
                       .value(QLatin1String(seedKey)).toString();
    return BuildSettings::string(QString::fromLatin1(setting), fallback);
}

QString md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

StandinProcess::StandinProcess()
{
    // Keeps error output out of the stream that start() and sendCommand() parse line by line.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

StandinProcess::~StandinProcess()
{
    // Ends the child before m_dir is destroyed, since its request log lies in that folder.
    stop();
}

QString StandinProcess::programPath()
{
    return QStringLiteral(VX_BINARY_DIR "/tools/backend_standin/backend_standin");
}

QString StandinProcess::seedPath()
{
    return QStringLiteral(VX_SOURCE_DIR "/tools/backend_standin/seed.json");
}

bool StandinProcess::start(const QStringList &extraArguments)
{
    // A test that crashes takes its stand-in with it instead of leaving it listening.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Port 0 asks for free ports, which are then learned from the output. The extra arguments come
    // last, after the fixed ones.
    m_process.start(programPath(), QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                               QStringLiteral("--socket-port"), QStringLiteral("0"),
                                               QStringLiteral("--seed"), seedPath(),
                                               QStringLiteral("--log"), m_dir.filePath(QStringLiteral("requests.jsonl"))}
                                       + extraArguments);
    if (!m_process.waitForStarted(10000))
        return false;
    // The anchors keep the two apart: "socket listening on 5000" contains the first pattern's
    // words but does not start with them.
    static const QRegularExpression http(QStringLiteral("^listening on (\\d+)$"));
    static const QRegularExpression socket(QStringLiteral("^socket listening on (\\d+)$"));
    QDeadlineTimer deadline(10000);
    // The two lines may come in either order or in one chunk. Both ports share a single ten-second
    // limit.
    while ((m_port == 0 || m_socketPort == 0) && !deadline.hasExpired()) {
        // Checks for a buffered line first, because waiting would only react to new output. A
        // failed wait, as when the process exits, ends the loop.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            if (const auto m = http.match(line); m.hasMatch())
                m_port = quint16(m.captured(1).toUInt());
            if (const auto m = socket.match(line); m.hasMatch())
                m_socketPort = quint16(m.captured(1).toUInt());
        }
    }
    return m_port != 0 && m_socketPort != 0;
}

bool StandinProcess::failRoute(const QString &route, const QString &answer)
{
    // Both values go into one arg() call, so a "%2" inside the route is not taken for a
    // placeholder.
    return sendCommand(QStringLiteral("fail %1=%2").arg(route, answer));
}

bool StandinProcess::setOrderState(const QString &oid, const QString &state)
{
    // For example, order "A1" and state "enable" send "order A1=enable".
    return sendCommand(QStringLiteral("order %1=%2").arg(oid, state));
}

bool StandinProcess::setUserRoles(const QString &account, const QString &roles)
{
    // Empty roles still send the equals sign, as in "roles NAME=", which clears them.
    return sendCommand(QStringLiteral("roles %1=%2").arg(account, roles));
}

bool StandinProcess::setPayExpire(int minutes)
{
    return sendCommand(QStringLiteral("pay-expire %1").arg(minutes));
}

bool StandinProcess::setReceiptAnswer(const QString &kind, const QString &value)
{
    // Unlike roles, an empty value drops the equals sign: "receipt ok" against "receipt
    // ok=PRODUCT".
    return sendCommand(value.isEmpty() ? QStringLiteral("receipt %1").arg(kind) : QStringLiteral("receipt %1=%2").arg(kind, value));
}

// Waits up to ten seconds for the output line that ends with the command's own text, skipping
// others. "ok pay-expire 5" answers "pay-expire 5" with true; a different beginning means refused.
// A timeout or the end of the process also gives false.
bool StandinProcess::sendCommand(const QString &command)
{
    m_process.write(command.toUtf8() + '\n');
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            if (line.endsWith(command))
                return line.startsWith(QLatin1String("ok "));
        }
        if (!m_process.waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    return false;
}

void StandinProcess::stop()
{
    // Does nothing when the process is not running, so the destructor can follow an explicit stop.
    // A process that ignores the polite request for five seconds is killed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString StandinProcess::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QList<QJsonObject> StandinProcess::logEntries() const
{
    QList<QJsonObject> entries;
    QFile file(m_dir.filePath(QStringLiteral("requests.jsonl")));
    // No log file yet counts as no requests.
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty())
            entries.append(QJsonDocument::fromJson(line).object());
    }
    return entries;
}

int StandinProcess::requestCount(const QString &path) const
{
    int count = 0;
    // Compares the whole path and ignores the method, so a GET and a POST to the same path both
    // count.
    for (const QJsonObject &entry : logEntries())
        count += entry.value(QStringLiteral("path")).toString() == path ? 1 : 0;
    return count;
}

QJsonObject StandinProcess::lastBody(const QString &path) const
{
    QJsonObject body;
    for (const QJsonObject &entry : logEntries()) {
        // Later matches overwrite earlier ones, which leaves the last body.
        if (entry.value(QStringLiteral("path")).toString() == path)
            body = entry.value(QStringLiteral("body")).toObject();
    }
    return body;
}

QStringList StandinProcess::unexpectedRequests() const
{
    QStringList lines;
    for (const QJsonObject &entry : logEntries()) {
        if (!entry.value(QStringLiteral("unexpected")).toBool())
            continue;
        const QString query = entry.value(QStringLiteral("query")).toString();
        lines << entry.value(QStringLiteral("method")).toString() + QLatin1Char(' ')
                     + entry.value(QStringLiteral("path")).toString()
                     + (query.isEmpty() ? QString() : QLatin1Char('?') + query);
    }
    return lines;
}

void StandinProcess::verifyNothingUnexpected()
{
    // Skips what earlier checks reported: after two unexpected requests the next check starts at
    // the third.
    const QStringList unexpected = unexpectedRequests().mid(m_unexpectedChecked);
    // Moved forward before the check, because QVERIFY2 returns from the function on failure and
    // the same requests would otherwise fail the next test too.
    m_unexpectedChecked += unexpected.size();
    QVERIFY2(unexpected.isEmpty(),
             qPrintable(QStringLiteral("the stand-in did not expect: ") + unexpected.join(QStringLiteral("; "))));
}

QJsonObject StandinProcess::commonParams(const QString &lang)
{
    return {{QStringLiteral("app"), QStringLiteral("pirn")},
            {QStringLiteral("version"), QStringLiteral("3.2.0")},
            {QStringLiteral("lang"), lang},
            {QStringLiteral("platform"), QStringLiteral("macos")},
            {QStringLiteral("device"), QStringLiteral("0123456789abcdef0123456789abcdef")},
            {QStringLiteral("channel"), QStringLiteral("seo")}};
}

void StandinProcess::signBody(QJsonObject &body)
{
    // An old signature must not be part of the signed text, so a body can be signed again. The new
    // one is added last, over the compact JSON with its fresh timestamp followed by the salt.
    body.remove(QStringLiteral("sign"));
    body.insert(QStringLiteral("timestamp"), QDateTime::currentMSecsSinceEpoch());
    const QString json = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    body.insert(QStringLiteral("sign"), md5(json + signingValue("api_sign_salt", "salt")));
}

QString StandinProcess::querySuffix(const QString &pathAndQuery)
{
    // "/a" gets "?timestamp=T" and "/a?b=1" gets "&timestamp=T", T being the current milliseconds.
    const QString suffix = (pathAndQuery.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?"))
                           + QStringLiteral("timestamp=") + QString::number(QDateTime::currentMSecsSinceEpoch());
    QString text = pathAndQuery + suffix;
    const QString table = signingValue("api_query_sign_table", "query_table");
    const QString originals = QStringLiteral("&0123456789");
    // Each original character is swapped for the table's character at the same index, in the
    // signed text only; the returned suffix keeps its digits. The swaps run in turn over the whole
    // text, so their order matters: with a table starting "x1", a "0" becomes "1" and the next
    // step replaces it again. Characters beyond a shorter table stay as they are.
    for (int i = 0; i < originals.size() && i < table.size(); ++i)
        text.replace(originals.at(i), table.at(i));
    return suffix + QStringLiteral("&sign=") + md5(text);
}

QByteArray StandinProcess::maskRequest(const QByteArray &bytes)
{
    QByteArray out = bytes;
    // The key is the length modulo 256, so applying this twice restores the input. Three bytes
    // give key 3, turning 0x41 into 0x42; 256 bytes give key 0 and stay unchanged.
    const char key = char(bytes.size() % 256);
    for (char &c : out)
        c = char(c ^ key);
    return out;
}

QByteArray StandinProcess::unchainReply(const QByteArray &bytes)
{
    QByteArray out = bytes;
    const char key = char(bytes.size() % 256);
    // The first byte is sent plain and each later one is undone with the byte decoded just before
    // it, so the loop must run forwards. For 0x7B 0x04 the key is 2, and 0x04 ^ 2 ^ 0x7B is 0x7D,
    // giving "{}".
    for (qsizetype i = 1; i < bytes.size(); ++i)
        out[i] = char(bytes[i] ^ key ^ out[i - 1]);
    return out;
}

} // namespace vx::test
