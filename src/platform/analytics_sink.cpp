/*
 * Records analytics entries as JSON lines in the file an environment variable names, or drops them
 * when the variable is unset or empty.
 */
#include "platform/analytics_sink.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

namespace vx {

JsonLinesAnalyticsSink::JsonLinesAnalyticsSink(const QString &path)
    : m_file(path)
{
    // Opening for append creates the file but not its missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        qWarning("analytics sink: cannot open %s", qPrintable(path));
}

void JsonLinesAnalyticsSink::record(const QJsonObject &entry)
{
    if (!m_file.isOpen())
        return;
    m_file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    // Leaves no line waiting in the buffer, where a crash would lose it.
    m_file.flush();
}

std::unique_ptr<AnalyticsSink> createAnalyticsSink()
{
    const QString path = qEnvironmentVariable(analyticsSinkVariable);
    if (path.isEmpty())
        return std::make_unique<NullAnalyticsSink>();
    return std::make_unique<JsonLinesAnalyticsSink>(path);
}

} // namespace vx
