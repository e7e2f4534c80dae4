#pragma once

#include "app/app_services.h"

#include <functional>
#include <memory>

namespace vx {

// The exit status of a process whose start-up ended without a window.
inline constexpr int kNoWindowExitCode = 1;

// Ends the application's event loop with the status, from the loop itself.
void exitEventLoop(int status);

// Names the application; its data, configuration and log folders follow from the names.
// Tools that work on the client's profile call it too.
void nameApplication();
// Names the application and sets its window behaviour (the tray keeps it running without a
// window; closing the last window quits). Needs the application object.
void prepareApplication();
// Builds the client's services and starts the start-up on the event loop; errors that no code
// catches are reported instead of ending the program. A start-up that ends without a window
// logs it and calls exitApp with kNoWindowExitCode (by default, ends the event loop with it,
// also when the loop has not started yet). The caller keeps the services.
std::unique_ptr<AppServices> startClient(std::function<void(int)> exitApp = &exitEventLoop,
                                         AppServices::Options options = {});

// The views of the window's first frame, in the order they are needed: the root view and the
// start page, the router's first.
QList<QUrl> firstFrameViews(const QUrl &rootView);

// Creates the application objects, runs the start-up and the event loop. With the
// clipboard-printing argument it only prints the clipboard's text.
int runMain(int argc, char *argv[]);

} // namespace vx
