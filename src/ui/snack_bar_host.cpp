/*
 * Shows one message at a time and hides it when a single-shot timer fires; show() and hide() both
 * report through changed().
 */
#include "ui/snack_bar_host.h"

#include "core/qml_instances.h"

namespace vx {

SnackBarHost::SnackBarHost(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SnackBarHost::hide);
}

SnackBarHost *SnackBarHost::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<SnackBarHost>(engine, "SnackBar");
}

void SnackBarHost::show(const QString &text)
{
    show(text, kSnackBarDuration, QColor::fromRgb(kSnackBarBackground));
}

void SnackBarHost::show(const QString &text, std::chrono::milliseconds duration, const QColor &background)
{
    m_text = text;
    m_background = background;
    m_shown = true;
    // Starting a running timer restarts it, so a replacing message gets its full duration.
    m_timer.start(duration);
    Q_EMIT changed();
}

void SnackBarHost::hide()
{
    m_timer.stop();
    // Hiding a bar that is already hidden emits nothing.
    if (!m_shown)
        return;
    m_shown = false;
    Q_EMIT changed();
}

} // namespace vx
