#include "Tirelo/session/VaultSessionAccess.h"

#include <QPointer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Tirelo/session/BackgroundWork.h"
#include "Tirelo/session/KeyWork.h"
#include "Tirelo/session/OffThread.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionRecovery.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "TireloCore/backup/BackupError.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

using messages::said;

namespace {

// Why a new password and its confirmation cannot be taken, or nothing.
std::optional<std::string> newPasswordRefusal(std::string_view newPassword, std::string_view confirmation) {
    if (newPassword.empty()) return said(messages::newPasswordRequired);
    if (!text::canonicallyEqual(newPassword, confirmation)) return said(messages::entriesDiffer);
    return std::nullopt;
}

// A format-6 vault becomes a current one before the session takes it, behind a copy of the store
// as it was: the conversion drops the lines it cannot read and those in the trash. The sentence
// that says what was left out, when something was.
std::optional<std::string> convertIfNeeded(Vault& vault, const VaultSession& session) {
    if (!vault.needsMigration()) return std::nullopt;
    const auto outcome = vault.migrateToEntries(session.clock().now(), session.dossierDeSecours());
    if (outcome.leftOut() == 0) return std::nullopt;
    std::optional<std::string> copy;
    if (outcome.safetyCopy) copy = outcome.safetyCopy->string();
    return messages::conversionLeftOut(outcome.damagedLines, outcome.trashedLines, copy);
}

bool copyNotWritten(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const BackupError& failure) {
        return failure == BackupError::safetyCopyNotWritten;
    } catch (...) {
    }
    return false;
}

// Creation goes on only over a store without a header: a read failure or a header found ends it
// with its message (a found header also shows the unlock screen).
bool noHeaderYet(VaultSession& session) {
    std::optional<VaultHeader> header;
    try {
        header = session.store()->loadHeader();
    } catch (...) {
        session.setErrorMessage(said(messages::creationReadFailure));
        return false;
    }
    if (header) {
        // Never create over a stored vault, whatever made it meanwhile.
        session.setErrorMessage(said(messages::vaultExists));
        session.setStage(VaultSession::Stage::locked);
        return false;
    }
    return true;
}

// What opened the vault: a key derived from what the user typed (the password or the recovery
// code), or the key kept for the fingerprint.
enum class Opening { derivedKey, keptKey };

// A kept key that did not open the vault is stale: it is deleted, and the user told so.
void dropStaleKeptKey(VaultSession& session) {
    access::eraseKeptKey(session, false);
    session.setErrorMessage(said(messages::fingerprintKeyStale));
}

// An unlock refused once its key was at hand; a vault opened here keeps no key behind.
void refuseUnlock(VaultSession& session, Vault& candidate, bool wasUnlocked, Opening opening,
                  std::exception_ptr failure, const WhenDone& done) {
    if (!wasUnlocked) candidate.lock();
    // The key opened the vault: only its conversion was refused.
    if (copyNotWritten(failure))
        session.setErrorMessage(messages::conversionNotCopied(session.dossierDeSecours().path().string()));
    else if (opening == Opening::keptKey)
        dropStaleKeptKey(session);
    else
        session.setErrorMessage(messages::message(failure));
    finish(done, false);
}

// The session takes the opened vault with its listing (none: read here). Only a typed unlock
// offers the fingerprint again and keeps its key: the kept key is already there.
void takeOpenedVault(VaultSession& session, std::shared_ptr<Vault> vault, Opening opening,
                     VaultSession::Relisting* relisting) {
    const bool unlocked = vault->isUnlocked();
    session.setVault(std::move(vault));
    session.setIsUnlocked(unlocked);
    session.setStage(VaultSession::Stage::unlocked);
    if (opening == Opening::derivedKey) session.setProposerLaBiometrieALAffichage(true);
    if (relisting)
        relisting->handTo(session);
    else
        session.refresh();
    if (opening == Opening::derivedKey) access::rememberTouchIDKey(session);
}

// The end of an unlock once its key is at hand: `open` opens the candidate, which is converted if
// need be and taken by the session. A worker decodes and sorts the whole vault meanwhile (and
// proves a kept key against the stored records, which reads them all): the window comes with its
// list, which the main thread only takes. Nothing else holds the store meanwhile; a lock asked
// meanwhile follows the list's arrival.
void endUnlock(VaultSession& session, const std::shared_ptr<Vault>& candidate, bool wasUnlocked,
               std::function<void()> open, const WhenDone& done, Opening opening = Opening::derivedKey) {
    const bool openOnTheWorker = opening == Opening::keptKey;
    if (!openOnTheWorker) {
        try {
            open();
        } catch (...) {
            return refuseUnlock(session, *candidate, wasUnlocked, opening, std::current_exception(), done);
        }
    }
    struct Opened {
        std::exception_ptr failure;  // the opening's
        VaultSession::Relisting relisting;
        bool listed = false;  // a vault to convert is listed once converted
    };
    auto opened = std::make_shared<Opened>();
    const auto take = [candidate, wasUnlocked, opening, opened, done](VaultSession& s) {
        if (opened->failure) return refuseUnlock(s, *candidate, wasUnlocked, opening, opened->failure, done);
        std::optional<std::string> leftOut;
        try {
            leftOut = convertIfNeeded(*candidate, s);
        } catch (...) {
            return refuseUnlock(s, *candidate, wasUnlocked, opening, std::current_exception(), done);
        }
        takeOpenedVault(s, candidate, opening, opened->listed ? &opened->relisting : nullptr);
        if (leftOut) s.setErrorMessage(std::move(leftOut));
        finish(done, true);
    };
    QPointer<VaultSession> weak(&session);
    const SessionMoment moment = SessionMoment::of(session);
    const bool started = work::start(
        session, BackgroundWork::Kind::relisting, false,
        [candidate, opened, onTheWorker = openOnTheWorker ? open : std::function<void()>(),
         before = &session.entryCache()](WorkProgress&) {
            try {
                if (onTheWorker) onTheWorker();
            } catch (...) {
                opened->failure = std::current_exception();
                return;
            }
            if (candidate->needsMigration()) return;
            std::vector<Entry> none;
            opened->relisting.make(*candidate, none, *before);
            opened->listed = true;
        },
        [weak, candidate, wasUnlocked, moment, take, done](std::exception_ptr failure) {
            if (!weak) return;
            VaultSession& s = *weak;
            if (failure || !moment.mayApply(s)) {
                if (!wasUnlocked) candidate->lock();
                if (failure) s.setErrorMessage(messages::message(failure));
                return finish(done, false);
            }
            take(s);
        });
    if (started) return;
    if (openOnTheWorker) {
        try {
            open();
        } catch (...) {
            opened->failure = std::current_exception();
        }
    }
    take(session);
}

}  // namespace

namespace access {

void createVault(VaultSession& session, SecureBytes password, SecureBytes confirmation, bool noVaultElsewhere,
                 bool withRecoveryCode, WhenDone done) {
    session.setErrorMessage(std::nullopt);
    if (work::refuseWhileRunning(session)) return finish(done, false);
    if (!noVaultElsewhere) {
        session.setErrorMessage(said(messages::confirmNoVaultElsewhere));
        return finish(done, false);
    }
    if (password.empty()) {
        session.setErrorMessage(said(messages::passwordRequired));
        return finish(done, false);
    }
    if (!text::canonicallyEqual(password.view(), confirmation.view())) {
        session.setErrorMessage(said(messages::confirmationDiffers));
        return finish(done, false);
    }
    if (!noHeaderYet(session)) return finish(done, false);
    session.noteStoreReplaced();
    const SessionMoment moment = SessionMoment::of(session);
    // The key and its envelope, then the recovery code's envelope: the password was just chosen,
    // so it needs no check of its own.
    struct Made {
        Vault::OpenedEnvelope vault;
        std::optional<Outcome<Vault::NewRecoveryCode>> code;
    };
    runOffThread(
        &session,
        [password = std::move(password), withRecoveryCode, kdf = session.kdfParams(),
         random = &session.random()] {
            Made made{Vault::deriveNewVault(password.view(), kdf, *random), std::nullopt};
            if (withRecoveryCode) {
                made.code.emplace();
                try {
                    made.code->value.emplace(Vault::deriveRecoveryCode(made.vault, kdf, *random));
                } catch (...) {
                    made.code->error = std::current_exception();
                }
            }
            return made;
        },
        [s = &session, moment, done](Outcome<Made> made) {
            if (!moment.mayApply(*s)) return finish(done, false);
            VaultSession& session = *s;
            // A header may have arrived while the key was derived (a copy from the cloud).
            if (!noHeaderYet(session)) return finish(done, false);
            std::shared_ptr<Vault> created;
            try {
                if (made.error) std::rethrow_exception(made.error);
                created = std::make_shared<Vault>(
                    Vault::create(session.store(), made.value->vault, session.kdfParams(), session.random()));
            } catch (...) {
                session.setErrorMessage(messages::message(std::current_exception()));
                return finish(done, false);
            }
            session.setVault(created);
            // The watch for a header arriving from the cloud ends: cancelled, then dropped.
            if (const std::shared_ptr<CancellableTask> watch = session.tacheDeReprise()) {
                watch->cancel();
                session.setTacheDeReprise(nullptr);
            }
            session.setIsUnlocked(true);
            session.setStage(VaultSession::Stage::unlocked);
            session.refresh();
            rememberTouchIDKey(session);
            if (made.value->code) recovery::prendreLeCode(session, std::move(*made.value->code), true);
            finish(done, true);
        });
}

void unlock(VaultSession& session, SecureBytes password, WhenDone done) {
    session.setErrorMessage(std::nullopt);
    if (work::refuseWhileRunning(session)) return finish(done, false);
    std::shared_ptr<Vault> candidate = session.vault();
    const bool wasUnlocked = candidate && candidate->isUnlocked();
    try {
        if (!candidate)
            candidate = std::make_shared<Vault>(session.store(), session.kdfParams(), session.random());
    } catch (...) {
        session.setErrorMessage(messages::message(std::current_exception()));
        return finish(done, false);
    }
    const SessionMoment moment = SessionMoment::of(session);
    runOffThread(
        &session,
        [envelope = candidate->header().envelope, password = std::move(password)] {
            return Vault::deriveOpening(envelope, password.view());
        },
        [s = &session, moment, candidate, wasUnlocked, done](Outcome<Vault::OpenedEnvelope> opened) {
            if (!moment.mayApply(*s)) return finish(done, false);
            endUnlock(
                *s, candidate, wasUnlocked,
                [&] {
                    if (opened.error) std::rethrow_exception(opened.error);
                    candidate->unlock(*opened.value);
                },
                done);
        });
}

void unlockWithRecoveryCode(VaultSession& session, SecureBytes code, SecureBytes newPassword,
                            SecureBytes confirmation, WhenDone done) {
    session.setErrorMessage(std::nullopt);
    if (work::refuseWhileRunning(session)) return finish(done, false);
    if (auto refusal = newPasswordRefusal(newPassword.view(), confirmation.view())) {
        session.setErrorMessage(std::move(refusal));
        return finish(done, false);
    }
    std::shared_ptr<Vault> candidate = session.vault();
    const bool wasUnlocked = candidate && candidate->isUnlocked();
    try {
        if (!candidate)
            candidate = std::make_shared<Vault>(session.store(), session.kdfParams(), session.random());
    } catch (...) {
        session.setErrorMessage(messages::message(std::current_exception()));
        return finish(done, false);
    }
    const SessionMoment moment = SessionMoment::of(session);
    runOffThread(
        &session,
        [header = candidate->header(), code = std::move(code), newPassword = std::move(newPassword),
         kdf = session.kdfParams(), random = &session.random()] {
            return Vault::deriveRecoveryOpening(header, code.view(), newPassword.view(), kdf, *random);
        },
        [s = &session, moment, candidate, wasUnlocked, done](Outcome<Vault::RecoveryOpening> opening) {
            if (!moment.mayApply(*s)) return finish(done, false);
            // The new password is in force once opened, even if the conversion fails.
            endUnlock(
                *s, candidate, wasUnlocked,
                [&] {
                    if (opening.error) std::rethrow_exception(opening.error);
                    candidate->unlockWithRecoveryCode(*opening.value);
                },
                done);
        });
}

void unlockWithTouchID(VaultSession& session, bool explicitRequest, WhenDone done) {
    if (session.stage() != VaultSession::Stage::locked || !session.biometryAllowed())
        return finish(done, false);
    if (session.travail()) return finish(done, false);
    if (explicitRequest) {
        session.setErrorMessage(std::nullopt);
        if (!session.keychain()->biometricsAvailable()) {
            session.setErrorMessage(said(messages::fingerprintUnavailable));
            return finish(done, false);
        }
    } else if (!session.keychain()->biometricsAvailable()) {
        return finish(done, false);
    }
    const SessionMoment moment = SessionMoment::of(session);
    QPointer<VaultSession> guarded(&session);
    session.keychain()->load(
        messages::unlockReason,
        [guarded, moment, explicitRequest, done](std::optional<SymmetricKey> key, std::exception_ptr error) {
            // The prompt outlived the session: nothing is left to open.
            if (!guarded) return;
            VaultSession& session = *guarded;
            if (error) {
                session.setErrorMessage(said(messages::keychainSilent));
                return finish(done, false);
            }
            if (!key) {
                if (explicitRequest) session.setErrorMessage(said(messages::fingerprintOpenedNothing));
                return finish(done, false);
            }
            // Timers and signals ran while the prompt waited: if another operation opened the vault,
            // locked it, replaced the store or holds it meanwhile, this key is not to be adopted.
            if (explicitRequest ? !moment.mayApply(session) : !moment.stillHolds(session))
                return finish(done, false);
            // A store that cannot be read counts as a key that does not open it.
            std::shared_ptr<Vault> candidate;
            try {
                candidate = std::make_shared<Vault>(session.store(), session.kdfParams(), session.random());
            } catch (...) {
                dropStaleKeptKey(session);
                return finish(done, false);
            }
            endUnlock(
                session, candidate, false, [candidate, key = *key] { candidate->unlock(key); }, done,
                Opening::keptKey);
        });
}

void changePassword(VaultSession& session, SecureBytes current, SecureBytes newPassword,
                    SecureBytes confirmation, WhenDone done) {
    const std::shared_ptr<Vault> open = session.openVaultOrSayLocked();
    if (!open) return finish(done, false);
    if (auto refusal = newPasswordRefusal(newPassword.view(), confirmation.view())) {
        session.setErrorMessage(std::move(refusal));
        return finish(done, false);
    }
    const SessionMoment moment = SessionMoment::of(session);
    runOffThread(
        &session,
        [envelope = open->header().envelope, current = std::move(current),
         newPassword = std::move(newPassword), kdf = session.kdfParams(), random = &session.random()] {
            return Vault::deriveReseal(Vault::deriveOpening(envelope, current.view()), newPassword.view(),
                                       kdf, *random);
        },
        [s = &session, moment, done](Outcome<Vault::Resealed> resealed) {
            const std::shared_ptr<Vault> open = moment.vaultToChange(*s);
            if (!open) return finish(done, false);
            const VaultSession::BeforeWriting before = s->beforeWriting();
            try {
                if (resealed.error) std::rethrow_exception(resealed.error);
                open->changePassword(*resealed.value);
            } catch (...) {
                s->setErrorMessage(messages::message(std::current_exception()));
                return finish(done, false);
            }
            // Only the header was written: the next save reads its entry alone, not the vault.
            if (before.listingCurrent) s->refreshAfter(before, {});
            finish(done, true);
        });
}

bool enableTouchID(VaultSession& session, WhenDone done) {
    session.setErrorMessage(std::nullopt);
    if (!session.isUnlocked()) {
        session.setErrorMessage(messages::message(TireloError(TireloError::Code::vaultLocked)));
        finish(done, false);
        return false;
    }
    // A job's worker may lock the vault, and a reset erases the kept key: nothing is read or
    // kept meanwhile.
    if (work::refuseWhileRunning(session)) {
        finish(done, false);
        return false;
    }
    if (!session.keychain()->biometricsAvailable()) {
        session.setErrorMessage(said(messages::fingerprintUnavailable));
        finish(done, false);
        return false;
    }
    const std::shared_ptr<Vault> open = session.readableVault();
    const std::optional<SymmetricKey> key = open ? open->dataKey() : std::nullopt;
    if (!key) {
        session.setErrorMessage(said(messages::dataKeyUnreadable));
        finish(done, false);
        return false;
    }
    auto refused = std::make_shared<bool>(false);
    QPointer<VaultSession> guarded(&session);
    session.keychain()->storeThen(*key, [guarded, refused, done](std::exception_ptr error) {
        *refused = static_cast<bool>(error);
        if (guarded) {
            if (error)
                guarded->setErrorMessage(messages::keychainRefusal(*guarded->keychain(), error));
            else
                guarded->noteKeyCacheChanged();
        }
        finish(done, !error && guarded);
    });
    return !*refused;
}

void rememberTouchIDKey(VaultSession& session) {
    // Switched off: a key the keyring kept when it could not answer goes now.
    if (!session.biometryAllowed()) return eraseKeptKey(session, false);
    const std::shared_ptr<Vault> open = session.readableVault();
    if (!open || !session.keychain()->biometricsAvailable()) return;
    const std::optional<SymmetricKey> key = open->dataKey();
    if (!key) return;
    // A refusal is silent: the next unlock by password tries again.
    session.keychain()->storeThen(*key,
                                  [guarded = QPointer<VaultSession>(&session)](std::exception_ptr error) {
                                      if (guarded && !error) guarded->noteKeyCacheChanged();
                                  });
}

void eraseKeptKey(VaultSession& session, bool tellWhenKept) {
    session.keychain()->deleteKeyThen([guarded = QPointer<VaultSession>(&session), tellWhenKept](bool gone) {
        if (!guarded) return;
        guarded->noteKeyCacheChanged();
        // Switched on again meanwhile, the key is meant to stay.
        if (!gone && tellWhenKept && !guarded->biometryAllowed())
            guarded->setErrorMessage(said(messages::disabledKeyNotErased));
    });
}

void lock(VaultSession& session, bool manually) {
    // The worker holds the vault: the lock follows its end.
    if (work::lockAtEnd(session, manually)) return;
    session.countLock();
    session.setProposerLaBiometrieALAffichage(!manually);
    session.setRevealedValues({});
    session.setSecretsDeplies({});
    session.setIsAnalyseOpen(false);
    session.wipeDraft();
    session.setBrouillon(nullptr);
    session.setChoixDeFamille(ChoixDeFamille::toutes());
    session.setPasswordGeneratorRequest(std::nullopt);
    session.setImportDeTableau(nullptr);
    session.setFinDImportDeTableau(std::nullopt);
    session.setCodeDeSecoursAffiche(std::nullopt);
    session.setCodeDeSecoursIssuDeLaCreation(false);
    session.setAUnCodeDeSecours(false);
    session.setNoteDuCodeRestaure(std::nullopt);
    session.setHasResetVault(false);
    // The key is wiped for every holder of this vault.
    if (session.vault()) session.vault()->lock();
    session.setVault(nullptr);
    session.setIsUnlocked(false);
    session.setFiches({});
    session.setFamilies({});
    session.setQuery("");
    session.setErrorMessage(std::nullopt);
    // A long list replaced a moment ago may still wait for the worker that overwrites it.
    finishHandedWipes();
    session.setStage(VaultSession::Stage::locked);
}

void clearErrorMessage(VaultSession& session) { session.setErrorMessage(std::nullopt); }

}  // namespace access
}  // namespace tirelo
