#pragma once

namespace zv {

// The library's one creatable class as the system knows it: its ProgID and
// class identifier, both published (pages and scripts create the object by
// the ProgID: never change them), and the file name of the library that
// serves it.
inline constexpr char kZorvaneProgId[] = "ZorvaneDll.Zorvane";
inline constexpr char kZorvaneClsid[] = "{162C61E8-323E-4BE1-B85D-F3FD8AFF995A}";
inline constexpr char kZorvaneLibraryFile[] = "libzorvanedll.so";

} // namespace zv
