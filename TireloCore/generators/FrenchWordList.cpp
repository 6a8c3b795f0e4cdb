/*
 * Cuts the embedded text into words once and hands out the list and its licence; the words are
 * views, so no word is copied.
 */
#include "TireloCore/generators/FrenchWordList.h"

namespace tirelo {
namespace embedded {
std::string_view frenchWordListText();
std::string_view frenchWordListLicence();
}  // namespace embedded

namespace FrenchWordList {

const std::vector<std::string_view>& words() {
    static const std::vector<std::string_view> list = splitWords(embedded::frenchWordListText());
    return list;
}

std::string_view licence() { return embedded::frenchWordListLicence(); }

std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(std::string_view(" \n", 2), start);
        // Without this, npos + 1 would wrap to 0 and restart the scan forever. For "a  b", the end
        // becomes 4, "b" is kept, and start = 5 ends the loop.
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace FrenchWordList
}  // namespace tirelo
