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
    // Equal minimum and maximum sizes already keep window managers from offering maximise;
    // the hint says it outright.
    m_window->setFlag(Qt::WindowMaximizeButtonHint, false);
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

void MainWindow::apply()
{
    if (!m_window)
        return;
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
