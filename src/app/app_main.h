#pragma once

namespace vx {

// Names the application; its data, configuration and log folders follow from the names.
// Tools that work on the client's profile call it too.
void nameApplication();
// Names the application and sets its window behaviour (the tray keeps it running without a
// window; closing the last window quits). Needs the application object.
void prepareApplication();
// Starts the start-up on the event loop; errors that no code catches are reported instead of
// ending the program.
void startClient();

// Creates the application objects, runs the start-up and the event loop. With the
// clipboard-printing argument it only prints the clipboard's text.
int runMain(int argc, char *argv[]);

} // namespace vx
