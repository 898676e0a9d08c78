#include "bridge/bridgerun.h"
#include "zorvane/common/fileroutines.h"
#include "zorvane/common/records.h"
#include "zorvane/common/settingkeys.h"
#include "zorvane/platform/dde.h"
#include "zorvane/platform/settings.h"
#include <exception>

namespace zv::bridge {

qint32 storedTool(const Settings& settings)
{
    const auto text = settings.readSetting(kSettingApp, kSettingSection, kSettingTool);
    if (!text)
        return -1;
    bool ok = false;
    const qint32 tool = text->trimmed().toInt(&ok);
    return ok ? tool : -1;
}

QString linkTopicFor(qint32 tool)
{
    return tool == 0 ? QStringLiteral("NETANTS|WWW_OPENURL") : QStringLiteral("FLASHGET|WWW_OPENURL");
}

namespace {

// Opens the conversation and requests the record; false on any failure.
bool handOver(DdeClient& dde, const QString& linkTopic, const QString& record)
{
    const auto link = splitLinkTopic(linkTopic);
    if (!link || !dde.connect(link->service, link->topic))
        return false;
    const bool requested = dde.request(record).has_value();
    dde.disconnect();
    return requested;
}

} // namespace

BridgeResult runBridge(const QString& handoffPath, const Settings& settings, DdeClient& dde)
{
    BridgeResult result;
    const qint32 tool = storedTool(settings);
    if (!gfunFileExists(handoffPath)) {
        result.outcome = BridgeOutcome::NoFile;
        return result;
    }
    if (tool == -1) {
        result.outcome = BridgeOutcome::NoTool;
        return result;
    }

    result.outcome = BridgeOutcome::ErrorExit;
    try {
        // The file is read whole and closed before the first request.
        const auto text = readRecordFile(handoffPath);
        if (!text) {
            gsubDeleteFile(handoffPath);
            return result;
        }
        RecordReader reader(*text);
        const QString linkTopic = linkTopicFor(tool);
        bool failed = false;
        while (!reader.atEnd()) {
            const auto record = reader.nextField();
            if (!record)
                break;
            // A NUL would cut the item short on its way to the manager, which
            // would then fetch to a different target: such a record fails.
            if (record->contains(QChar(0)) || !handOver(dde, linkTopic, *record)) {
                failed = true;
                break;
            }
            result.delivered << *record;
        }
        if (!failed)
            result.outcome = BridgeOutcome::Delivered;
    } catch (const std::exception&) {
        result.outcome = BridgeOutcome::ErrorExit;
    }
    gsubDeleteFile(handoffPath);
    return result;
}

} // namespace zv::bridge
