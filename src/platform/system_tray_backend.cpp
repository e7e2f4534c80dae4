/*
 * Shows a tray icon with a context menu and turns clicks into the backend's signals. Each new menu
 * is first stored as pending; rebuildMenu then applies it, either by updating the existing actions
 * or by clearing and refilling the menu. When an open menu would need refilling, the pending list
 * waits for aboutToHide. Whatever needs the widgets goes through icon(), which creates menu and
 * icon together.
 */
#include "platform/system_tray_backend.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>

#include <algorithm>
#include <stdexcept>
#include <utility>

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
        // Queued: the menu is still closing when it says so.
        connect(m_menu.get(), &QMenu::aboutToHide, this, [this] {
            // Checked again in rebuildMenu, because a setMenu call may apply the pending list
            // before the queued call runs.
            if (m_hasPending)
                QMetaObject::invokeMethod(this, &SystemTrayBackend::rebuildMenu, Qt::QueuedConnection);
        });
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
    // Checked before icon() is called, so a missing image throws without creating the widgets or
    // replacing the icon shown.
    if (image.isNull())
        throw std::runtime_error("tray icon not found: " + assetPath.toStdString());
    icon().setIcon(QIcon(image));
    // With no tray at this moment the icon stays hidden; a later setIcon call tries again.
    if (isAvailable() && !m_icon->isVisible())
        m_icon->show();
}

namespace {

// The same entries in the same places: only labels and enabled states differ.
bool sameShape(const QList<TrayMenuItem> &a, const QList<TrayMenuItem> &b)
{
    // The four-iterator form also compares lengths, so a list that merely begins like the other is
    // a different shape.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TrayMenuItem &x, const TrayMenuItem &y) {
        return x.id == y.id && x.kind == y.kind;
    });
}

} // namespace

void SystemTrayBackend::setMenu(const QList<TrayMenuItem> &items)
{
    icon();
    m_pending = items;
    m_hasPending = true;
    // Only the latest list is kept: a further call while the menu is open overwrites the one
    // waiting, and one that matches the shown shape is applied at once in its place.
    if (m_menu->isVisible() && !sameShape(items, m_items))
        return;
    rebuildMenu();
}

void SystemTrayBackend::rebuildMenu()
{
    if (!m_hasPending || !m_menu)
        return;
    const QList<TrayMenuItem> items = std::exchange(m_pending, {});
    m_hasPending = false;
    if (sameShape(items, m_items)) {
        const QList<QAction *> actions = m_menu->actions();
        // Actions are matched by position, which holds because the menu is filled with one action
        // per item, separators included. The existing click handlers stay right since equal shape
        // means equal ids.
        for (qsizetype i = 0; i < items.size() && i < actions.size(); ++i) {
            if (items[i].kind == TrayMenuItem::Kind::Separator)
                continue;
            actions[i]->setText(items[i].label);
            actions[i]->setEnabled(!items[i].disabled);
        }
        m_items = items;
        return;
    }
    m_menu->clear();
    for (const TrayMenuItem &item : items) {
        if (item.kind == TrayMenuItem::Kind::Separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction *action = m_menu->addAction(item.label);
        action->setEnabled(!item.disabled);
        // Copied for the handler, which outlives the loop's reference to the item.
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { Q_EMIT itemClicked(id); });
    }
    m_items = items;
}

void SystemTrayBackend::setToolTip(const QString &text)
{
    icon().setToolTip(text);
}

} // namespace vx
