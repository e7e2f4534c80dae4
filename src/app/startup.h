#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

// The steps of the start-up that tests may replace; each defaults to the real operation.
struct StartupSteps
{
    std::function<QCoro::Task<>()> registerServices;
    std::function<QCoro::Task<>()> initWindowService;
    std::function<QCoro::Task<>()> collectDeviceInfo;
    std::function<void()> runRootApp;
};
StartupSteps &startupSteps();
void resetStartupSteps();

// How long the start-up waits for the clipboard launch parameters. A clipboard read normally
// ends well within it; one whose owner stalls must not hold back the window, and fills the
// parameters later when it still ends within its own bound.
inline constexpr std::chrono::milliseconds kClipboardWait{1000};
void setClipboardTimeout(std::chrono::milliseconds timeout);

// Prepares everything before the first frame, in a fixed order with trace
// lines; ends by attaching the root view. Never throws: a failure is logged,
// sent as "error_app_init" and leaves the root view unattached.
QCoro::Task<> runStartup();

// Handler of errors nobody caught: a debug line, and "error_app_async" when analytics is ready.
void onUncaughtAsyncError(const QString &error);

// Loads the root view (Main.qml) into a new engine; throws when it fails to load.
void runRootApp();
bool rootViewAttached();
// Closes the root view (tests).
void detachRootView();

// The last answer of isIapStoreEnabled, for the store page's first frame.
std::optional<bool> &iapStoreEnabledCache();
void cacheIapStoreEnabled(bool value);

} // namespace vx
