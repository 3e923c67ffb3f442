// The vault: the one Secret Service item that holds the shared record. It holds no connection;
// every operation opens the entry anew, so any thread may call it at any time. Each operation
// ends within a few seconds: a store that does not answer in time has failed. Nothing is
// unlocked and no prompt is shown; a locked item is a failure, never an absent item.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"
#include "shared_signin/record.hpp"

namespace orvex::signin {

// An open entry: the item's attributes, checked against a reachable secret store.
struct VaultEntry {
    std::string service;
    std::string account;
};

struct Vault {
    std::string service = "ir.orvex.desktop.signin";
    std::string account = "shared";

    // The entry of (service, account) in the default collection, or the store's error text.
    Result<VaultEntry> entry() const;
    // Creates the item or replaces its secret; fails on a locked item or default collection.
    Result<void> store(std::string_view secret) const;
    // Deletes the item; an absent item counts as success, and so does nothing else: a locked
    // item, or one that the store still lists afterwards, is a failure.
    Result<void> clear() const;
    // The stored secret; nullopt when there is no item; an error for every other failure,
    // a locked item and a secret that is not UTF-8 included.
    Result<std::optional<std::string>> get_secret() const;
};

// The stored record; nullopt when no valid record is stored; an error text when the secret
// store did not answer.
Result<std::optional<SharedRecord>> load_shared_record(const Vault& vault);

}  // namespace orvex::signin
