#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>

class QQmlEngine;
class QJSEngine;

namespace vx {

// How long a snack bar stays, and its colour, unless the message asks otherwise.
inline constexpr std::chrono::milliseconds kSnackBarDuration{4000};
inline constexpr QRgb kSnackBarBackground = 0xFF323232;

// The one snack bar at the foot of the window: a short message that goes by itself. A new
// message replaces the one shown and starts its time again.
class SnackBarHost : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(SnackBar)
    QML_SINGLETON

    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)

public:
    explicit SnackBarHost(QObject *parent);
    static SnackBarHost *create(QQmlEngine *, QJSEngine *engine);

    QString text() const { return m_text; }
    bool shown() const { return m_shown; }
    QColor background() const { return m_background; }

    Q_INVOKABLE void show(const QString &text);
    // A message that stays for `duration` on its own background.
    void show(const QString &text, std::chrono::milliseconds duration, const QColor &background);
    Q_INVOKABLE void hide();

Q_SIGNALS:
    void changed();

private:
    QString m_text;
    bool m_shown = false;
    QColor m_background = QColor::fromRgb(kSnackBarBackground);
    QTimer m_timer;
};

} // namespace vx
