/*
 * Compares, prints and hashes families, with two notions of a name: folded for matching, canonical
 * for equality and hashing.
 */
#include "TireloCore/model/Family.h"

#include "TireloCore/text/Text.h"

namespace tirelo {

bool Family::namesMatch(std::string_view a, std::string_view b) { return text::foldedEqual(a, b); }

bool operator==(const Family& a, const Family& b) {
    return a.id == b.id && a.isDamaged == b.isDamaged && text::canonicallyEqual(a.name, b.name);
}

std::ostream& operator<<(std::ostream& out, const Family& family) {
    out << "Family(" << family.id << ", \"" << family.name << "\"";
    if (family.isDamaged) out << ", damaged";
    return out << ")";
}

}  // namespace tirelo

// Must agree with operator==: the same three members, the name by its canonical form, so that
// equal families hash alike.
std::size_t std::hash<tirelo::Family>::operator()(const tirelo::Family& family) const noexcept {
    std::size_t h = std::hash<tirelo::Uuid>()(family.id);
    h = h * 31 + tirelo::text::canonicalHash(family.name);
    return h * 31 + (family.isDamaged ? 1 : 0);
}
