#pragma once

namespace tirelo {

// The update controller's place in the composition root. This one is asleep: it holds no
// updater controller, so "Rechercher les mises à jour..." stays disabled and nothing connects
// anywhere. The updater replaces it.
class MiseAJour {
public:
    explicit MiseAJour(bool testRun) : testRun_(testRun) {}
    MiseAJour(const MiseAJour&) = delete;
    MiseAJour& operator=(const MiseAJour&) = delete;

    bool testRun() const { return testRun_; }
    // Whether an updater controller exists to be asked.
    bool aUnControleur() const { return false; }
    // Asks the updater controller to check now; nothing when there is none.
    void checkForUpdates() {}

private:
    bool testRun_;
};

}  // namespace tirelo
