/*
 * Times a full pass of the search filter over a list of generated entry texts, once for each of
 * three queries. searchTexts builds the entries from a seeded generator and keeps only their
 * search text. matchAll holds that list in a static shared by its benchmarks, so entry
 * construction stays outside the timed loop, and reports how many texts the last pass matched.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "TireloCore/model/Entry.h"
#include "TireloCore/text/SearchMatch.h"
#include "bench/common/Smoke.h"

namespace tirelo {
namespace {

// Search texts of 10,000 entries that look like a French user's: accented labels, web
// addresses, logins, comments of 0 to 200 characters.
std::vector<std::string> searchTexts() {
    const std::vector<std::string> words = {
        "Banque",   "Société",  "Générale", "crédit",      "agricole",    "impôts",  "sécurité",
        "sociale",  "école",    "élève",    "mairie",      "électricité", "énergie", "fenêtre",
        "théâtre",  "forêt",    "Noël",     "garçon",      "cœur",        "déjà",    "réseau",
        "télécom",  "boîte",    "courriel", "assurance",   "mutuelle",    "santé",   "voiture",
        "location", "vacances", "hôtel",    "réservation", "abonnement",  "musique", "vidéo",
        "journal",  "facture",  "compte",   "épargne",     "retraite",    "travail", "congés",
        "Ça",       "marché"};
    const std::vector<std::string> domains = {"fr", "com", "net", "org", "gouv.fr", "io"};
    // The fixed seed, with raw draws reduced by % instead of a library distribution, keeps the
    // corpus comparable between runs.
    std::mt19937 random(42);
    auto pick = [&](const std::vector<std::string>& list) { return list[random() % list.size()]; };
    auto phrase = [&](std::size_t maxCharacters) {
        std::string out;
        // The target counts UTF-8 bytes and the last word may overshoot it: with a target of 10,
        // "Banque" (6 bytes) then " impôts" (8) gives 14. A target of 0 gives an empty comment.
        std::size_t target = random() % (maxCharacters + 1);
        while (out.size() < target) out += (out.empty() ? "" : " ") + pick(words);
        return out;
    };
    std::vector<std::string> texts;
    for (int i = 0, count = bench::upTo(10000, bench::smokeEntries); i < count; ++i) {
        EntryFields fields;
        fields[EntryField::subject] = pick(words) + " " + pick(words);
        std::string site = "www." + pick(words) + std::to_string(i % 97) + "." + pick(domains);
        // Three entries in four get an address on average, four in five a login and two in three a
        // comment, so text lengths vary.
        if (random() % 4)
            fields[EntryField::url] = "https://" + site + "/connexion?compte=" + std::to_string(i);
        if (random() % 5)
            fields[EntryField::login] = "prenom.nom" + std::to_string(i) + "@exemple." + pick(domains);
        fields[EntryField::password] = "Xk7#pQ2-" + std::to_string(i);
        if (random() % 3) fields[EntryField::comment] = phrase(200);
        Entry entry(Uuid::random(), fields, std::nullopt, {}, std::nullopt, Date(0), Date(0), Date(i), false);
        texts.push_back(entry.searchText());
    }
    return texts;
}

void matchAll(benchmark::State& state, const std::string& query) {
    static const std::vector<std::string> texts = searchTexts();
    std::size_t found = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter gives one pass's matches whatever the iteration
        // count.
        found = 0;
        for (const auto& text : texts) found += SearchMatch::matches(text, query);
        benchmark::DoNotOptimize(found);
    }
    state.counters["entries"] = static_cast<double>(texts.size());
    state.counters["matched"] = static_cast<double>(found);
}

// One whole filter pass per iteration.
BENCHMARK_CAPTURE(matchAll, ascii_query, std::string("ban"))->Unit(benchmark::kMillisecond);
// The bytes C3 A9 are "é" in UTF-8, so the query is "éco". The literal is split because "c" is a
// hexadecimal digit and would otherwise be read as part of the escape.
BENCHMARK_CAPTURE(matchAll, accented_query,
                  std::string("\xC3\xA9"
                              "co"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(matchAll, rare_query, std::string("xyq"))->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tirelo

BENCHMARK_MAIN();
