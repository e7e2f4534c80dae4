#pragma once

class QQmlEngine;

namespace vx {

class AppRootState;
class AppRouter;
class DialogHost;
class LocaleModel;
class PageFactory;
class PageFrameState;
class TextsBridge;
class ThemeBridge;

// The objects QML sees as the singletons of the client's module.
struct QmlInstances
{
    AppRouter &router;
    DialogHost &dialogs;
    AppRootState &root;
    TextsBridge &texts;
    ThemeBridge &theme;
    PageFrameState &pageFrame;
    PageFactory &pages;
    LocaleModel &locale;
};

// Registers the client's QML module (types and files) with an engine and gives it the objects
// its singletons are.
void prepareQmlEngine(QQmlEngine &engine, const QmlInstances &instances);

} // namespace vx
