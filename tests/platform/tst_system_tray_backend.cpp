// The tray's context menu as the desktop shows it: opening it wakes the application, whose
// refreshes hand the menu in again while it is open.
#include "support/test_main.h"

#include "platform/system_tray_backend.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>

using namespace vx;

namespace {

enum { Status = 1, Show, Hide, Quit };

TrayMenuItem entry(int id, const QString &label, bool disabled = false)
{
    return TrayMenuItem{id, TrayMenuItem::Kind::Normal, label, disabled};
}

TrayMenuItem line()
{
    return TrayMenuItem{0, TrayMenuItem::Kind::Separator, QString(), true};
}

QList<TrayMenuItem> menuWith(const QString &status, bool withHide)
{
    QList<TrayMenuItem> items{entry(Status, status, true), line(), entry(Show, QStringLiteral("Show"))};
    if (withHide)
        items << entry(Hide, QStringLiteral("Hide"));
    return items << line() << entry(Quit, QStringLiteral("Quit"));
}

QStringList labelsOf(const QMenu *menu)
{
    QStringList labels;
    for (const QAction *action : menu->actions())
        labels << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return labels;
}

} // namespace

class TestSystemTrayBackend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An open menu keeps its entries: new labels show in place, a new set of entries once it
    // has closed; its entries still report their own ids.
    void anOpenMenuIsNotRebuilt()
    {
        SystemTrayBackend tray;
        tray.setMenu(menuWith(QStringLiteral("Disconnected"), true));
        QMenu *menu = tray.contextMenu();
        QVERIFY(menu);
        menu->popup(QPoint(10, 10));
        QTRY_VERIFY(menu->isVisible());
        const QList<QAction *> shown = menu->actions();

        tray.setMenu(menuWith(QStringLiteral("Connected"), true));
        QVERIFY(menu->isVisible());
        QVERIFY2(menu->actions() == shown, "the open menu was rebuilt");
        QCOMPARE(labelsOf(menu), (QStringList{"Connected", "---", "Show", "Hide", "---", "Quit"}));

        // The window went away meanwhile: the menu without "Hide" waits for the open one to close.
        tray.setMenu(menuWith(QStringLiteral("Connected"), false));
        QVERIFY(menu->isVisible());
        QVERIFY2(menu->actions() == shown, "the open menu was rebuilt");

        menu->hide();
        QTRY_COMPARE(labelsOf(menu), (QStringList{"Connected", "---", "Show", "---", "Quit"}));
        QSignalSpy clicked(&tray, &TrayBackend::itemClicked);
        menu->actions().at(2)->trigger();
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), int(Show));
        QVERIFY(!menu->actions().at(0)->isEnabled());
    }

    // A closed menu takes every change at once.
    void aClosedMenuFollowsAtOnce()
    {
        SystemTrayBackend tray;
        tray.setMenu(menuWith(QStringLiteral("Disconnected"), true));
        tray.setMenu(menuWith(QStringLiteral("Disconnected"), false));
        QCOMPARE(labelsOf(tray.contextMenu()), (QStringList{"Disconnected", "---", "Show", "---", "Quit"}));
        QSignalSpy clicked(&tray, &TrayBackend::itemClicked);
        tray.contextMenu()->actions().at(4)->trigger();
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), int(Quit));
    }
};

VX_TEST_MAIN(TestSystemTrayBackend)
#include "tst_system_tray_backend.moc"
