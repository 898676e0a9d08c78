#pragma once

namespace zv {

class Registry;
class Settings;
class MessageBoxes;
class Clock;
class FolderChooser;
class Desktop;
class BrowserAutomation;
class Transfer;
class FlashPlayerFactory;

// The platform services a window of the library uses, passed in by whoever
// builds the stand-ins (the library's entry, a program's main, a test). Not
// owned; any may be null where the caller has no use for it.
struct Ports {
    Registry* registry = nullptr;
    Settings* settings = nullptr;
    MessageBoxes* messages = nullptr;
    Clock* clock = nullptr;
    FolderChooser* folders = nullptr;
    Desktop* desktop = nullptr;
    BrowserAutomation* browser = nullptr;
    Transfer* transfer = nullptr;
    FlashPlayerFactory* players = nullptr;
};

} // namespace zv
