#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tirelo {

// Thrown inside a piece of work once the main thread asked it to stop; the work's writes are
// undone by the store's scope it runs in.
class WorkCancelled final : public std::exception {
public:
    const char* what() const noexcept override { return "travail annulé"; }
};

// What a worker tells the main thread while it runs, and the main thread's request to stop.
// Shared by both threads: every member is atomic.
class WorkProgress {
public:
    // From the worker: `fait` of `total` done (a total of 0: not known yet). Throws WorkCancelled
    // when a stop was asked, so every report is also a point where the work may stop.
    void annoncer(std::uint64_t fait, std::uint64_t total);
    // Throws WorkCancelled when a stop was asked.
    void verifier() const;

    bool arretDemande() const { return arret_.load(std::memory_order_relaxed); }
    void demanderLArret() { arret_.store(true, std::memory_order_relaxed); }
    std::uint64_t fait() const { return fait_.load(std::memory_order_relaxed); }
    std::uint64_t total() const { return total_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> fait_{0};
    std::atomic<std::uint64_t> total_{0};
    std::atomic<bool> arret_{false};
};

// A long piece of work over the vault (an import, an export, a restore, attached files, a reset)
// run on a thread of its own, so that the window keeps repainting. The object itself lives on the
// main thread: its progress is the worker's, read again every few frames, and its end is
// delivered there.
class BackgroundWork final : public QObject {
    Q_OBJECT

public:
    enum class Kind {
        importation,
        importationDUnFichier1PIF,
        exportation,
        restauration,
        ajoutDeFichiersJoints,
        copieDUnFichierJoint,
        remiseAZero
    };

    // `travail` runs on the worker; `fin` on the main thread with nothing when the work ran to its
    // end, a WorkCancelled when it stopped on request, or its failure. Not started yet.
    BackgroundWork(Kind genre, bool annulable, std::function<void(WorkProgress&)> travail,
                   std::function<void(std::exception_ptr)> fin);
    // Asks a running worker to stop and waits for it; `fin` is not called then.
    ~BackgroundWork() override;

    void demarrer();

    Kind genre() const { return genre_; }
    bool annulable() const { return annulable_; }
    // The progress as last read on the main thread.
    std::uint64_t fait() const { return fait_; }
    std::uint64_t total() const { return total_; }
    bool annulationDemandee() const { return avancement_.arretDemande(); }
    bool estTermine() const { return termine_; }

    // Asks the work to stop, when it can be stopped.
    void annuler();
    // Asks the work to stop whatever it is (at quit).
    void arreter();
    // Blocks at most `delai` for the worker (at quit), then delivers its end at once; true when
    // it has ended.
    bool attendre(std::chrono::milliseconds delai);

    // The lock asked while the work ran, done once it ends (true: asked by the user).
    const std::optional<bool>& verrouillageDemande() const { return verrouillageDemande_; }
    void demanderLeVerrouillage(bool manuellement);

Q_SIGNALS:
    void avancementChanged();
    void annulationDemandeeChanged();

private:
    void lireLAvancement();
    void terminer();

    const Kind genre_;
    const bool annulable_;
    std::function<void(WorkProgress&)> travail_;
    std::function<void(std::exception_ptr)> fin_;
    WorkProgress avancement_;
    std::uint64_t fait_ = 0;
    std::uint64_t total_ = 0;
    bool termine_ = false;
    std::optional<bool> verrouillageDemande_;
    QTimer lecture_;

    // The worker's outcome, handed over under the mutex.
    std::mutex mutex_;
    std::condition_variable fini_;
    bool workerFini_ = false;
    std::exception_ptr issue_;
    std::thread worker_;
};

}  // namespace tirelo
