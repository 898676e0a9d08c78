#pragma once

namespace zv {

class Settings;
class MessageBoxes;
class Clock;
class FolderChooser;
class Desktop;
class Transfer;
class FlashPlayerFactory;

// The platform services the library's main window and its dialogs use,
// passed in by whoever builds the stand-ins (the library's per-thread object,
// a program's main, a test). Not owned: each must outlive the windows.
struct WindowPorts {
    Settings& settings;
    MessageBoxes& messages;
    Clock& clock;
    FolderChooser& folders;
    Desktop& desktop;
    Transfer& transfer;
    // The preview's players. Null for a window without a preview: it makes no
    // players and everything else works as usual (a window drawn where no
    // browser engine may start, such as the start-up bench).
    FlashPlayerFactory* players = nullptr;
};

} // namespace zv
