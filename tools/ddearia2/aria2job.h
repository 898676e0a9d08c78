#pragma once
#include <QString>
#include <optional>

namespace zv::aria2 {

// What aria2 is asked to fetch for one DDE item.
struct Aria2Job {
    QString url;
    QString dir; // the target directory
    QString out; // the file name in dir; empty: aria2 takes it from the URL
};

enum class ItemForm {
    FullPath,  // NetAnts: "URL,full target path"
    Directory, // FlashGet: "URL,target directory"
};

// Splits an item "URL,target" where the target is an absolute path. The URL
// may hold commas, and even ",/", so the split is made before the first
// "," + "/" whose directory exists; when none exists, before the first.
// std::nullopt when there is no absolute target or no URL.
std::optional<Aria2Job> jobForItem(const QString& item, ItemForm form);

} // namespace zv::aria2
