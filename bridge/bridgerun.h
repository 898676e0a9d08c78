#pragma once
#include <QString>
#include <QStringList>

namespace zv {
class Settings;
class DdeClient;
} // namespace zv

namespace zv::bridge {

// The stored download tool: the setting "RuridAderTool" of application
// "zorvane", section "RuridAder", as a number; -1 when it is absent or not a
// number.
qint32 storedTool(const Settings& settings);

// "NETANTS|WWW_OPENURL" for tool 0, "FLASHGET|WWW_OPENURL" for any other.
QString linkTopicFor(qint32 tool);

enum class BridgeOutcome {
    NoFile,    // nothing to do; ends at once
    NoTool,    // no stored tool; the file stays
    Delivered, // every record requested; the file is deleted
    ErrorExit, // a link or request failed part way; the file is deleted
};

struct BridgeResult {
    BridgeOutcome outcome = BridgeOutcome::NoFile;
    QStringList delivered; // the records the manager took, in order
};

// The bridge's work on the hand-off file at handoffPath: one DDE request per
// record, in file order, on the topic of the stored tool, the conversation
// opened anew for each record; then the file is deleted. Any failure ends
// the loop and deletes the file as well.
BridgeResult runBridge(const QString& handoffPath, const Settings& settings, DdeClient& dde);

} // namespace zv::bridge
