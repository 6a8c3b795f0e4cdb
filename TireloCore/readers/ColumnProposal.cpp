/*
 * Guesses which row of a sheet holds its titles and what role each column plays.
 * suggestedHeaderRow scores the top rows by their recognised labels, and the one-argument
 * suggestedPlan hands its answer to the other overload. That one fills a role per column in passes
 * of falling certainty: clear titles, ambiguous titles, the shape of the values, then position. A
 * later pass works on columns still undecided and looks at the roles already given, so the order
 * of the passes is part of the result.
 */
#include <algorithm>

#include "TireloCore/readers/SpreadsheetImport.h"
#include "TireloCore/text/TextShape.h"

namespace tirelo::SpreadsheetImport {

namespace {

// A proposal looks at this much of a sheet, so it costs the same on 50,000 rows as on 200.
constexpr std::size_t headerSearchRows = 10;
// Counted in rows, not in values: a column that is blank in most of them is judged on the few
// values it has.
constexpr std::size_t sampleRows = 200;

// At least 0.6 of the sampled values, in whole numbers.
bool mostly(std::size_t passing, std::size_t total) { return total > 0 && 5 * passing >= 3 * total; }

// What the sampled values of one column look like. Both flags stay false for a column without
// values, since mostly() refuses a total of zero.
struct ColumnShape {
    bool webAddresses = false;
    bool emailAddresses = false;
};

}  // namespace

// Empty when no row qualifies, which suggestedPlan takes as a sheet without titles.
std::optional<std::size_t> suggestedHeaderRow(const SpreadsheetSheet& sheet) {
    const auto& grid = sheet.rows();
    std::optional<std::size_t> best;
    std::size_t bestCount = 0;
    for (std::size_t r = 0; r < std::min(headerSearchRows, grid.size()); ++r) {
        std::size_t filled = 0, recognised = 0;
        bool holdsAddress = false;
        for (const auto& cell : grid[r]) {
            if (cell.empty()) continue;
            ++filled;
            if (TextShape::looksLikeURL(cell) || TextShape::looksLikeEmail(cell)) {
                holdsAddress = true;
                break;
            }
            // Words such as "site" or "compte" count here too: keywordRole returns a match for
            // them, though without a role.
            if (keywordRole(cell)) ++recognised;
        }
        // A title row needs data under it; a lone recognised cell may be the file's own title.
        const bool candidate =
            !holdsAddress && r + 1 < grid.size() && (recognised >= 2 || (recognised == 1 && filled >= 2));
        // Strictly greater, so the upper row wins a tie: with 2, 3 and 3 recognised cells in rows
        // 0 to 2, row 1 is kept.
        if (candidate && (!best || recognised > bestCount)) {
            best = r;
            bestCount = recognised;
        }
    }
    return best;
}

// The caller may impose a title row, or pass none to have the sheet treated as data from its top.
// Columns that no pass decides keep the role `other`.
Plan suggestedPlan(const SpreadsheetSheet& sheet, std::optional<std::size_t> headerRow) {
    Plan plan{headerRow, {}};
    const auto& grid = sheet.rows();
    const std::size_t width = sheet.columnCount();
    if (width == 0) return plan;

    auto& roles = plan.roles;
    roles.assign(width, ColumnRole::other);
    // Kept apart from the roles so that each pass can tell a settled column from one still open to
    // a guess.
    std::vector<bool> decided(width, false);
    const auto titles = columnTitles(sheet, plan);
    // Reads the roles as they stand, so a column decided earlier in a pass changes the choice for
    // those after it.
    auto holds = [&](ColumnRole role) { return std::find(roles.begin(), roles.end(), role) != roles.end(); };
    auto decide = [&](std::size_t c, ColumnRole role) {
        roles[c] = role;
        decided[c] = true;
    };

    std::vector<ColumnShape> shapes(width);
    const std::size_t first = std::min(plan.firstDataRow(), grid.size());
    // Adds at most the rows that remain, so the sum cannot pass the end of the grid: with 1,000
    // rows and `first` at 1, rows 1 to 200 are sampled; with 50 rows, 1 to 49.
    const std::size_t end = std::min(grid.size(), first + std::min(sampleRows, grid.size() - first));
    for (std::size_t c = 0; c < width; ++c) {
        std::size_t values = 0, web = 0, mail = 0;
        for (std::size_t r = first; r < end; ++r) {
            // Rows are indexed up to `width`, so the grid must be rectangular. Blank cells are
            // left out of the total: 3 addresses among 5 filled cells are enough (5 * 3 >= 3 * 5),
            // however many blanks surround them.
            const auto& cell = grid[r][c];
            if (cell.empty()) continue;
            ++values;
            web += TextShape::looksLikeURL(cell);
            mail += TextShape::looksLikeEmail(cell);
        }
        shapes[c] = {mostly(web, values), mostly(mail, values)};
    }

    std::vector<std::optional<KeywordMatch>> matches(width);
    for (std::size_t c = 0; c < width; ++c) matches[c] = keywordRole(titles[c]);
    // False for an ambiguous title, whose match carries no role.
    auto names = [&](std::size_t c, ColumnRole role) { return matches[c] && matches[c]->role == role; };

    // Titles first: one column per role, the first exact match or else the first match.
    for (ColumnRole role : {ColumnRole::password, ColumnRole::login, ColumnRole::url, ColumnRole::subject,
                            ColumnRole::family}) {
        // With "Login perso" then "Login", the partial match is held until the exact one replaces
        // it. The losing column stays undecided and goes on to the later passes.
        std::optional<std::size_t> chosen;
        for (std::size_t c = 0; c < width; ++c) {
            if (!names(c, role)) continue;
            if (matches[c]->exact) {
                chosen = c;
                break;
            }
            if (!chosen) chosen = c;
        }
        if (chosen) decide(*chosen, role);
    }
    // Unlike the roles above, a comment may be given to several columns.
    for (std::size_t c = 0; c < width; ++c)
        if (names(c, ColumnRole::comment)) decide(c, ColumnRole::comment);

    // Titles that name no single role: the values under them choose.
    for (std::size_t c = 0; c < width; ++c) {
        if (decided[c]) continue;
        // The key is needed again because the match of an ambiguous word does not say which word
        // it was.
        const std::string key = labelKey(titles[c]);
        const ColumnShape& shape = shapes[c];
        std::optional<ColumnRole> role;
        // Web addresses make it the url. Otherwise it is taken as the subject, and as the url only
        // when a subject exists already, even though its values do not look like addresses.
        if (key == "site" || key == "sites") {
            if (shape.webAddresses && !holds(ColumnRole::url))
                role = ColumnRole::url;
            else if (!holds(ColumnRole::subject))
                role = ColumnRole::subject;
            else if (!holds(ColumnRole::url))
                role = ColumnRole::url;
        } else if (key == "adresse" || key == "adresses") {
            // No fallback here: a column of postal addresses stays undecided.
            if (shape.emailAddresses && !holds(ColumnRole::login))
                role = ColumnRole::login;
            else if (shape.webAddresses && !holds(ColumnRole::url))
                role = ColumnRole::url;
        } else if (key == "compte" || key == "comptes") {
            // E-mail addresses make it the login; other values make it the subject first, and the
            // login only if a subject is already held.
            if (shape.emailAddresses && !holds(ColumnRole::login))
                role = ColumnRole::login;
            else if (!holds(ColumnRole::subject))
                role = ColumnRole::subject;
            else if (!holds(ColumnRole::login))
                role = ColumnRole::login;
        } else if (key == "description") {
            // Beside a "Nom" column it becomes a comment; with no subject yet it becomes the
            // subject.
            role = holds(ColumnRole::subject) ? ColumnRole::comment : ColumnRole::subject;
        }
        if (role) decide(c, *role);
    }

    // Untitled or unknown columns: the shape of their values.
    for (std::size_t c = 0; c < width; ++c) {
        if (decided[c]) continue;
        if (shapes[c].webAddresses && !holds(ColumnRole::url))
            decide(c, ColumnRole::url);
        else if (shapes[c].emailAddresses && !holds(ColumnRole::login))
            decide(c, ColumnRole::login);
    }

    // Under a title row a subject is only guessed for the first column.
    if (!holds(ColumnRole::subject)) {
        // The leftmost undecided column is the candidate. Under titles it is dropped unless it is
        // column 0, because an unknown title further right says nothing of a subject.
        auto undecided = std::find(decided.begin(), decided.end(), false);
        if (undecided != decided.end()) {
            const auto c = static_cast<std::size_t>(undecided - decided.begin());
            if (!plan.headerRow || c == 0) decide(c, ColumnRole::subject);
        }
    }

    // Without titles, a password usually sits right after the login.
    if (!plan.headerRow && !holds(ColumnRole::password)) {
        // Runs last, on a column the subject step left free: for rows of name, e-mail, secret, the
        // shapes give column 1 the login, column 0 becomes the subject and column 2 the password.
        auto login = std::find(roles.begin(), roles.end(), ColumnRole::login);
        if (login != roles.end()) {
            const auto c = static_cast<std::size_t>(login - roles.begin()) + 1;
            if (c < width && !decided[c]) decide(c, ColumnRole::password);
        }
    }
    return plan;
}

Plan suggestedPlan(const SpreadsheetSheet& sheet) { return suggestedPlan(sheet, suggestedHeaderRow(sheet)); }

}  // namespace tirelo::SpreadsheetImport
