#include "platform/main_window.h"

#include <QEvent>
#include <QMetaMethod>

namespace vx {

MainWindow::MainWindow(QObject *parent)
    : QObject(parent)
{
}

void MainWindow::attach(QWindow *window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (!m_window)
        return;
    m_window->installEventFilter(this);
    // Equal minimum and maximum sizes keep window managers from resizing the window. Without
    // CustomizeWindowHint the platform adds the maximise button back to a plain window, so the
    // buttons it keeps are named outright.
    m_window->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                       | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    apply();
}

void MainWindow::setBounds(QSize size)
{
    m_bounds = size;
    apply();
}

void MainWindow::setMinimumSize(QSize size)
{
    m_minimum = size;
    apply();
}

void MainWindow::setMaximumSize(QSize size)
{
    m_maximum = size;
    apply();
}

void MainWindow::setIcon(const QIcon &icon)
{
    m_icon = icon;
    apply();
}

void MainWindow::apply()
{
    if (!m_window)
        return;
    if (!m_icon.isNull())
        m_window->setIcon(m_icon);
    if (m_minimum.isValid())
        m_window->setMinimumSize(m_minimum);
    if (m_maximum.isValid())
        m_window->setMaximumSize(m_maximum);
    if (m_bounds.isValid())
        m_window->resize(m_bounds);
}

void MainWindow::showWindow()
{
    if (!m_window)
        return;
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void MainWindow::hideWindow()
{
    if (m_window)
        m_window->hide();
}

bool MainWindow::isWindowVisible() const
{
    return m_window && m_window->isVisible();
}

QMetaObject::Connection MainWindow::onCloseRequested(QObject *context, std::function<void()> listener)
{
    return connect(this, &MainWindow::closeRequested, context, std::move(listener));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    if (m_hidesOnClose) {
        event->ignore();
        m_window->hide();
        return true;
    }
    if (isSignalConnected(QMetaMethod::fromSignal(&MainWindow::closeRequested))) {
        // The quit ends the process once it has done its work; the window stays meanwhile.
        event->ignore();
        Q_EMIT closeRequested();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vx
