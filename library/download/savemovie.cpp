#include "download/savemovie.h"

#include "download/replacementfile.h"
#include "zorvane/common/paths.h"
#include "zorvane/platform/transfer.h"

namespace zv {

QString movieTargetPath(const QString& directory, const QString& fileName)
{
    return folderFile(directory, fileName);
}

SaveResult saveMovie(Transfer& transfer, const QString& address, const QString& targetPath)
{
    SaveResult result;
    ReplacementFile file(targetPath);
    if (!file.open()) {
        result.error = file.errorString();
        return result;
    }
    const FetchResult fetched = transfer.fetch(address, file.device());
    result.bytes = fetched.bytes;
    switch (fetched.status) {
    case FetchResult::Status::Cancelled:
        result.outcome = SaveOutcome::Cancelled;
        result.error = fetched.error;
        return result;
    case FetchResult::Status::Failed:
        result.error = fetched.error;
        return result;
    case FetchResult::Status::Ok:
        break;
    }
    if (fetched.bytes == 0) {
        result.outcome = SaveOutcome::Empty;
        return result;
    }
    if (!file.commit()) {
        result.error = file.errorString();
        return result;
    }
    result.outcome = SaveOutcome::Saved;
    return result;
}

} // namespace zv
