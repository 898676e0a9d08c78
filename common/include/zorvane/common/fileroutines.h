#pragma once
#include <QByteArray>
#include <QString>

// The shared file routines.
namespace zv {

// True when path names an existing file (a directory is no file). Throws
// zv::RuntimeError when the file system cannot answer (a name with a NUL in
// it, a path too long, a folder that cannot be searched).
bool gfunFileExists(const QString& path);

// Deletes the file if gfunFileExists says it exists; a read-only file is made
// writable first and deleted as well. Throws zv::RuntimeError when it cannot.
void gsubDeleteFile(const QString& path);

// Writes all of bytes to the open file fd, going on after short writes and
// interrupted calls. False when a write fails.
bool writeWhole(int fd, const QByteArray& bytes) noexcept;

// The bridge's copies: the same, but they trap their own errors.
namespace bridge {

// False on any error.
bool gfunFileExists(const QString& path) noexcept;
// Does nothing on any error.
void gsubDeleteFile(const QString& path) noexcept;

} // namespace bridge

} // namespace zv
