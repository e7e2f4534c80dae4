#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWindow>

#include <functional>

namespace vx {

// The application's window as the tray drives it.
class AppWindow
{
public:
    virtual ~AppWindow() = default;
    // Shows the window, restoring it when minimised, and brings it to the front.
    virtual void showWindow() = 0;
    virtual void hideWindow() = 0;
    virtual bool isWindowVisible() const = 0;
    // While a tray icon leads back to the window, closing it only hides it.
    virtual void setHidesOnClose(bool hides) = 0;
    // Otherwise a close is left to the listener (alive with context), which quits the
    // application; the window stays until then. Without a listener the close goes on and the
    // application quits with its last window.
    virtual QMetaObject::Connection onCloseRequested(QObject *context, std::function<void()> listener) = 0;
};

// The one top-level window of the client. Sizes and the icon set before the window exists are
// applied when it is attached. The window cannot be resized or maximised.
class MainWindow : public QObject, public AppWindow
{
    Q_OBJECT

public:
    static constexpr QSize fixedSize{420, 720};

    explicit MainWindow(QObject *parent = nullptr);

    // The loaded root window; the earlier size requests are applied to it.
    void attach(QWindow *window);
    QWindow *window() const { return m_window; }

    // Width and height without moving the window.
    void setBounds(QSize size);
    void setMinimumSize(QSize size);
    void setMaximumSize(QSize size);
    // The icon window managers show in the title bar and the task list.
    void setIcon(const QIcon &icon);

    void setHidesOnClose(bool hides) override { m_hidesOnClose = hides; }
    bool hidesOnClose() const { return m_hidesOnClose; }

    QMetaObject::Connection onCloseRequested(QObject *context, std::function<void()> listener) override;

    void showWindow() override;
    void hideWindow() override;
    bool isWindowVisible() const override;

Q_SIGNALS:
    // The user closed the window while closing does not hide it.
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();

    QPointer<QWindow> m_window;
    QSize m_bounds;
    QSize m_minimum;
    QSize m_maximum;
    QIcon m_icon;
    bool m_hidesOnClose = false;
};

} // namespace vx
