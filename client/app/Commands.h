#pragma once

class TFmain;

/// Binds the main window's commands to the pages and dialogs they open. Each subsystem adds
/// its lines here as its pages are built.
void installCommands(TFmain &main);
