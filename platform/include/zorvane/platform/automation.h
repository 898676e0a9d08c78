#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>

// The object model: in-process automation servers on Linux.
//
// A server is a shared library that exports four C functions (default
// visibility, C linkage):
//
//   int DllRegisterServer(void);
//       Writes the classes the library serves into the current user's hive:
//         Software\Classes\<ProgID>                      @ = <ProgID>
//         Software\Classes\<ProgID>\CLSID                @ = <CLSID>
//         Software\Classes\CLSID\<CLSID>                 @ = <ProgID>
//         Software\Classes\CLSID\<CLSID>\ProgID          @ = <ProgID>
//         Software\Classes\CLSID\<CLSID>\InprocServer32  @ = <absolute path of the library>
//       Returns zv::hresult::Ok (0) on success, zv::hresult::Fail when the hive could not be written.
//   int DllUnregisterServer(void);
//       Removes those keys. zv::hresult::Ok when they are gone afterwards.
//   zv::AutomationClassFactory* DllGetClassObject(const char* clsid);
//       The factory for the class with that CLSID ("{...}", UTF-8, compared
//       without regard to case), or nullptr when the library does not serve it.
//       The factory belongs to the library and lives as long as it is loaded.
//   int DllCanUnloadNow(void);
//       zv::hresult::Ok when no object of the library is alive,
//       zv::hresult::False otherwise.
//
// The objects are C++ objects handed across the boundary: client and server are
// built with the same compiler, standard library and Qt. Errors travel as
// zv::RuntimeError.
//
// A client (a script host, for instance) creates an object by ProgID with
// zv::createObject (platform/objectmodel/automationclient.h) and calls its
// methods by name.

namespace zv {

// An automation object: methods called by name with variant arguments.
class AutomationObject {
public:
    virtual ~AutomationObject() = default;

    // Calls a method. Method names compare without regard to case, as
    // automation names do. An argument the caller left out is an invalid
    // QVariant (trailing ones may simply be absent from the list). Returns the
    // method's result (an invalid QVariant for a method without one). Throws
    // zv::RuntimeError for an unknown method, a wrong argument count, or a
    // failure inside the method.
    virtual QVariant invoke(const QString& method, const QVariantList& args) = 0;

    // The names of the methods, so a script host can offer them as functions.
    virtual QStringList methodNames() const = 0;
};

// Creates the objects of one class. Returned by DllGetClassObject.
class AutomationClassFactory {
public:
    virtual ~AutomationClassFactory() = default;
    // A new object; throws zv::RuntimeError when it cannot be created.
    virtual std::unique_ptr<AutomationObject> createInstance() = 0;
};

} // namespace zv

namespace zv::hresult {
// Results of the exported functions.
inline constexpr int Ok = 0;     // S_OK
inline constexpr int False = 1;  // S_FALSE
inline constexpr int Fail = -1;  // E_FAIL
} // namespace zv::hresult

// Signatures of the exported functions, for dlsym.
extern "C" {
typedef int (*ZvDllRegisterServerFn)(void);
typedef int (*ZvDllUnregisterServerFn)(void);
typedef zv::AutomationClassFactory* (*ZvDllGetClassObjectFn)(const char* clsid);
typedef int (*ZvDllCanUnloadNowFn)(void);
}
