#pragma once
#include "zorvane/platform/automation.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace zv {

class MessageBoxes;

// What a menu page's script sees as external.menuArguments: the page the menu
// was opened on.
struct MenuArguments {
    QString url;
    QString title;
};

// A <script> element of a page.
struct PageScript {
    QString code;
    QString src;       // the src attribute; empty for an inline script
    QString language;  // the type attribute, else the language attribute
    int line = 1;      // line of the element in the page
};

// The script elements of an HTML page, in document order (gumbo parser).
QList<PageScript> extractScripts(const QByteArray& html);

// True for a script a JScript host runs: no type or language, or a
// JavaScript/JScript/ECMAScript one.
bool isJScript(const QString& language);

// Creates the objects of new ActiveXObject(progId). Throws zv::RuntimeError
// when it cannot.
using ObjectFactory = std::function<std::unique_ptr<AutomationObject>(const QString& progId)>;

// An automation object with properties as well, for the objects the host
// makes itself (the browser application's Visible).
class PropertyObject : public AutomationObject {
public:
    virtual void setProperty(const QString& name, const QVariant& value) = 0;
};

struct MenuScriptResult {
    enum class Status {
        Ran,            // every script ran to its end (or caught its errors)
        PageUnreadable, // the page is missing or cannot be read
        ScriptError,    // a script stopped on an error it did not catch
    };
    Status status = Status::Ran;
    QString message; // what was shown to the user; empty when all went well
    bool ok() const { return status == Status::Ran; }
};

// Runs a context-menu page as the browser runs it: the page's <script>
// elements, in order, in a fresh QJSEngine on the calling (GUI) thread, with
//   external.menuArguments.document.URL / .title (and .location.href),
//   window.alert / alert (a message box),
//   window.close (does nothing here),
//   new ActiveXObject(progId): a wrapper whose method calls go to the
//     object's invoke; an automation error becomes a JS Error (message,
//     description) the script can catch.
// A missing or unreadable page, and an error a script does not catch, are
// shown in a message box; nothing throws. Objects the scripts created are
// released when the run ends.
class MenuScriptHost {
public:
    MenuScriptHost(MessageBoxes& messages, ObjectFactory objects);

    MenuScriptResult runPage(const QString& pageFile, const MenuArguments& args);
    // Runs scripts already taken from a page; origin names it in messages.
    MenuScriptResult runScripts(const QList<PageScript>& scripts, const QString& origin,
                                const MenuArguments& args);

    static QString messageTitle() { return QStringLiteral("iexplore"); }

private:
    MessageBoxes& m_messages;
    ObjectFactory m_objects;
};

} // namespace zv
