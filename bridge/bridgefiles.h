#pragma once
#include <QString>

// The bridge's own copies of the shared file routines. Unlike the library's,
// they trap their own errors: gfunFileExists then answers false and
// gsubDeleteFile does nothing.
namespace zv::bridge {

bool gfunFileExists(const QString& path);
// Deletes the file if it exists, read-only or not.
void gsubDeleteFile(const QString& path);

} // namespace zv::bridge
