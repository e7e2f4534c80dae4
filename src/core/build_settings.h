#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <chrono>

namespace vx {

// Values fixed per build (keys, salts, built-in hosts). The development values
// ship in config/build_settings.json; a JSON file named in the environment
// variable VELMORIX_SETTINGS_FILE replaces any top-level key at run time.
class BuildSettings
{
public:
    static constexpr const char *overrideVariable = "VELMORIX_SETTINGS_FILE";

    static QJsonValue value(const QString &key);
    static QString string(const QString &key, const QString &fallback = {});
    // A whole number; the fallback when the key is absent or holds something else.
    static qint64 integer(const QString &key, qint64 fallback);

    // The merged settings; loaded on first use.
    static const QJsonObject &all();
    // Drops the cached settings so the next read loads them again (tests).
    static void reload();
    // Replaces one key for the rest of the process (tests).
    static void overrideValue(const QString &key, const QJsonValue &value);

    // Bounds on what peers send. A larger or slower answer is refused, so a broken or hostile
    // peer costs a few MB and a few seconds, not the machine's memory or the whole request bound.
    static constexpr const char *answerMaxBytesKey = "answer_max_bytes";
    static constexpr const char *answerIdleTimeoutKey = "answer_idle_timeout_ms";
    static constexpr const char *storedValueMaxBytesKey = "stored_value_max_bytes";
    static constexpr const char *installerMaxBytesKey = "installer_max_bytes";
    static constexpr const char *localMessageIdleTimeoutKey = "local_message_idle_timeout_ms";

    // The largest answer body (API, socket transport, IP look-ups, needle pages, probes).
    static qint64 answerMaxBytes();
    // The longest wait for the next byte of an answer.
    static std::chrono::milliseconds answerIdleTimeout();
    // The largest value the secure store writes or reads.
    static qint64 storedValueMaxBytes();
    // The largest installer package downloaded.
    static qint64 installerMaxBytes();
    // How long a local connection may stay open without a full message.
    static std::chrono::milliseconds localMessageIdleTimeout();
};

} // namespace vx
