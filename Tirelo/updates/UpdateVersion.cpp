#include "Tirelo/updates/UpdateVersion.h"

#include <QStringList>
#include <optional>

namespace tirelo {

namespace {

// The parts without their leading zeros, or nothing when one part is not a run of ASCII digits.
std::optional<QStringList> parts(const QString& version) {
    QStringList result = version.split(QLatin1Char('.'));
    for (QString& part : result) {
        if (part.isEmpty()) return std::nullopt;
        for (QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        while (part.size() > 1 && part.front() == QLatin1Char('0')) part.remove(0, 1);
    }
    return result;
}

// Compares two digit runs without leading zeros, of any length.
int compareNumbers(const QString& a, const QString& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return QString::compare(a, b);
}

}  // namespace

bool versionPlusRecente(const QString& candidate, const QString& installee) {
    const auto a = parts(candidate);
    const auto b = parts(installee);
    if (!a || !b) return false;
    const qsizetype count = std::max(a->size(), b->size());
    for (qsizetype i = 0; i < count; ++i) {
        const QString left = i < a->size() ? a->at(i) : QStringLiteral("0");
        const QString right = i < b->size() ? b->at(i) : QStringLiteral("0");
        const int order = compareNumbers(left, right);
        if (order != 0) return order > 0;
    }
    return false;
}

}  // namespace tirelo
