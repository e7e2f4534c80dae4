#pragma once

#include <QFile>
#include <QJsonObject>
#include <QString>

#include <memory>

namespace vx {

// Where the analytics layer records what it would send to a backend.
class AnalyticsSink
{
public:
    virtual ~AnalyticsSink() = default;
    virtual void record(const QJsonObject &entry) = 0;
};

// Drops everything.
class NullAnalyticsSink : public AnalyticsSink
{
public:
    void record(const QJsonObject &) override {}
};

// Appends one compact JSON object per line to a file.
class JsonLinesAnalyticsSink : public AnalyticsSink
{
public:
    explicit JsonLinesAnalyticsSink(const QString &path);
    void record(const QJsonObject &entry) override;
    QString path() const { return m_file.fileName(); }

private:
    QFile m_file;
};

// The variable naming the JSON-lines file; without it nothing is recorded.
inline constexpr const char *analyticsSinkVariable = "VELMORIX_ANALYTICS_FILE";

// A JSON-lines sink when the variable names a file, a null sink otherwise.
std::unique_ptr<AnalyticsSink> createAnalyticsSink();

} // namespace vx
