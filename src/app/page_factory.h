#pragma once

#include "app/startup_work.h"

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vx {

class AccountPageMaker;
class AliasAssets;
class AppRouter;
class DialogHost;
class HomePageMaker;
class LocaleModel;
class NodePagesMaker;
class SecureStore;

// Makes the page states the views show, each with the collaborators the root gives it.
class PageFactory : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Pages)
    QML_SINGLETON

public:
    PageFactory(StartupWork startupWork, DialogHost &dialogs, AppRouter &router, HomePageMaker &home,
                NodePagesMaker &nodes, AccountPageMaker &accountPages, LocaleModel &locale, SecureStore &secure,
                AliasAssets &aliases, QObject *parent = nullptr);
    // The root's page factory, for QML.
    static PageFactory *create(QQmlEngine *, QJSEngine *engine);

    // A start page state that lives as long as its view (owner).
    Q_INVOKABLE QObject *startupPage(QObject *owner);
    // The home page's state, likewise.
    Q_INVOKABLE QObject *homePage(QObject *owner);
    // The nodes page's state, a region list's and the region panel's, likewise.
    Q_INVOKABLE QObject *nodesPage(QObject *owner);
    Q_INVOKABLE QObject *regionList(QObject *owner);
    Q_INVOKABLE QObject *regionPanel(QObject *owner);
    // The account pages' states, made with the route's arguments; null before the services exist.
    Q_INVOKABLE QObject *loginPage(QObject *owner, const QVariantMap &args);
    Q_INVOKABLE QObject *codeRequestPage(QObject *owner, const QVariantMap &args);
    Q_INVOKABLE QObject *registerPage(QObject *owner, const QVariantMap &args);
    Q_INVOKABLE QObject *devicesPage(QObject *owner, const QVariantMap &args);

private:
    const StartupWork m_startupWork;
    DialogHost &m_dialogs;
    AppRouter &m_router;
    HomePageMaker &m_home;
    NodePagesMaker &m_nodes;
    AccountPageMaker &m_accountPages;
    LocaleModel &m_locale;
    SecureStore &m_secure;
    AliasAssets &m_aliases;
};

} // namespace vx
