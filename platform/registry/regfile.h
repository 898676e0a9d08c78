#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The text of a registry hive in the format of a .reg export:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Zorvane]
//   @="default value"
//   "name"="value with \"quotes\" and \\ backslashes"
//
// Key and value names compare without regard to case and keep the case first
// written. Only HKEY_CURRENT_USER is held; paths below are relative to it.
namespace zv::reg {

struct Value {
    QString name;       // empty: the default value
    QString data;       // the text of a string value
    bool isString = true;
    QString raw;        // a value of another type, kept as written after '='
};

struct Key {
    QString path;       // "Software\Zorvane"; empty for HKEY_CURRENT_USER itself
    QList<Value> values;
};

// A key path without its leading and trailing "\"; std::nullopt for a path
// that cannot name a key (an empty component, a line break or NUL inside).
std::optional<QString> normalizePath(const QString& path);

// A value name can be written when it holds no line break or NUL.
bool isValidValueName(const QString& name);

class Document {
public:
    // Reads hive text as far as it is valid: lines that cannot be understood
    // are skipped (with the values of a damaged section), never fatal.
    // damaged is set when anything was skipped.
    static Document parse(const QByteArray& text, bool* damaged = nullptr);
    QByteArray serialize() const;

    const Key* findKey(const QString& path) const;
    // Creates the key and its missing parents; existing components keep their
    // case. Returns the key, or nullptr when the path is not valid.
    Key* ensureKey(const QString& path);
    // Names of the direct subkeys, in the order they were created.
    QStringList subKeyNames(const QString& path) const;
    // Removes the key and all its subkeys; true when something was removed.
    bool removeKey(const QString& path);

    static const Value* findValue(const Key& key, const QString& name);
    // Sets a string value (up to its first NUL); true when the document changed.
    static bool setString(Key& key, const QString& name, const QString& data);

    const std::vector<Key>& keys() const { return m_keys; }

private:
    static QString fold(const QString& path) { return path.toCaseFolded(); }
    void reindex();
    Key* ensureNormalized(const QString& path);

    std::vector<Key> m_keys;
    QHash<QString, size_t> m_index; // folded path -> position in m_keys
};

} // namespace zv::reg
