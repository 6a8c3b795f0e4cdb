#include "Tirelo/session/VaultSessionImport.h"

#include <QFile>
#include <QPointer>
#include <QString>
#include <memory>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Tirelo/session/ImportDeTableau.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "TireloCore/base/BoundedFile.h"
#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/Utf8.h"
#include "TireloCore/model/Entry.h"
#include "TireloCore/readers/CSVText.h"
#include "TireloCore/readers/OnePasswordImport.h"
#include "TireloCore/readers/SpreadsheetError.h"
#include "TireloCore/readers/XlsxWorkbook.h"
#include "TireloCore/text/Text.h"
#include "TireloCore/vault/Vault.h"

namespace tirelo::imports {

namespace {

// A key equal for two field sets exactly when they hold the same fields with canonically
// equivalent texts: each field's tag, the length of its NFC text, then that text.
// Its texts are decrypted ones: the key is sized once, so that no shorter buffer is freed on the
// way, and each normal form is overwritten once copied.
std::string fieldsKey(const EntryFields& fields) {
    std::vector<std::string> composed;
    composed.reserve(fields.size());
    std::size_t size = 0;
    for (const auto& [field, value] : fields) {
        composed.push_back(text::nfc(value));
        size += 1 + std::to_string(composed.back().size()).size() + 1 + composed.back().size();
    }
    std::string key;
    key.reserve(size);
    std::size_t i = 0;
    for (const auto& [field, value] : fields) {
        key += static_cast<char>(static_cast<EntryField::Value>(field));
        key += std::to_string(composed[i].size());
        key += ':';
        key += composed[i];
        wipe(composed[i++]);
    }
    return key;
}

std::string counted(std::int64_t count, std::string_view one, std::string_view many) {
    return count == 1 ? std::string(one) : std::to_string(count) + std::string(many);
}

}  // namespace

std::vector<SpreadsheetSheet> lireLeTableau(const std::filesystem::path& adresse) {
    Bytes data;
    try {
        data = files::readBytes(adresse, tailleMaximaleDUnTableau);
    } catch (const files::TooLarge&) {
        throw SpreadsheetError(SpreadsheetError::Code::tooLarge);
    }
    // The file's text: overwritten once read, whatever the readers made of it.
    const WipedAtExit wiped(data);
    if (XLSXWorkbook::readsAsWorkbook(data)) return XLSXWorkbook::sheets(data);
    std::vector<SpreadsheetSheet> sheets;
    sheets.push_back(CSVText::sheet(data, adresse.filename().stem().string()));
    return sheets;
}

void ouvrirUnTableau(VaultSession& session, const std::filesystem::path& adresse) {
    if (!session.openVaultOrSayLocked()) return;
    std::vector<SpreadsheetSheet> sheets;
    try {
        sheets = lireLeTableau(adresse);
    } catch (...) {
        scrubStack();
        session.setErrorMessage(
            messages::messageOr<SpreadsheetError>(std::current_exception(), messages::fileUnreadable));
        return;
    }
    scrubStack();  // the readers' locals
    session.setImportDeTableau(std::make_shared<ImportDeTableau>(std::move(sheets), adresse));
}

namespace {

// One sheet's counts, as the worker leaves them, with the vault's listing made after the commit
// (none when it failed: the session then lists again itself).
struct SheetCounts {
    std::int64_t importes = 0, dejaPresents = 0, refuses = 0, famillesCreees = 0;
    VaultSession::Relisting relisting;
};

// The rows a job takes: overwritten when the last of its holders lets them go, whether the job
// ran or not.
struct RangeesAImporter {
    SpreadsheetImport::Result lignes;
    ~RangeesAImporter() { SpreadsheetImport::wipeRows(lignes); }
};

// On the worker, which holds the vault and its store alone: every row of the sheet in one
// commit, so that a stop or a failure of the commit leaves the vault as it was.
void importerLesRangees(Vault& open, VaultStore& store, const SpreadsheetImport::Result& lignes,
                        std::unordered_set<std::string> connus, const std::string& nomDeLaFeuille,
                        bool rangerDansLaFeuille, Date maintenant, SheetCounts& comptes,
                        WorkProgress& avancement) {
    // The keys hold the entries' texts and the rows': overwritten however the walk ends.
    struct Wiped {
        std::unordered_set<std::string>& keys;
        ~Wiped() {
            for (const std::string& key : keys) wipe(const_cast<std::string&>(key));
        }
    } wiped{connus};
    std::vector<Family> familles;
    try {
        familles = open.families();
    } catch (...) {
    }
    // Folded names agree with Family::namesMatch; the first family of a name wins, as a walk
    // of the list would find it.
    std::unordered_map<std::string, Uuid> parNom;
    for (const Family& famille : familles) parNom.try_emplace(text::foldedKey(famille.name), famille.id);

    const std::uint64_t total = lignes.rows.size();
    avancement.report(0, total);
    store.inOneCommit([&] {
        for (std::size_t i = 0; i < lignes.rows.size(); ++i) {
            avancement.report(i, total);
            const SpreadsheetImport::Row& row = lignes.rows[i];
            // The vault keeps the fields trimmed: compare what it would store.
            EntryFields normalized = Vault::normalizedFields(row.fields);
            std::string cle = fieldsKey(normalized);
            wipeFields(normalized);
            if (connus.contains(cle)) {
                wipe(cle);
                ++comptes.dejaPresents;
                continue;
            }
            const std::string nom = text::trimmed(row.familyName        ? *row.familyName
                                                  : rangerDansLaFeuille ? nomDeLaFeuille
                                                                        : std::string());
            std::optional<Uuid> familyID;
            if (!nom.empty()) {
                std::string nomPlie = text::foldedKey(nom);
                if (auto found = parNom.find(nomPlie); found != parNom.end()) {
                    familyID = found->second;
                } else {
                    try {
                        const Family creee = open.createFamily(nom);
                        parNom.emplace(std::move(nomPlie), creee.id);
                        familyID = creee.id;
                        ++comptes.famillesCreees;
                    } catch (...) {
                    }
                }
            }
            try {
                Entry creee = open.createEntry(row.fields, familyID, maintenant,
                                               maintenant.addingSeconds(static_cast<double>(i) / 1000.0));
                wipeTexts(creee);
            } catch (...) {
                wipe(cle);
                ++comptes.refuses;
                continue;
            }
            ++comptes.importes;
            connus.insert(std::move(cle));
        }
        avancement.report(total, total);
        // A stop asked up to here keeps nothing; from here on the commit goes ahead and a stop is
        // refused, so that what the user is told is what the vault holds.
        avancement.passPointOfNoReturn();
    });
}

}  // namespace

bool importerLaFeuille(VaultSession& session, Date maintenant, std::function<void(bool)> fin) {
    const auto answer = [&fin](bool imported) {
        if (fin) fin(imported);
        return false;
    };
    const std::shared_ptr<Vault> open = session.openVaultOrSayLocked();
    if (!open) return answer(false);
    const std::shared_ptr<ImportDeTableau> assistant = session.importDeTableau();
    if (!assistant) return answer(false);
    // The worker's own rows: a change of plan meanwhile leaves them as they were asked for.
    auto rangees = std::make_shared<RangeesAImporter>();
    SpreadsheetImport::Result& lignes = rangees->lignes;
    try {
        lignes = assistant->lignesAImporter();
    } catch (const SpreadsheetError&) {
        session.setErrorMessage(
            messages::messageOr<SpreadsheetError>(std::current_exception(), messages::fileUnreadable));
        return answer(false);
    }
    const auto rangeesVides = static_cast<std::int64_t>(lignes.emptyRowCount);

    // The entries as last loaded, which the duplicates are compared with: the list stands while
    // the job holds the session (a refresh waits for its end, a lock follows it), so the worker
    // reads it, rather than the main thread stall on tens of thousands of keys.
    const std::vector<Entry>* fiches = &session.fiches();

    auto comptes = std::make_shared<SheetCounts>();
    QPointer<VaultSession> weak(&session);
    // The job, known once started; its end reads whether a stop came too late.
    auto travail = std::make_shared<QPointer<BackgroundWork>>();
    const bool started = work::start(
        session, BackgroundWork::Kind::sheetImport, true,
        [open, store = session.store(), rangees, fiches, nom = assistant->nomDeLaFeuille(),
         ranger = assistant->rangerDansLaFamilleDeLaFeuille(), maintenant, comptes,
         before = &session.entryCache()](WorkProgress& avancement) mutable {
            inScrubbedFrames([&] {
                std::unordered_set<std::string> connus;
                for (const Entry& fiche : *fiches)
                    if (!fiche.isDamaged) {
                        std::string cle = fieldsKey(fiche.fields);
                        if (connus.contains(cle))
                            wipe(cle);
                        else
                            connus.insert(std::move(cle));
                    }
                // The copy's texts are overwritten once imported, or not.
                struct Wiped {
                    SpreadsheetImport::Result& rows;
                    ~Wiped() { SpreadsheetImport::wipeRows(rows); }
                } wiped{rangees->lignes};
                importerLesRangees(*open, *store, rangees->lignes, std::move(connus), nom, ranger, maintenant,
                                   *comptes, avancement);
                // Tens of thousands of new entries to decode and sort: here rather than on the main
                // thread.
                std::vector<Entry> none;
                comptes->relisting.make(*open, none, *before);
            });
        },
        [weak, assistant, rangeesVides, comptes, fin, travail,
         nom = assistant->nomDeLaFeuille()](std::exception_ptr failure) {
            if (!weak) return;
            VaultSession& s = *weak;
            const auto answer = [&fin](bool imported) {
                if (fin) fin(imported);
            };
            // Stopped: nothing of the sheet was kept, and the assistant stays on it.
            if (work::isCancelled(failure)) return answer(false);
            // The sheet is one commit: a quit, a crash or a full disk leaves none of it.
            if (failure) {
                s.setErrorMessage(messages::message(failure));
                return answer(false);
            }
            comptes->relisting.handTo(s);
            const std::string bilan =
                bilanDeLaFeuille(comptes->importes, comptes->dejaPresents, comptes->refuses,
                                 comptes->famillesCreees, rangeesVides);
            if (*travail && (*travail)->cancelRefused())
                s.setErrorMessage(messages::sheetImportedDespiteCancel(nom, bilan));
            // Only this assistant closes, should the refresh have brought another one.
            if (!assistant->noterLImport(bilan) && s.importDeTableau() == assistant)
                terminerLImportDeTableau(s);
            answer(true);
        });
    if (started) *travail = session.travail().get();
    return started;
}

std::string bilanDeLaFeuille(std::int64_t importes, std::int64_t dejaPresents, std::int64_t refuses,
                             std::int64_t famillesCreees, std::int64_t rangeesVides) {
    std::string bilan = importes == 0 ? std::string("Aucun secret importé.")
                                      : counted(importes, "1 secret importé.", " secrets importés.");
    const auto add = [&](std::int64_t count, std::string_view one, std::string_view many) {
        if (count >= 1) bilan += " " + counted(count, one, many);
    };
    add(famillesCreees, "1 famille créée.", " familles créées.");
    add(dejaPresents, "1 déjà présent dans le tirelo, laissé tel quel.",
        " déjà présents dans le tirelo, laissés tels quels.");
    add(refuses, "1 refusé.", " refusés.");
    add(rangeesVides, "1 rangée sans contenu ignorée.", " rangées sans contenu ignorées.");
    return bilan;
}

void terminerLImportDeTableau(VaultSession& session) {
    const std::shared_ptr<ImportDeTableau> assistant = session.importDeTableau();
    if (!assistant) return;
    session.setImportDeTableau(nullptr);
    if (assistant->bilans().empty()) return;
    std::string bilan;
    for (const std::string& entree : assistant->bilans()) bilan += (bilan.empty() ? "" : "\n") + entree;
    session.setFinDImportDeTableau(
        FinDImportDeTableau{Uuid::random(), std::move(bilan), assistant->adresse()});
}

void mettreLeFichierALaCorbeille(VaultSession& session) {
    const std::optional<FinDImportDeTableau> fin = session.finDImportDeTableau();
    if (!fin) return;
    session.setFinDImportDeTableau(std::nullopt);
    if (!QFile::moveToTrash(QString::fromStdString(fin->adresse.string())))
        session.setErrorMessage(messages::trashFailure(fin->adresse.filename().string()));
}

bool importerUnFichier1PIF(VaultSession& session, const std::filesystem::path& adresse, Date maintenant,
                           std::function<void(std::optional<std::string>)> fin) {
    const std::shared_ptr<Vault> open = session.openVaultOrSayLocked();
    if (!open) {
        if (fin) fin(std::nullopt);
        return false;
    }
    // A file over the limit is refused on its size before anything is read.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(adresse, error);
    if (!error && size > tailleMaximaleDUnFichier1PIF) {
        session.setErrorMessage(std::string(messages::onePasswordFileTooLarge));
        if (fin) fin(std::nullopt);
        return false;
    }
    // What the worker leaves: the file unreadable or too large, or the summary.
    struct WorkerResult {
        bool illisible = false;
        bool tropGrand = false;
        std::optional<std::string> bilan;
        VaultSession::Relisting relisting;
    };
    auto issue = std::make_shared<WorkerResult>();
    QPointer<VaultSession> weak(&session);
    auto travail = std::make_shared<QPointer<BackgroundWork>>();
    const bool started = work::start(
        session, BackgroundWork::Kind::onePasswordImport, true,
        [open, store = session.store(), adresse, maintenant, issue,
         before = &session.entryCache()](WorkProgress& avancement) {
            inScrubbedFrames([&] {
                std::string texte;
                // The file's text and the records read from it: overwritten however the import ends.
                struct Wiped {
                    std::string& text;
                    OnePasswordImport::Result result;
                    ~Wiped() {
                        wipe(text);
                        for (EntryFields& fields : result.entries) wipeFields(fields);
                    }
                } wiped{texte, {}};
                try {
                    texte = files::readText(adresse, tailleMaximaleDUnFichier1PIF);
                } catch (const files::TooLarge&) {
                    issue->tropGrand = true;  // it grew since its size was read
                    return;
                } catch (...) {
                    issue->illisible = true;
                    return;
                }
                if (!isValidUtf8(texte)) {
                    issue->illisible = true;
                    return;
                }
                wiped.result = OnePasswordImport::parse(texte);
                wipe(texte);
                const OnePasswordImport::Result& result = wiped.result;
                std::int64_t importees = 0, refusees = 0;
                const std::uint64_t total = result.entries.size();
                // One commit for the file, as for a sheet.
                store->inOneCommit([&] {
                    for (std::size_t i = 0; i < result.entries.size(); ++i) {
                        avancement.report(static_cast<std::uint64_t>(importees + refusees), total);
                        try {
                            // One millisecond per record keeps the file's order in the list, as a
                            // sheet does.
                            Entry creee =
                                open->createEntry(result.entries[i], std::nullopt, maintenant,
                                                  maintenant.addingSeconds(static_cast<double>(i) / 1000.0));
                            wipeTexts(creee);
                            ++importees;
                        } catch (...) {
                            ++refusees;
                        }
                    }
                    avancement.report(total, total);
                    // As for a sheet: a stop is kept up to here, refused from here on.
                    avancement.passPointOfNoReturn();
                });
                issue->bilan = bilanDeLImport1PIF(importees, refusees, result.ignoredTypeCounts,
                                                  static_cast<std::int64_t>(result.trashedCount),
                                                  static_cast<std::int64_t>(result.malformedLineCount));
                std::vector<Entry> none;
                issue->relisting.make(*open, none, *before);
            });
        },
        [weak, issue, fin, travail, nom = adresse.filename().string()](std::exception_ptr failure) {
            if (!weak) return;
            VaultSession& s = *weak;
            const auto answer = [&fin](std::optional<std::string> bilan) {
                if (fin) fin(std::move(bilan));
            };
            if (work::isCancelled(failure)) return answer(std::nullopt);
            if (issue->tropGrand) {
                s.setErrorMessage(std::string(messages::onePasswordFileTooLarge));
                return answer(std::nullopt);
            }
            if (issue->illisible) {
                s.setErrorMessage(std::string(messages::fileUnreadable));
                return answer(std::nullopt);
            }
            if (failure) {
                s.setErrorMessage(messages::message(failure));
                return answer(std::nullopt);
            }
            issue->relisting.handTo(s);
            if (*travail && (*travail)->cancelRefused() && issue->bilan)
                s.setErrorMessage(messages::fileImportedDespiteCancel(nom, *issue->bilan));
            answer(issue->bilan);
        });
    if (!started && fin) fin(std::nullopt);
    if (started) *travail = session.travail().get();
    return started;
}

std::string bilanDeLImport1PIF(std::int64_t importees, std::int64_t refusees,
                               const std::map<std::string, std::size_t>& typesIgnores,
                               std::int64_t aLaCorbeille, std::int64_t illisibles) {
    std::string bilan =
        importees == 1 ? std::string("1 fiche importée.") : std::to_string(importees) + " fiches importées.";
    std::vector<std::string> ignorees;
    if (!typesIgnores.empty()) {
        std::size_t total = 0;
        for (const auto& [type, count] : typesIgnores) total += count;
        ignorees.push_back(std::to_string(total) + " d'un type non pris en charge");
    }
    if (aLaCorbeille >= 1) ignorees.push_back(std::to_string(aLaCorbeille) + " à la corbeille");
    if (illisibles >= 1) ignorees.push_back(std::to_string(illisibles) + " illisibles");
    if (refusees >= 1) ignorees.push_back(std::to_string(refusees) + " refusées");
    if (ignorees.empty()) return bilan;
    bilan += " Ignorées : ";
    for (std::size_t k = 0; k < ignorees.size(); ++k) bilan += (k ? ", " : "") + ignorees[k];
    return bilan + ".";
}

}  // namespace tirelo::imports
