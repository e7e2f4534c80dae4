#include "platform/system_tray_backend.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>

#include <stdexcept>

namespace vx {

SystemTrayBackend::SystemTrayBackend(QObject *parent)
    : TrayBackend(parent)
{
}

SystemTrayBackend::~SystemTrayBackend()
{
    if (m_icon)
        m_icon->hide();
}

QSystemTrayIcon &SystemTrayBackend::icon()
{
    if (!m_icon) {
        m_menu = std::make_unique<QMenu>();
        m_icon = std::make_unique<QSystemTrayIcon>();
        m_icon->setContextMenu(m_menu.get());
        connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                Q_EMIT leftClicked();
        });
    }
    return *m_icon;
}

bool SystemTrayBackend::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayBackend::setIcon(const QString &assetPath)
{
    // Full colour, as the image is drawn; assets travel in the resources.
    const QPixmap image(QStringLiteral(":/") + assetPath);
    if (image.isNull())
        throw std::runtime_error("tray icon not found: " + assetPath.toStdString());
    icon().setIcon(QIcon(image));
    if (isAvailable() && !m_icon->isVisible())
        m_icon->show();
}

void SystemTrayBackend::setMenu(const QList<TrayMenuItem> &items)
{
    icon();
    m_menu->clear();
    for (const TrayMenuItem &item : items) {
        if (item.kind == TrayMenuItem::Kind::Separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction *action = m_menu->addAction(item.label);
        action->setEnabled(!item.disabled);
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { Q_EMIT itemClicked(id); });
    }
}

void SystemTrayBackend::setToolTip(const QString &text)
{
    icon().setToolTip(text);
}

} // namespace vx
