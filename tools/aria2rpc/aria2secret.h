#pragma once
#include <QString>
#include <optional>

namespace zv::aria2 {

// The environment variable that may hold aria2's secret.
inline constexpr char secretVariable[] = "ZORVANE_ARIA2_SECRET";

// aria2's secret from where the user gave it, the first found of: the value
// on the command line (visible to every user in the process list), the file
// (its one line, a final line break dropped), the environment variable
// ZORVANE_ARIA2_SECRET. Empty when none is given. std::nullopt, with error
// naming the option, when the file cannot be read, holds more than one line,
// or the secret holds a line break.
std::optional<QString> chooseSecret(const std::optional<QString>& value, const std::optional<QString>& file,
                                    const QString& fileOption, QString& error);

} // namespace zv::aria2
