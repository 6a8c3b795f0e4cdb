#pragma once

#include <QString>

namespace tirelo {

// Whether `candidate` is a later version than `installee`: both are dotted decimal numbers, a
// missing part counts as 0, and a version with any part that is not a number is never newer.
bool versionPlusRecente(const QString& candidate, const QString& installee);

}  // namespace tirelo
