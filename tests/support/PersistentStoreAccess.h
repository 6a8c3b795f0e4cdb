#pragma once

#include "Tirelo/store/PersistentVaultStore.h"

namespace tirelo {

// The store's database for tests and benchmarks only: it bypasses the store's lock.
struct PersistentVaultStoreAccess {
    static const ModelContainer& container(const PersistentVaultStore& store) { return store.container_; }
};

}  // namespace tirelo
