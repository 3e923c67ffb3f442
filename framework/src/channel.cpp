// The command channel: the page API script, the one script message handler with a reply that
// carries every call, the command authority's check, and the hand-over to a plugin or to the
// application's invoke handler. Everything here runs on the main thread, except answers,
// which any thread may give (they are carried back here).
#include <jsc/jsc.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "app_internal.hpp"
#include "base/url.hpp"
#include "channel_message.hpp"
#include "fw/main_thread.hpp"
#include "page_api_source.hpp"
#include "script_json.hpp"

// Script messages with a reply came with WebKitGTK 2.40.
#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "the command channel needs WebKitGTK 2.40 or later"
#endif

namespace fw::detail {
namespace {

// The name under which pages reach the handler: window.webkit.messageHandlers.fw_ipc.
constexpr const char* kHandlerName = "fw_ipc";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::optional<std::string> string_member(JSCValue* message, const char* name) {
    if (!jsc_value_object_has_property(message, name)) return std::nullopt;
    auto v = Ref<JSCValue>::adopt(jsc_value_object_get_property(message, name));
    if (!v || !jsc_value_is_string(v.get())) return std::nullopt;
    // Whole, with any U+0000 in it: cut at the first one, "tts_stop\0x" would be taken for
    // the command tts_stop and a key followed by "\0" and anything for the key.
    return string_text(v.get());
}

bool same_origin(std::string_view a, std::string_view b) {
    auto x = parse_url(a);
    auto y = parse_url(b);
    return x && y && x->scheme() == y->scheme() && x->host() == y->host() &&
           x->port() == y->port() && x->host().has_value();
}

// The document's address moved: the calls it sends from now on come from there.
void set_page_address(PageState& page, std::string address) {
    page.origin = CallOrigin::of_page(address, [](std::string_view a) { return is_asset_url(a); });
    page.address = std::move(address);
    page.granted.clear();
}

// The reply of one message and the state of its responder, in one allocation. WebKit keeps
// the reply and the message's context alive while the handler runs, and nearly every call is
// answered before it returns; only a call still unanswered then takes references to them, for
// its later answer, and those are released on the main thread (WebKit's objects live there).
class PageReply final : public Responder::Target, public std::enable_shared_from_this<PageReply> {
public:
    PageReply(WebKitScriptMessageReply* reply, JSCContext* context, std::weak_ptr<WindowCore> w,
              std::string command)
        : Target(std::move(command)), reply_(reply), context_(context), window_(std::move(w)) {}
    ~PageReply() override {
        if (!kept_) return;
        // Off the main thread they are handed over; once the loop has ended nothing can use
        // them any more and they are left to the process's end.
        auto release = [r = reply_, c = context_] {
            webkit_script_message_reply_unref(r);
            g_object_unref(c);
        };
        if (is_main_thread())
            release();
        else
            (void)post(release);
    }

    // Main thread, as the message handler returns.
    void keep_if_unanswered() {
        if (done_ || kept_) return;
        webkit_script_message_reply_ref(reply_);
        g_object_ref(context_);
        kept_ = true;
    }

protected:
    void deliver(Result<nlohmann::json> answer) override {
        std::string text = reply_text(answer);
        if (is_main_thread())
            send(text);
        else
            (void)post([self = shared_from_this(), text = std::move(text)] { self->send(text); });
    }

private:
    // Main thread. A window that has closed gets no answer.
    void send(const std::string& text) {
        done_ = true;
        auto w = window_.lock();
        if (!w || !w->open.load()) return;
        auto value = Ref<JSCValue>::adopt(jsc_value_new_string(context_, text.c_str()));
        webkit_script_message_reply_return_value(reply_, value.get());
    }

    WebKitScriptMessageReply* reply_;
    JSCContext* context_;  // the message's own, to make the reply value in
    std::weak_ptr<WindowCore> window_;
    // Both main thread only: the reply was used, or references to it are held.
    bool done_ = false;
    bool kept_ = false;
};

// Plain arguments come as an object, the others as JSON text or base64 bytes (see
// scripts/page_api.js).
Result<InvokePayload> payload_of(JSCValue* message, const MessageMember& member,
                                 const std::string& command) {
    if (!member("bytes") && jsc_value_object_has_property(message, "plain")) {
        auto plain = Ref<JSCValue>::adopt(jsc_value_object_get_property(message, "plain"));
        return payload_of_plain_args(plain.get());
    }
    return message_payload(member, command);
}

void dispatch(Channel& channel, Invocation& call) {
    const std::string command = call.command();
    if (command.starts_with("plugin:")) {
        std::string_view rest = std::string_view(command).substr(7);
        auto bar = rest.find('|');
        std::string_view plugin = rest.substr(0, bar);
        auto found = channel.plugins.find(plugin);
        if (found == channel.plugins.end()) {
            call.reject(error_text::plugin_not_found(plugin));
            return;
        }
        std::string_view name =
            bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        if (name.empty() || !found->second(name, call)) call.reject(error_text::not_found(command));
        return;
    }
    if (!channel.invoke_handler || !channel.invoke_handler(call))
        call.reject(error_text::not_found(command));
}

gboolean on_message(const std::weak_ptr<WindowCore>& weak, const std::shared_ptr<Channel>& channel,
                    JSCValue* message, WebKitScriptMessageReply* reply) {
    auto core = weak.lock();
    // Anything that is not a message of the page API with this process's key is dropped
    // unanswered: WebKit settles the sender's promise with no value.
    if (!core || !core->open.load() || !message) return TRUE;
    // A short call comes as one JSON text, read in one call into the engine; the others as an
    // object, read member by member (see scripts/page_api.js).
    GBytesPtr text_bytes;
    std::optional<ShortCall> quick;
    std::optional<nlohmann::json> whole;
    if (jsc_value_is_string(message)) {
        const std::string_view text = engine_text(message, text_bytes);
        quick = plain_short_call(text);
        if (!quick && !(whole = message_json(text))) return TRUE;
    } else if (!jsc_value_is_object(message)) {
        return TRUE;
    }
    MessageMember member;
    std::optional<std::string> command;
    if (quick) {
        if (same_key(quick->key, channel->key)) command.emplace(quick->cmd);
    } else {
        member = whole ? json_members(*whole) : MessageMember([message](const char* name) {
            return string_member(message, name);
        });
        command = message_command(member, channel->key);
    }
    if (!command) return TRUE;

    auto page_reply =
        std::make_shared<PageReply>(reply, jsc_value_get_context(message), weak, *command);
    // Declared before the responder and the call, so it runs after they are gone: an answer
    // their ends give goes out first.
    struct KeepAtEnd {
        PageReply& reply;
        ~KeepAtEnd() { reply.keep_if_unanswered(); }
    } keep_at_end{*page_reply};
    Responder responder(page_reply);

    // The authority decides before anything else looks at the call.
    CallOrigin origin = core->page.origin;
    std::optional<Grants> grants;
    if (auto kept = core->page.granted.find(*command); kept != core->page.granted.end())
        grants = kept->second;
    else if ((grants =
                  channel->authority->resolve_access(*command, core->label, core->label, origin)))
        core->page.granted.emplace(*command, *grants);
    if (!grants) {
        responder.reject(error_text::not_allowed(*command));
        return TRUE;
    }

    auto payload = quick   ? args_payload(quick->args, *command)
                   : whole ? message_payload(member, *command)
                           : payload_of(message, member, *command);
    if (!payload) {
        responder.reject(payload.error());
        return TRUE;
    }
    CallerInfo caller{channel->app, core->handle(), std::move(origin), core->document.load(),
                      std::move(*grants)};
    Invocation call(*command, std::move(*payload), std::move(responder), std::move(caller));
    try {
        dispatch(*channel, call);
    } catch (const std::exception& e) {
        call.reject("command `" + *command + "` failed: " + e.what());
    } catch (...) {
        call.reject("command `" + *command + "` failed");
    }
    // A call that is still here unanswered is rejected by its responder now.
    return TRUE;
}

void follow_page(WindowCore& core) {
    std::weak_ptr<WindowCore> weak = core.weak_from_this();
    core.signals.push_back(connect_signal<void, WebKitWebView*, WebKitLoadEvent>(
        core.webview.get(), "load-changed", [weak](WebKitWebView* view, WebKitLoadEvent event) {
            auto c = weak.lock();
            if (!c) return;
            switch (event) {
                case WEBKIT_LOAD_STARTED:
                    c->page.provisional = true;
                    break;
                case WEBKIT_LOAD_COMMITTED: {
                    c->page.provisional = false;
                    const char* uri = webkit_web_view_get_uri(view);
                    set_page_address(c->page, uri ? uri : "");
                    c->document.fetch_add(1);
                    // A new document: the old one's handlers are gone.
                    c->page.listeners.clear();
                    break;
                }
                case WEBKIT_LOAD_REDIRECTED:
                    break;
                case WEBKIT_LOAD_FINISHED:
                    c->page.provisional = false;
                    break;
            }
        }));
    // Same-document changes (history.pushState, the fragment) keep the document and move
    // its address, within its origin. The address also changes, before any load event, the
    // moment the program asks for a new load; a change of origin is therefore never taken
    // from here but only from the commit of the new document.
    core.signals.push_back(connect_signal<void, GObject*, GParamSpec*>(
        core.webview.get(), "notify::uri", [weak](GObject* obj, GParamSpec*) {
            auto c = weak.lock();
            if (!c || c->page.provisional) return;
            const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(obj));
            if (uri && uri != c->page.address && same_origin(c->page.address, uri))
                set_page_address(c->page, uri);
        }));
    core.signals.push_back(connect_signal<void, WebKitWebView*, WebKitWebProcessTerminationReason>(
        core.webview.get(), "web-process-terminated",
        [weak](WebKitWebView*, WebKitWebProcessTerminationReason) {
            if (auto c = weak.lock()) {
                c->page.listeners.clear();
                set_page_address(c->page, {});
                c->document.fetch_add(1);
            }
        }));
}

}  // namespace

Result<std::string> draw_channel_key() {
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return err(std::string("cannot draw the channel key: ") + std::strerror(errno));
        }
        got += std::size_t(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        key += kHex[b >> 4];
        key += kHex[b & 15];
    }
    return key;
}

std::string page_api_script(const std::string& key) {
    std::string script(page_api_source());
    // Both are plain ASCII without quotes or backslashes, so quoting them is putting them
    // between double quotes.
    script = replace_all(std::move(script), "@HANDLER@", std::string("\"") + kHandlerName + "\"");
    return replace_all(std::move(script), "@KEY@", "\"" + key + "\"");
}

void attach_channel(WindowCore& core, const std::shared_ptr<Channel>& channel) {
    WebKitUserContentManager* content = core.content.get();
    add_init_script(content, InitScript{channel->page_script, true});

    std::weak_ptr<WindowCore> weak = core.weak_from_this();
    std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
    // Connected before the handler exists, so no message can come unheard.
    core.signals.push_back(
        connect_signal<gboolean, WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*>(
            content, signal.c_str(),
            [weak, channel](WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply) -> gboolean {
                return on_message(weak, channel, message, reply);
            }));
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                           nullptr);
    follow_page(core);
}

}  // namespace fw::detail
