// The one file that talks to the secret store. Every operation asks libsecret for the Secret
// Service afresh (libsecret keeps one connection per process and drops it when the service
// goes away), finds the item by its three attributes and works on it; nothing of ours
// outlives a call, so any thread may call at any time. Each operation has a few seconds in
// all, and nothing is unlocked: a locked item is a failure of the store, never an absent one.
#include "shared_signin/vault.hpp"

#include <glib.h>
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "glib_ref.hpp"
#include "text.hpp"

namespace orvex::signin {

namespace {

constexpr const char* kTarget = "default";
constexpr const char* kContentType = "text/plain";
// The whole of one vault operation, every exchange with the store included. A store that does
// not answer within it (a stopped daemon still has its name on the bus, and the bus's own
// limit is 25 s per call) is a store that failed, like the lock's 3 s wait.
constexpr auto kStoreTimeout = std::chrono::seconds(3);
constexpr const char* kLockedText = "the secret store is locked";

void free_object_list(GList* list) { g_list_free_full(list, g_object_unref); }

using SecretValuePtr = Owned<SecretValue, secret_value_unref>;
using HashTablePtr = Owned<GHashTable, g_hash_table_unref>;
using ObjectListPtr = Owned<GList, free_object_list>;  // a list of GObjects, each owned

// The cancellable that every libsecret call of one operation gets: a timer thread cancels it
// when the operation's time is up, and the call that is waiting then ends with an error.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit)
        : cancellable_(Ref<GCancellable>::adopt(g_cancellable_new())), timer_([this, limit] {
              std::unique_lock lock(mu_);
              if (!wake_.wait_for(lock, limit, [this] { return finished_; })) {
                  g_cancellable_cancel(cancellable_.get());
              }
          }) {}
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    ~Deadline() {
        {
            std::lock_guard lock(mu_);
            finished_ = true;
        }
        wake_.notify_one();
        timer_.join();
    }

    GCancellable* cancellable() const { return cancellable_.get(); }
    // The error text of a failed call: the expiry in our words, else the store's own.
    std::string text(const GErr& error, const char* fallback) const {
        if (g_cancellable_is_cancelled(cancellable_.get())) {
            return "the secret store did not answer in time";
        }
        return error.message(fallback);
    }

private:
    Ref<GCancellable> cancellable_;
    std::mutex mu_;
    std::condition_variable wake_;
    bool finished_ = false;
    std::thread timer_;
};

// The item's attributes as every program that shares the record writes them. The schema's name
// is not matched: items that other programs (or secret-tool) made carry another name, or none.
const SecretSchema* shared_record_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "ir.orvex.desktop.signin.Shared";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// A reachable Secret Service with the item's attributes: what every operation starts from.
struct OpenEntry {
    Ref<SecretService> service;
    HashTablePtr attributes;
};

Result<OpenEntry> open_entry(const Vault& vault, const Deadline& deadline) {
    // Attributes travel as D-Bus strings: UTF-8 without NUL (one would cut the name short).
    if (!text::is_valid_utf8(vault.service, text::Nul::refused) ||
        !text::is_valid_utf8(vault.account, text::Nul::refused)) {
        return err("the entry's service and account must be UTF-8 text");
    }
    GErr error;
    // Opening a session is a real exchange with the service, so an unreachable or refusing
    // store is known here rather than at the first item call.
    auto service = Ref<SecretService>::adopt(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), error.out()));
    if (!service) return err(deadline.text(error, "the secret service could not be reached"));

    HashTablePtr attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attributes.get(), g_strdup("service"), g_strdup(vault.service.c_str()));
    g_hash_table_insert(attributes.get(), g_strdup("username"), g_strdup(vault.account.c_str()));
    g_hash_table_insert(attributes.get(), g_strdup("target"), g_strdup(kTarget));
    return OpenEntry{std::move(service), std::move(attributes)};
}

std::string item_label(const Vault& vault) {
    GStr label(g_strdup_printf("%s (%s)", vault.service.c_str(), vault.account.c_str()));
    return label.get();
}

// Every item with the entry's attributes, in every collection, locked ones included: nothing is
// unlocked and no prompt is shown. With `with_secrets` the unlocked items' secrets come along.
Result<ObjectListPtr> find_items(const OpenEntry& open, const Deadline& deadline,
                                 bool with_secrets) {
    int flags = SECRET_SEARCH_ALL;
    if (with_secrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
    GErr error;
    ObjectListPtr items(secret_service_search_sync(
        open.service.get(), shared_record_schema(), open.attributes.get(),
        static_cast<SecretSearchFlags>(flags), deadline.cancellable(), error.out()));
    if (error) return err(deadline.text(error, "the secret store refused the search"));
    return items;
}

// A locked item may hold the record: it is neither absent nor something to write over.
bool any_locked(const ObjectListPtr& items) {
    for (GList* l = items.get(); l; l = l->next) {
        if (secret_item_get_locked(SECRET_ITEM(l->data))) return true;
    }
    return false;
}

}  // namespace

Result<VaultEntry> Vault::entry() const {
    Deadline deadline(kStoreTimeout);
    auto open = open_entry(*this, deadline);
    if (!open) return Err{open.error()};
    return VaultEntry{service, account};
}

Result<void> Vault::store(std::string_view secret) const {
    if (!text::is_valid_utf8(secret, text::Nul::allowed))
        return err("the secret is not UTF-8 text");
    Deadline deadline(kStoreTimeout);
    auto open = open_entry(*this, deadline);
    if (!open) return Err{open.error()};

    SecretValuePtr value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), kContentType));

    // The store's own replace matches the schema name too, so it would add a second item
    // beside one that another program made. Items that exist get the new secret in place.
    auto items = find_items(*open, deadline, false);
    if (!items) return Err{items.error()};
    if (any_locked(*items)) return err(kLockedText);
    if (*items) {
        for (GList* l = items->get(); l; l = l->next) {
            GErr error;
            if (!secret_item_set_secret_sync(SECRET_ITEM(l->data), value.get(),
                                             deadline.cancellable(), error.out())) {
                return err(deadline.text(error, "the secret store refused the secret"));
            }
        }
        return {};
    }

    // A new item goes to the default collection, which would ask the user to unlock it first.
    GErr collection_error;
    auto collection = Ref<SecretCollection>::adopt(secret_collection_for_alias_sync(
        open->service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
        deadline.cancellable(), collection_error.out()));
    if (collection_error) {
        return err(deadline.text(collection_error, "the secret store has no default collection"));
    }
    if (collection && secret_collection_get_locked(collection.get())) return err(kLockedText);

    GErr error;
    if (!secret_service_store_sync(open->service.get(), shared_record_schema(),
                                   open->attributes.get(), SECRET_COLLECTION_DEFAULT,
                                   item_label(*this).c_str(), value.get(), deadline.cancellable(),
                                   error.out())) {
        return err(deadline.text(error, "the secret store refused the secret"));
    }
    return {};
}

Result<void> Vault::clear() const {
    Deadline deadline(kStoreTimeout);
    auto open = open_entry(*this, deadline);
    if (!open) return Err{open.error()};
    auto items = find_items(*open, deadline, false);
    if (!items) return Err{items.error()};
    // A locked item cannot be deleted: nothing is touched, and the clear fails.
    if (any_locked(*items)) return err(kLockedText);
    for (GList* l = items->get(); l; l = l->next) {
        // A failure here is judged by what is left below (another program may have deleted
        // the item a moment before).
        GErr ignored;
        secret_item_delete_sync(SECRET_ITEM(l->data), deadline.cancellable(), ignored.out());
    }
    if (!*items) return {};
    // The entry is gone only when the store says that no item is left.
    auto left = find_items(*open, deadline, false);
    if (!left) return Err{left.error()};
    if (*left) return err("the secret store kept the item");
    return {};
}

Result<std::optional<std::string>> Vault::get_secret() const {
    Deadline deadline(kStoreTimeout);
    auto open = open_entry(*this, deadline);
    if (!open) return Err{open.error()};
    // The secret's bytes, whatever its content type says: a secret that is not UTF-8 must be
    // told apart from an absent one, and a locked item from an absent one too.
    auto items = find_items(*open, deadline, true);
    if (!items) return Err{items.error()};
    if (!*items) return std::optional<std::string>{};
    if (any_locked(*items)) return err(kLockedText);

    SecretValuePtr value(secret_item_get_secret(SECRET_ITEM(items->get()->data)));
    if (!value) return err("the secret store gave no secret");
    gsize size = 0;
    const gchar* data = secret_value_get(value.get(), &size);
    if (size > 0 && !data) return err("the secret store gave no secret");
    if (!text::is_valid_utf8({data, size}, text::Nul::allowed))
        return err("the stored secret is not UTF-8 text");
    return std::optional<std::string>(std::string(data, size));
}

Result<std::optional<SharedRecord>> load_shared_record(const Vault& vault) {
    auto secret = vault.get_secret();
    if (!secret) return Err{secret.error()};
    if (!*secret) return std::optional<SharedRecord>{};
    return parse_shared_record(**secret);
}

}  // namespace orvex::signin
