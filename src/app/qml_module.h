#pragma once

#include <memory>

class QQmlApplicationEngine;
class QQmlEngine;
class QUrl;

namespace vx {

class AccountForm;
class AdvertsHost;
class AppRootState;
class AppRouter;
class DialogHost;
class LocaleModel;
class PageFrameState;
class SnackBarHost;
class QrImageSaver;
class ShareActions;
class TextsBridge;
class ThemeBridge;
class WebContentBridge;

// The objects QML sees as the singletons of the client's module.
struct QmlInstances
{
    AppRouter &router;
    DialogHost &dialogs;
    AppRootState &root;
    TextsBridge &texts;
    ThemeBridge &theme;
    PageFrameState &pageFrame;
    LocaleModel &locale;
    SnackBarHost &snackBar;
    QrImageSaver &qrSaver;
    ShareActions &shareActions;
    AdvertsHost &adverts;
    WebContentBridge &webContent;
    AccountForm &accountForm;
};

// Registers the client's QML module (types and files) and its image provider with an engine, and
// gives it a network manager that refuses every request (views fetch nothing by themselves).
void registerQmlModule(QQmlEngine &engine);

// An engine with the client's module that starts reading the views (each file and every type it
// imports), in their order, on the engine's loading thread at once: whatever runs before a view
// is created runs beside the reading instead of before it.
std::unique_ptr<QQmlApplicationEngine> preloadViews(const QList<QUrl> &views);
// Starts reading the views on the engine's loader thread; a later load of one of them finds it
// read (or waits for the reading under way).
void readViewsAhead(QQmlEngine &engine, const QList<QUrl> &views);

// Registers the client's QML module (types and files) with an engine and gives it the objects
// its singletons are.
void prepareQmlEngine(QQmlEngine &engine, const QmlInstances &instances);

} // namespace vx
