#include "TireloCore/text/SearchMatch.h"

#include <string>

namespace tirelo::SearchMatch {

bool matches(std::string_view text, std::string_view query) {
    if (text.empty() || query.empty()) return false;
    // The filter runs on every keystroke over every entry: fold into reused buffers and build
    // the position map only for the texts where the folded query occurs at all.
    thread_local std::string foldedQuery, foldedText;
    text::foldInto(query, foldedQuery);
    if (foldedQuery.empty()) return false;
    text::foldInto(text, foldedText);
    std::size_t at = foldedText.find(foldedQuery);
    if (at == std::string::npos) return false;
    thread_local text::Folded folded;
    text::foldInto(text, folded);
    for (; at != std::string::npos; at = folded.text.find(foldedQuery, at + 1))
        if (folded.originalRange(text, at, at + foldedQuery.size())) return true;
    return false;
}

std::vector<text::ByteRange> ranges(std::string_view query, std::string_view text) {
    std::vector<text::ByteRange> found;
    if (text.empty() || query.empty()) return found;
    std::string foldedQuery = text::foldedKey(query);
    if (foldedQuery.empty()) return found;
    text::Folded folded = text::fold(text);
    for (std::size_t from = 0; from < folded.text.size();) {
        std::size_t at = folded.text.find(foldedQuery, from);
        if (at == std::string::npos) break;
        if (auto range = folded.originalRange(text, at, at + foldedQuery.size())) {
            found.push_back(*range);
            from = at + foldedQuery.size();
        } else {
            from = at + 1;
        }
    }
    return found;
}

}  // namespace tirelo::SearchMatch
