// While a long job holds the store, the key operations neither start nor, when their derivation
// ends meanwhile, apply: the store's header is what the job leaves, and the session says it is busy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Tirelo/session/BackgroundWork.h"
#include "Tirelo/session/ImportDeTableau.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionAnalysis.h"
#include "Tirelo/session/VaultSessionAttachments.h"
#include "Tirelo/session/VaultSessionEntries.h"
#include "Tirelo/session/VaultSessionFamilies.h"
#include "Tirelo/session/VaultSessionImport.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionRecovery.h"
#include "Tirelo/session/VaultSessionReset.h"
#include "Tirelo/session/VaultSessionRestore.h"
#include "TireloCore/backup/Backup.h"
#include "TireloCore/readers/OnePasswordImport.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/session/SessionFixture.h"
#include "tests/support/session/WorkerGate.h"

namespace tirelo::test {
namespace {

namespace fs = std::filesystem;
using Kind = BackgroundWork::Kind;
using Op = StoreOperation;

class WorkExclusionTest : public SessionFixture {
protected:
    fs::path write(const std::string& name, const std::string& contents) {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    // Starts a job of that kind over `s`, its worker held at the gate on its first call of `at`
    // (hooked right before the job starts: the main thread's own reads come first).
    void startJob(VaultSession& s, Kind kind, WorkerGate& gate) {
        const auto hold = [&](Op at) { spy->beforeCall(at, 1, gate.arret()); };
        switch (kind) {
            case Kind::sheetImport:
                imports::ouvrirUnTableau(s, write("comptes.csv", "Titre;Identifiant\nBanque;alice\n"));
                ASSERT_TRUE(s.importDeTableau());
                hold(Op::saveLine);
                imports::importerLaFeuille(s, Date(900));
                break;
            case Kind::onePasswordImport:
                hold(Op::saveLine);
                imports::importerUnFichier1PIF(
                    s,
                    write("export.1pif",
                          R"({"typeName":"securenotes.SecureNote","title":"Note","secureContents":{}})"
                          "\n" +
                              std::string(OnePasswordImport::recordSeparator) + "\n"),
                    Date(900), {});
                break;
            case Kind::backupExport:
                hold(Op::loadHeader);
                restore::exportBackup(s, folder / "copie.tirelo", {});
                break;
            case Kind::restore:
                hold(Op::saveHeader);
                restoring = restore::restaurerUneSauvegarde(s, backup, {});
                break;
            case Kind::attachmentAdding:
                hold(Op::saveAttachment);
                attachments::joindreUnFichier(s, write("piece.txt", "contenu"), entry, Date(900),
                                              std::nullopt, {});
                break;
            case Kind::attachmentCopy:
                hold(Op::loadAttachmentContent);
                attachments::enregistrerLaPieceJointe(s, *attached, folder / "sortie.txt", {});
                break;
            case Kind::reset:
                // The reset derives its own key first: its worker starts on the event loop.
                reset::remettreAZero(s, SecureBytes(password), messages::resetPhrase, {});
                hold(Op::loadLines);
                break;
            case Kind::analysis:
                hold(Op::loadLines);
                ASSERT_TRUE(analysis::computeOverview(s, {}));
                break;
            case Kind::trashRestore:
                entries::supprimerLaFiche(s, entry, Date(800));
                hold(Op::saveLine);
                analysis::faireRevenirLaFiche(s, entry, Date(900), {});
                break;
            case Kind::relisting: {
                // A family let go of more entries than the main thread reads again: the whole
                // list is read by a worker (the deletion itself takes them from the list).
                spy->forwardsChangeStamp = true;
                const Uuid family = s.vault()->createFamily("Nombreuse").id;
                for (int i = 0; i < 70; ++i)
                    s.vault()->createEntry({{EntryField::subject, "Compte " + std::to_string(i)}}, family,
                                           Date(800 + i));
                s.refresh();
                spy->beforeCall(Op::loadLines, 1, gate.arret());
                families::supprimerLaFamille(s, family);
                break;
            }
        }
    }

    // A vault with an entry, an attached file, a recovery code, and a backup of it all.
    VaultSession& prepared() {
        now::ensureEventLoop();
        VaultSession& s = unlockedSession();
        entry = s.vault()->createEntry({{EntryField::subject, "Banque"}}, std::nullopt, Date(100)).id();
        s.refresh();
        std::optional<bool> joined;
        attachments::joindreUnFichier(s, write("avant.txt", "avant"), entry, Date(200), std::nullopt,
                                      [&](bool ok) { joined = ok; });
        EXPECT_TRUE(waitForWork(s, [&] { return joined.has_value() && !s.travail(); }));
        attached = s.vault()->attachments(entry).at(0);
        EXPECT_TRUE(now::creerLeCodeDeSecours(s, password, false));
        backup = folder / "sauvegarde.tirelo";
        Backup::exportTo(*spy, backup);
        return s;
    }

    Uuid entry;
    std::optional<Attachment> attached;
    fs::path backup;
    std::shared_ptr<CooperativeTask> restoring;
};

TEST_F(WorkExclusionTest, KeyOperationsNeitherStartNorApplyWhileAJobHoldsTheStore) {
    using Start = std::function<void(VaultSession&, WhenDone)>;
    struct KeyOperation {
        const char* name;
        Start start;
        bool derives = true;  // false: it reads the open vault's key at once
    };
    const std::vector<KeyOperation> operations = {
        {"password change",
         [](VaultSession& s, WhenDone done) {
             access::changePassword(s, SecureBytes(password), SecureBytes("neuf"), SecureBytes("neuf"), done);
         }},
        {"new recovery code",
         [](VaultSession& s, WhenDone done) {
             recovery::creerLeCodeDeSecours(s, SecureBytes(password), false, done);
         }},
        {"recovery code removed",
         [](VaultSession& s, WhenDone done) {
             recovery::supprimerLeCodeDeSecours(s, SecureBytes(password), done);
         }},
        {"fingerprint key stored", [](VaultSession& s, WhenDone done) { done(access::enableTouchID(s)); },
         false},
    };
    const Kind kinds[] = {Kind::sheetImport,      Kind::onePasswordImport, Kind::backupExport, Kind::restore,
                          Kind::attachmentAdding, Kind::attachmentCopy,    Kind::reset,        Kind::analysis,
                          Kind::trashRestore,     Kind::relisting};
    for (const KeyOperation& operation : operations) {
        for (const Kind kind : kinds) {
            // Started while the job runs, or started first and its derivation ended while it runs.
            for (const bool derivedMeanwhile : {false, true}) {
                if (derivedMeanwhile && !operation.derives) continue;
                SCOPED_TRACE(::testing::Message()
                             << operation.name << ", job " << static_cast<int>(kind)
                             << (derivedMeanwhile ? ", derived meanwhile" : ", started during"));
                spy = std::make_shared<SpyStore>();
                VaultSession& s = prepared();
                const std::optional<VaultHeader> before = spy->loadHeader();
                ASSERT_TRUE(before && before->recoveryEnvelope);
                keyCache->kept.reset();
                const int keysStored = keyCache->count(FakeKeyCache::Call::store);
                WorkerGate gate;
                std::optional<bool> result;
                const WhenDone done = [&](bool ok) { result = ok; };
                if (derivedMeanwhile && kind != Kind::reset) {
                    operation.start(s, done);
                    startJob(s, kind, gate);
                } else if (derivedMeanwhile) {
                    // The derivations run one at a time: the reset's comes first, then its job.
                    startJob(s, kind, gate);
                    operation.start(s, done);
                } else {
                    startJob(s, kind, gate);
                    ASSERT_TRUE(waitUntil([&] { return gate.atteinte(); }));
                    operation.start(s, done);
                    ASSERT_TRUE(result.has_value()) << "refused at its start";
                }
                ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
                EXPECT_FALSE(*result);
                ASSERT_TRUE(s.travail());
                EXPECT_EQ(s.travail()->kind(), kind);
                // A restore started meanwhile replaced the store: the result is overtaken, silently.
                if (derivedMeanwhile && kind == Kind::restore)
                    EXPECT_EQ(s.errorMessage(), std::nullopt);
                else
                    EXPECT_EQ(s.errorMessage(), std::string(messages::travailEnCours));
                gate.ouvrir();
                ASSERT_TRUE(waitForWork(s, [&] { return !s.travail(); }));
                // No key reached the key cache meanwhile: after a reset it would open its safety copy.
                EXPECT_EQ(keyCache->count(FakeKeyCache::Call::store), keysStored);
                EXPECT_FALSE(keyCache->kept);
                // What the job leaves: the same header (a restore of the same vault), or none.
                if (kind == Kind::reset)
                    EXPECT_EQ(spy->loadHeader(), std::nullopt);
                else
                    EXPECT_EQ(spy->loadHeader(), before);
                restoring.reset();
            }
        }
    }
}

}  // namespace
}  // namespace tirelo::test
