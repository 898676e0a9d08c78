#pragma once
#include <QString>

namespace zv {

// One favorite as the store keeps it: name, then directory.
struct PackRecord {
    QString name;
    QString path;
    bool operator==(const PackRecord&) const = default;
};

// What the favorite editor does on save (gstrPackMode): add a favorite at the
// end, or change the one at gintPackIndex.
enum class PackMode { Add, Modify };

} // namespace zv
