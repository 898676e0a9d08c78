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
    QString name;       // the last component of the path; empty for HKEY_CURRENT_USER itself
    QList<Value> values;
};

// A key path without its leading and trailing "\"; std::nullopt for a path
// that cannot name a key (an empty component, a line break or NUL inside).
std::optional<QString> normalizePath(const QString& path);

// A value name can be written when it holds no line break or NUL.
bool isValidValueName(const QString& name);

// The keys are a tree: each one holds its own name and knows its parent, so a
// deep path costs memory and time in proportion to its length, not to the
// square of it.
class Document {
public:
    // Reads hive text as far as it is valid: lines that cannot be understood
    // are skipped (with the values of a damaged section), never fatal.
    // damaged is set when anything was skipped. Sections of other roots
    // (HKEY_LOCAL_MACHINE, ...) are not ours: they are kept as written and
    // written back unchanged after our keys.
    static Document parse(const QByteArray& text, bool* damaged = nullptr);
    // An empty key is left out when the key written next is its child: reading
    // the child creates it again, in the same place.
    QByteArray serialize() const;

    // The full path of a key of this document ("Software\Zorvane").
    QString pathOf(const Key& key) const;
    // The key right above; nullptr for a top-level key and for HKEY_CURRENT_USER.
    const Key* parentOf(const Key& key) const
    {
        const size_t parent = m_parents[indexOf(key)];
        return parent == none ? nullptr : &m_keys[parent];
    }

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

    // In the order they were created; parents before their children.
    const std::vector<Key>& keys() const { return m_keys; }

private:
    static constexpr size_t none = size_t(-1);
    static QString fold(QStringView name) { return name.toString().toCaseFolded(); }
    size_t indexOf(const Key& key) const { return size_t(&key - m_keys.data()); }
    // Position of the key at a normalized path; none when it is not there.
    size_t find(const QString& path) const;
    Key* ensureNormalized(const QString& path);
    void reindex();

    std::vector<Key> m_keys;
    std::vector<size_t> m_parents;             // beside m_keys; none for a top-level key
    std::vector<std::vector<size_t>> m_children; // beside m_keys, in creation order
    std::vector<size_t> m_topLevel;            // keys right below HKEY_CURRENT_USER
    size_t m_root = none;                      // HKEY_CURRENT_USER itself, when held as a key
    QHash<std::pair<size_t, QString>, size_t> m_index; // (parent, folded name) -> position
    std::vector<QStringList> m_foreign;        // sections of other roots, line by line as read
};

} // namespace zv::reg
