#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vx {

class AccountPageMaker;
class AppRouter;
class DialogHost;
class StartupWork;

// Makes the page states the views show, each with the collaborators the root gives it.
class PageFactory : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Pages)
    QML_SINGLETON

public:
    PageFactory(StartupWork &startupWork, DialogHost &dialogs, AppRouter &router, AccountPageMaker &accountPages,
                QObject *parent = nullptr);
    // The root's page factory, for QML.
    static PageFactory *create(QQmlEngine *, QJSEngine *engine);

    // A start page state that lives as long as its view (owner).
    Q_INVOKABLE QObject *startupPage(QObject *owner);
    // The account pages' states, made with the route's arguments; null before the services exist.
    Q_INVOKABLE QObject *loginPage(QObject *owner, const QVariantMap &args);
    Q_INVOKABLE QObject *codeRequestPage(QObject *owner, const QVariantMap &args);
    Q_INVOKABLE QObject *registerPage(QObject *owner, const QVariantMap &args);

private:
    StartupWork &m_startupWork;
    DialogHost &m_dialogs;
    AppRouter &m_router;
    AccountPageMaker &m_accountPages;
};

} // namespace vx
