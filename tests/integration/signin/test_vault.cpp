// The vault against a real Secret Service: gnome-keyring in the private session bus that the
// test runner gives every test program.
#include <libsecret/secret.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "process.hpp"
#include "secret_service.hpp"
#include "shared_signin/record.hpp"
#include "shared_signin/vault.hpp"
#include "test_env.hpp"
#include "trace.hpp"

namespace {

using orvex::signin::load_shared_record;
using orvex::signin::SharedRecord;
using orvex::signin::Vault;
using orvex::test::run_process;

// StoresLoadsAndClears compares both values with what a default Vault reports through entry(), so
// the direct searches below and the vault's own calls are known to address one and the same entry.
const char* const kService = "ir.orvex.desktop.signin";
const char* const kAccount = "shared";

// How another program sees the entry: the three attributes, whatever the schema's name.
const SecretSchema* foreign_schema() {
    // The local static is built on the first call and lives until the process ends, so the
    // returned pointer never dangles. `s{}` zeroes the attribute array, and the first slot left
    // with a null name ends the list for libsecret.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.example.OtherProgram";
        // Without this flag libsecret also matches the schema's name, and items written under
        // another name, by the vault or by secret-tool, would be missed.
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// A plain copy of one item, usable after the libsecret objects are released. A missing label
// becomes empty text, and a secret that could not be loaded leaves both `secret` and
// `content_type` empty.
struct FoundItem {
    std::string label;
    std::string path;
    std::map<std::string, std::string> attributes;
    std::string secret;
    std::string content_type;
};

// Returns a reference that the caller must unref, or null once the failure has been recorded.
// libsecret shares one connection per process behind this call, which is why the locked-keyring
// tests call secret_service_disconnect() before they search again.
SecretService* service() {
    GError* error = nullptr;
    SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    return s;
}

// The caller owns the table and must unref it. The closing nullptr ends the variadic list of name
// and value pairs.
GHashTable* shared_attributes() {
    return secret_attributes_build(foreign_schema(), "service", kService, "username", kAccount,
                                   "target", "default", nullptr);
}

// Every item that carries the shared entry's attributes, in every collection.
std::vector<FoundItem> shared_items() {
    std::vector<FoundItem> found;
    SecretService* s = service();
    if (!s) return found;
    GHashTable* attributes = shared_attributes();
    GError* error = nullptr;
    // SECRET_SEARCH_ALL matters for the tests that count items: without it the search returns at
    // most one match, and a duplicate would go unseen. SECRET_SEARCH_LOAD_SECRETS fetches the
    // secrets along with the items, since secret_item_get_secret() does no loading of its own.
    GList* items = secret_service_search_sync(
        s, foreign_schema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                       SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error);
    // After an error the list is null, the loop does not run and the result is empty, just as when
    // nothing matches. The recorded failure is what keeps a caller's check for emptiness from
    // passing unnoticed.
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    for (GList* l = items; l; l = l->next) {
        auto* item = SECRET_ITEM(l->data);
        FoundItem f;
        gchar* label = secret_item_get_label(item);
        f.label = label ? label : "";
        g_free(label);
        // The path belongs to the proxy, so it is copied here, before the items are released
        // below.
        f.path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
        GHashTable* attrs = secret_item_get_attributes(item);
        GHashTableIter it;
        gpointer k, v;
        g_hash_table_iter_init(&it, attrs);
        while (g_hash_table_iter_next(&it, &k, &v)) {
            f.attributes[static_cast<const char*>(k)] = static_cast<const char*>(v);
        }
        g_hash_table_unref(attrs);
        // The value is null while the item is locked or its secret was not loaded. Assigning with
        // the explicit size keeps NUL bytes and invalid UTF-8 intact, which the raw-secret tests
        // compare.
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize size = 0;
            const gchar* data = secret_value_get(value, &size);
            f.secret.assign(data, size);
            f.content_type = secret_value_get_content_type(value);
            secret_value_unref(value);
        }
        found.push_back(std::move(f));
    }
    // The list owns a reference to each item, so the items go together with the list nodes.
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(s);
    return found;
}

// Stores raw bytes under the shared entry's attributes, as a careless program might.
void store_raw(const std::string& bytes) {
    SecretService* s = service();
    ASSERT_NE(s, nullptr);
    GHashTable* attributes = shared_attributes();
    // The length is passed rather than -1, which would make libsecret measure the bytes as a C
    // string and cut them at the first NUL. No check of the encoding happens here, so a test can
    // plant text that is not UTF-8.
    SecretValue* value =
        secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
    GError* error = nullptr;
    gboolean ok = secret_service_store_sync(
        s, foreign_schema(), attributes, SECRET_COLLECTION_DEFAULT, "raw", value, nullptr, &error);
    EXPECT_TRUE(ok) << (error ? error->message : "");
    if (error) g_error_free(error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    g_object_unref(s);
}

// Returns an empty string when the service, the lookup or the alias yields nothing. Callers must
// rule that out before they use the result as a prefix, because empty plus "/" matches any object
// path.
std::string default_collection_path() {
    SecretService* s = service();
    if (!s) return {};
    GError* error = nullptr;
    SecretCollection* c = secret_collection_for_alias_sync(s, SECRET_COLLECTION_DEFAULT,
                                                           SECRET_COLLECTION_NONE, nullptr, &error);
    std::string path = c ? g_dbus_proxy_get_object_path(G_DBUS_PROXY(c)) : "";
    if (error) g_error_free(error);
    if (c) g_object_unref(c);
    g_object_unref(s);
    return path;
}

// The function returns a value, so it cannot use ASSERT. Pass just a user id and token that
// SharedRecord::make accepts, as the result is dereferenced straight after the check.
SharedRecord record(const std::string& user_id, const std::string& token) {
    orvex::test::note_secret(token);
    auto r = SharedRecord::make(user_id, token);
    EXPECT_TRUE(r);
    return *r;
}

class VaultTest : public orvex::test::IsolatedTest {
protected:
    // The vault does the clearing and an independent search confirms it, so tests that count items
    // start from zero. A fatal failure here makes GoogleTest skip the test body.
    void SetUp() override {
        IsolatedTest::SetUp();
        ASSERT_TRUE(vault.clear().ok());
        ASSERT_TRUE(shared_items().empty());
    }

    Vault vault;
};

TEST_F(VaultTest, StoresLoadsAndClears) {
    auto entry = vault.entry();
    ASSERT_TRUE(entry.ok()) << entry.error();
    EXPECT_EQ(entry->service, kService);
    EXPECT_EQ(entry->account, kAccount);

    auto stored = record("user_1", "token-0123456789abcdef");
    ASSERT_TRUE(vault.store(stored.to_json()).ok());

    // The result has two layers: ok() says whether the store could be read, and the optional
    // inside says whether it held a valid record.
    auto loaded = load_shared_record(vault);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_TRUE(*loaded);
    EXPECT_EQ((*loaded)->user_id(), "user_1");
    EXPECT_EQ((*loaded)->refresh_token(), "token-0123456789abcdef");
    // Equal times show that loading returns the time kept in the record instead of stamping a new
    // one.
    EXPECT_EQ((*loaded)->updated_at(), stored.updated_at());

    ASSERT_TRUE(vault.clear().ok());
    EXPECT_TRUE(shared_items().empty());
    auto after = load_shared_record(vault);
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_FALSE(*after);
    // load_shared_record also yields nothing for text that is no record, so it takes the raw read
    // to show that the secret itself is gone.
    auto secret = vault.get_secret();
    ASSERT_TRUE(secret.ok());
    EXPECT_FALSE(*secret);
}

TEST_F(VaultTest, ClearingAnAbsentEntrySucceeds) {
    // SetUp has already cleared the entry, so even this first call finds nothing to delete.
    EXPECT_TRUE(vault.clear().ok());
    EXPECT_TRUE(vault.clear().ok());
    auto loaded = load_shared_record(vault);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_FALSE(*loaded);
}

TEST_F(VaultTest, TheItemIsWhatOtherProgramsLookFor) {
    auto stored = record("user_1", "token-0123456789abcdef");
    ASSERT_TRUE(vault.store(stored.to_json()).ok());
    auto items = shared_items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].attributes["service"], kService);
    EXPECT_EQ(items[0].attributes["username"], kAccount);
    EXPECT_EQ(items[0].attributes["target"], "default");
    EXPECT_EQ(items[0].secret, stored.to_json());
    EXPECT_EQ(items[0].content_type, "text/plain");
    std::string collection = default_collection_path();
    ASSERT_FALSE(collection.empty());
    // Searching backwards from position 0 can match just at the start, so a result of 0 means "has
    // this prefix". The added slash keeps a collection ending in `login` from matching an item
    // under `login2`.
    EXPECT_EQ(items[0].path.rfind(collection + "/", 0), 0u) << items[0].path;
}

TEST_F(VaultTest, StoreReplacesTheSecret) {
    ASSERT_TRUE(vault.store(record("first", "token-aaaaaaaaaaaaaaaa").to_json()).ok());
    ASSERT_TRUE(vault.store(record("second", "token-bbbbbbbbbbbbbbbb").to_json()).ok());
    // Counted through the search for all matches, so a second item left beside the first would
    // give 2 here even if the vault loaded the right one.
    EXPECT_EQ(shared_items().size(), 1u);
    auto loaded = load_shared_record(vault);
    ASSERT_TRUE(loaded.ok() && *loaded);
    EXPECT_EQ((*loaded)->user_id(), "second");
}

TEST_F(VaultTest, AnotherAccountIsAnotherEntry) {
    // Only the account differs and the service keeps its default, so finding nothing through
    // `vault` shows that the account takes part in the lookup. The fixture's search covers just
    // kAccount, hence the test clears this entry itself.
    Vault other;
    other.account = "someone-else";
    ASSERT_TRUE(other.store(record("other", "token-cccccccccccccccc").to_json()).ok());
    auto loaded = load_shared_record(vault);
    ASSERT_TRUE(loaded.ok());
    EXPECT_FALSE(*loaded);
    EXPECT_TRUE(other.clear().ok());
    auto gone = load_shared_record(other);
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(*gone);
}

TEST_F(VaultTest, WorksOnAnItemThatAnotherProgramMade) {
    auto theirs = record("their_user", "their-token-0123456789");
    orvex::test::ProcessOptions opts;
    // secret-tool takes the secret from standard input, which keeps the token out of the argument
    // list.
    opts.stdin_text = theirs.to_json();
    auto made = run_process({"secret-tool", "store", "--label=x", "service", kService, "username",
                             kAccount, "target", "default"},
                            opts);
    ASSERT_EQ(made.status, 0) << made.err;

    auto loaded = load_shared_record(vault);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_TRUE(*loaded);
    EXPECT_EQ((*loaded)->user_id(), "their_user");

    // Our write lands in their item rather than beside it, and they read it back.
    auto ours = record("our_user", "our-token-0123456789ab");
    ASSERT_TRUE(vault.store(ours.to_json()).ok());
    auto items = shared_items();
    ASSERT_EQ(items.size(), 1u);
    // The label was set by secret-tool above, so its survival shows that the vault changed the
    // secret of the existing item.
    EXPECT_EQ(items[0].label, "x");
    auto looked_up = run_process(
        {"secret-tool", "lookup", "service", kService, "username", kAccount, "target", "default"},
        {.prints_secret = true});
    ASSERT_EQ(looked_up.status, 0);
    // The lookup may or may not end its output with a newline, so both forms count. EXPECT_TRUE on
    // the comparison prints the expression and not the two strings, which hold a token.
    EXPECT_TRUE(looked_up.out == ours.to_json() || looked_up.out == ours.to_json() + "\n");

    ASSERT_TRUE(vault.clear().ok());
    EXPECT_TRUE(shared_items().empty());
}

TEST_F(VaultTest, ASecretThatIsNotUtf8IsAnError) {
    const std::string token = "token-0123456789abcdef";
    // Neither 0xFF nor 0xFE can occur in UTF-8, so decoding fails at the first byte. A complete
    // record follows them, so an error message that quoted the content would contain the token
    // searched for below.
    store_raw("\xFF\xFE" + record("user_1", token).to_json());
    auto secret = vault.get_secret();
    ASSERT_FALSE(secret.ok());
    EXPECT_FALSE(secret.error().empty());
    EXPECT_EQ(secret.error().find(token), std::string::npos);
    auto loaded = load_shared_record(vault);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().find(token), std::string::npos);
}

// The entry's names travel as D-Bus strings, which a NUL would cut short: unlike in a secret,
// one is refused there, before the store is asked anything.
TEST_F(VaultTest, AServiceOrAccountWithANulIsRefused) {
    // The count covers six letters, the NUL and the `x`. Without it the string would stop at the
    // NUL and become "shared", a perfectly valid account.
    const std::string with_nul("shared\0x", 8);
    // Each Vault spoils one name and leaves the other at its default, so both checks are exercised
    // separately. Comparing the exact message tells this refusal from an error reported by the
    // secret store.
    for (const Vault& named : {Vault{.service = with_nul}, Vault{.account = with_nul}}) {
        auto stored = named.store("secret");
        ASSERT_FALSE(stored.ok());
        EXPECT_EQ(stored.error(), "the entry's service and account must be UTF-8 text");
    }
    EXPECT_TRUE(shared_items().empty());
}

TEST_F(VaultTest, AStoredSecretThatIsNoRecordLoadsAsNothing) {
    struct Case {
        std::string name;
        std::string secret;
    } cases[] = {
        {"garbage", "not a record"},
        {"empty", ""},
        {"a record of another version",
         R"({"v":2,"user_id":"user_1","refresh_token":"token-0123456789abcdef"})"},
        // A NUL is UTF-8, so this is readable text that is no record, not a failure.
        {"a NUL inside", std::string("{\"v\":1,\0}", 9)},
    };
    for (const auto& c : cases) {
        store_raw(c.secret);
        auto secret = vault.get_secret();
        ASSERT_TRUE(secret.ok()) << c.name << ": " << secret.error();
        ASSERT_TRUE(*secret) << c.name;
        // The raw read must return the planted bytes unchanged. In the NUL case that means all
        // nine, including the closing brace after the NUL, so a read that stopped early would fail
        // here.
        EXPECT_EQ(**secret, c.secret) << c.name;
        auto loaded = load_shared_record(vault);
        ASSERT_TRUE(loaded.ok()) << c.name << ": " << loaded.error();
        EXPECT_FALSE(*loaded) << c.name;
        // Clearing between cases also shows that the vault can remove an entry whose content it
        // does not understand.
        ASSERT_TRUE(vault.clear().ok());
    }
}

TEST_F(VaultTest, ThreadsMayUseTheirOwnVaultsAtOnce) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so it never reallocates under them. Each thread writes its
    // own element and the main thread reads after the joins, so no lock is needed.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            Vault mine;
            for (int round = 0; round < 5; ++round) {
                auto r =
                    SharedRecord::make("thread_" + std::to_string(t), "token-0123456789abcdef");
                if (!mine.store(r->to_json()).ok()) ++failures[t];
                auto loaded = load_shared_record(mine);
                // All four threads write the same entry, so the record read back may be another
                // thread's. Its presence is checked, not its user id.
                if (!loaded.ok() || !*loaded) ++failures[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(shared_items().size(), 1u);
}

TEST_F(VaultTest, EveryOperationFailsWithoutASessionBus) {
    // A fresh process, since libsecret would keep this one's connection.
    orvex::test::ProcessOptions opts;
    // Only the child process gets this address, and no socket exists at that path. The probe still
    // exits with 0 and reports each operation's outcome on its own output line.
    opts.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (root / "no-such-bus").string();
    auto probe = run_process({orvex::test::tool_path("vault_probe")}, opts);
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out, "entry error\nstore error\nget error\nload error\nclear error\n");

    // The same probe with the bus reachable, so the failures above are the bus's doing.
    auto reachable = run_process({orvex::test::tool_path("vault_probe")});
    ASSERT_EQ(reachable.status, 0) << reachable.err;
    EXPECT_EQ(reachable.out, "entry ok\nstore ok\nget ok\nload record\nclear ok\n");
}

// The login collection locked over the bus, as the user's "lock keyring" does, and no prompter
// to unlock it: the items stay listed and their secrets out of reach.
class LockedVaultTest : public VaultTest {
protected:
    // Runs even when a test stopped at an ASSERT while the collection was locked, so the next test
    // does not inherit the lock.
    void TearDown() override {
        EXPECT_TRUE(orvex::test::unlock_login_collection(std::chrono::seconds(10)));
        // This process keeps its connection to the replaced daemon until it is dropped.
        secret_service_disconnect();
        IsolatedTest::TearDown();
    }
};

TEST_F(LockedVaultTest, ALockedItemIsAFailureOfTheStoreNeverAnAbsentOne) {
    const std::string stored = record("user_1", "token-locked-0123456789").to_json();
    ASSERT_TRUE(vault.store(stored).ok());
    ASSERT_TRUE(orvex::test::lock_login_collection());

    // Reporting a locked item as absent would look like being signed out. EXPECT lets all four
    // operations run even if one gives the wrong answer.
    EXPECT_FALSE(vault.get_secret().ok());
    EXPECT_FALSE(load_shared_record(vault).ok());
    EXPECT_FALSE(vault.clear().ok()) << "the clear left the item in place";
    EXPECT_FALSE(vault.store(record("user_2", "token-other-0123456789").to_json()).ok());

    ASSERT_TRUE(orvex::test::unlock_login_collection(std::chrono::seconds(10)));
    secret_service_disconnect();
    // The failed clear and the failed store must have had no effect: there is still one item,
    // holding the first record byte for byte.
    auto items = shared_items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].secret, stored);
}

TEST_F(LockedVaultTest, NoItemInALockedCollectionIsAbsentButNothingIsStoredThere) {
    ASSERT_TRUE(orvex::test::lock_login_collection());
    auto loaded = load_shared_record(vault);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_FALSE(*loaded);
    EXPECT_TRUE(vault.clear().ok());
    // Reading and clearing need no unlocked secret when nothing matches, but a store has to create
    // an item in the locked collection, and so it fails.
    EXPECT_FALSE(vault.store(record("user_1", "token-locked-0123456789").to_json()).ok());

    ASSERT_TRUE(orvex::test::unlock_login_collection(std::chrono::seconds(10)));
    secret_service_disconnect();
    EXPECT_TRUE(shared_items().empty());
}

TEST_F(VaultTest, AStoreThatNeverAnswersFailsEveryOperationWithinItsBound) {
    ASSERT_TRUE(vault.store(record("user_1", "token-stopped-0123456789").to_json()).ok());
    // A fresh process, which must find the service anew, and this one, which has it already.
    std::string probed;
    // Declared outside the block so that the measurements outlive `stopped`. Its destructor lets
    // the service go on before the results are judged and the record is loaded again.
    std::chrono::steady_clock::duration probe_took{}, here_took{};
    {
        orvex::test::StoppedSecretService stopped;
        ASSERT_TRUE(stopped.stopped());
        auto start = std::chrono::steady_clock::now();
        // The limit of 120 s lies far above the bound under test, so a slow probe shows up in the
        // measured time below.
        auto probe = run_process({orvex::test::tool_path("vault_probe")},
                                 {.timeout = std::chrono::seconds(120)});
        probe_took = std::chrono::steady_clock::now() - start;
        probed = probe.out;

        start = std::chrono::steady_clock::now();
        EXPECT_FALSE(load_shared_record(vault).ok());
        here_took = std::chrono::steady_clock::now() - start;
    }
    EXPECT_EQ(probed, "entry error\nstore error\nget error\nload error\nclear error\n");
    // Five operations of at most 3 s each; a single unbounded call waits out the bus's 25 s.
    EXPECT_LT(probe_took, std::chrono::seconds(24));
    // The probe's five operations add up to 15 s at most, leaving 9 s for slow machines while
    // staying under the bus's 25 s. Here a single load of at most 3 s is given 10 s.
    EXPECT_LT(here_took, std::chrono::seconds(10));
    // Answering again once it goes on, with the record unchanged.
    auto loaded = load_shared_record(vault);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_TRUE(*loaded);
    EXPECT_EQ((*loaded)->user_id(), "user_1");
}

}  // namespace
