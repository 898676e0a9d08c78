// regsvr: registers or unregisters an in-process automation server library by
// calling its DllRegisterServer or DllUnregisterServer.
//
//   regsvr LIBRARY       register
//   regsvr -u LIBRARY    unregister
//
// Exit status 0 on success, 1 when the library could not be loaded, lacks the
// entry point or reports a failure, 2 on a usage error.
#include "zorvane/platform/automation.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace {

int usage()
{
    std::fputs("usage: regsvr [-u] LIBRARY\n"
               "  Registers the automation server LIBRARY in the current user's registry hive\n"
               "  ($XDG_CONFIG_HOME/zorvane/HKEY_CURRENT_USER.reg); -u unregisters it.\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool unregister = false;
    const char* library = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0 || std::strcmp(argv[i], "/u") == 0) {
            unregister = true;
        } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            usage();
            return 0;
        } else if (argv[i][0] == '-' || library) {
            return usage();
        } else {
            library = argv[i];
        }
    }
    if (!library)
        return usage();

    const QFileInfo info(QFile::decodeName(library));
    if (!info.isFile()) {
        std::fprintf(stderr, "regsvr: %s: no such library file\n", library);
        return 1;
    }
    // Loaded by its absolute path, so that the library registers where it
    // really is and not a name relative to this working folder.
    const QByteArray path = QFile::encodeName(info.absoluteFilePath());
    void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        std::fprintf(stderr, "regsvr: %s could not be loaded: %s\n", path.constData(), reason ? reason : "unknown reason");
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto function = reinterpret_cast<ZvDllRegisterServerFn>(dlsym(handle, entry));
    if (!function) {
        std::fprintf(stderr, "regsvr: %s has no entry point %s\n", path.constData(), entry);
        return 1;
    }
    const int result = function();
    if (result != zv::hresult::Ok) {
        std::fprintf(stderr, "regsvr: %s in %s failed (result %d): the registry hive could not be written or the library could not tell its own path\n", entry,
                     path.constData(), result);
        return 1;
    }
    std::printf("regsvr: %s in %s succeeded.\n", entry, path.constData());
    // The library stays loaded until the process ends: unloading a Qt-linked
    // library before exit gains nothing.
    return 0;
}
