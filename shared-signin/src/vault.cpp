// The one file that talks to the secret store. Every operation asks libsecret for the Secret
// Service afresh (libsecret keeps one connection per process and drops it when the service
// goes away), finds the item by its three attributes and works on it; nothing of ours
// outlives a call, so any thread may call at any time.
#include "vault.hpp"

#include <glib.h>
#include <libsecret/secret.h>

#include <memory>
#include <utility>

namespace orvex::signin {

namespace {

constexpr const char* kTarget = "default";
constexpr const char* kContentType = "text/plain";

// Owns a GError* that a libsecret call may fill in.
class GErrorSlot {
public:
    GErrorSlot() = default;
    GErrorSlot(const GErrorSlot&) = delete;
    GErrorSlot& operator=(const GErrorSlot&) = delete;
    ~GErrorSlot() {
        if (error_) g_error_free(error_);
    }

    GError** out() { return &error_; }
    bool set() const { return error_ != nullptr; }
    // The library's own words, or `fallback` when a call failed without saying why.
    std::string text(const char* fallback) const {
        return error_ && error_->message ? std::string(error_->message) : std::string(fallback);
    }

private:
    GError* error_ = nullptr;
};

struct GFreeDeleter {
    void operator()(gchar* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct SecretValueDeleter {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

struct GObjectDeleter {
    void operator()(gpointer o) const { g_object_unref(o); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct HashTableDeleter {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableDeleter>;

struct ObjectListDeleter {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ObjectListPtr = std::unique_ptr<GList, ObjectListDeleter>;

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

bool is_attribute_text(const std::string& text) {
    // Attributes travel as D-Bus strings: UTF-8 without NUL (the length makes g_utf8_validate
    // refuse an embedded NUL, which would otherwise cut the name short).
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Whether bytes are UTF-8. A NUL is a valid character, so it is stepped over rather than taken
// as the end of the text.
bool is_utf8(const char* data, std::size_t size) {
    const char* p = data;
    const char* end = data + size;
    while (p < end) {
        const gchar* stop = nullptr;
        if (g_utf8_validate(p, end - p, &stop)) return true;
        if (*stop != '\0') return false;
        p = stop + 1;
    }
    return true;
}

// A reachable Secret Service with the item's attributes: what every operation starts from.
struct OpenEntry {
    GObjectPtr<SecretService> service;
    HashTablePtr attributes;
};

Result<OpenEntry> open_entry(const Vault& vault) {
    if (!is_attribute_text(vault.service) || !is_attribute_text(vault.account)) {
        return err("the entry's service and account must be UTF-8 text");
    }
    GErrorSlot error;
    // Opening a session is a real exchange with the service, so an unreachable or refusing
    // store is known here rather than at the first item call.
    GObjectPtr<SecretService> service(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
    if (!service) return err(error.text("the secret service could not be reached"));

    HashTablePtr attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attributes.get(), g_strdup("service"), g_strdup(vault.service.c_str()));
    g_hash_table_insert(attributes.get(), g_strdup("username"), g_strdup(vault.account.c_str()));
    g_hash_table_insert(attributes.get(), g_strdup("target"), g_strdup(kTarget));
    return OpenEntry{std::move(service), std::move(attributes)};
}

std::string item_label(const Vault& vault) {
    GCharPtr label(g_strdup_printf("%s (%s)", vault.service.c_str(), vault.account.c_str()));
    return label.get();
}

}  // namespace

Result<VaultEntry> Vault::entry() const {
    auto open = open_entry(*this);
    if (!open) return Err{open.error()};
    return VaultEntry{service, account};
}

Result<void> Vault::store(std::string_view secret) const {
    if (!is_utf8(secret.data(), secret.size())) return err("the secret is not UTF-8 text");
    auto open = open_entry(*this);
    if (!open) return Err{open.error()};

    SecretValuePtr value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), kContentType));

    // The store's own replace matches the schema name too, so it would add a second item
    // beside one that another program made. Items that exist get the new secret in place.
    GErrorSlot search_error;
    ObjectListPtr items(secret_service_search_sync(
        open->service.get(), shared_record_schema(), open->attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr,
        search_error.out()));
    if (search_error.set()) return err(search_error.text("the secret store refused the search"));

    if (items) {
        for (GList* l = items.get(); l; l = l->next) {
            GErrorSlot error;
            if (!secret_item_set_secret_sync(SECRET_ITEM(l->data), value.get(), nullptr,
                                             error.out())) {
                return err(error.text("the secret store refused the secret"));
            }
        }
        return {};
    }

    GErrorSlot error;
    if (!secret_service_store_sync(open->service.get(), shared_record_schema(),
                                   open->attributes.get(), SECRET_COLLECTION_DEFAULT,
                                   item_label(*this).c_str(), value.get(), nullptr, error.out())) {
        return err(error.text("the secret store refused the secret"));
    }
    return {};
}

Result<void> Vault::clear() const {
    auto open = open_entry(*this);
    if (!open) return Err{open.error()};
    GErrorSlot error;
    // FALSE without an error means there was nothing to delete, which is what was asked.
    if (!secret_service_clear_sync(open->service.get(), shared_record_schema(),
                                   open->attributes.get(), nullptr, error.out()) &&
        error.set()) {
        return err(error.text("the secret store refused the deletion"));
    }
    return {};
}

Result<std::optional<std::string>> Vault::get_secret() const {
    auto open = open_entry(*this);
    if (!open) return Err{open.error()};
    GErrorSlot error;
    // The secret's bytes, whatever its content type says: a secret that is not UTF-8 must be
    // told apart from an absent one.
    SecretValuePtr value(secret_service_lookup_sync(open->service.get(), shared_record_schema(),
                                                    open->attributes.get(), nullptr, error.out()));
    if (error.set()) return err(error.text("the secret store refused the lookup"));
    if (!value) return std::optional<std::string>{};

    gsize size = 0;
    const gchar* data = secret_value_get(value.get(), &size);
    if (size > 0 && !data) return err("the secret store gave no secret");
    if (!is_utf8(data, size)) return err("the stored secret is not UTF-8 text");
    return std::optional<std::string>(std::string(data, size));
}

Result<std::optional<SharedRecord>> load_shared_record(const Vault& vault) {
    auto secret = vault.get_secret();
    if (!secret) return Err{secret.error()};
    if (!*secret) return std::optional<SharedRecord>{};
    return parse_shared_record(**secret);
}

}  // namespace orvex::signin
