#pragma once
#include <QString>
#include <stdexcept>

namespace zv {

// A run-time error of an automation call or a platform service. Handlers
// without an error trap let it reach their caller (the script for the entry
// method); handlers with a trap catch it where they say so.
class RuntimeError : public std::runtime_error {
public:
    explicit RuntimeError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace zv
