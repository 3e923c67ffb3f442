// The reference of the channel benchmark: a GTK window of the shell's kind (held by a
// GtkApplication, maximised) with one WebKitWebView and one script message handler with a reply,
// and nothing else in the way: no page script, no key, no authority, no JSON. What it costs is what
// WebKit itself costs for a message and its answer.
//
//   echo_webview [--reply echo|shell] URL
//
// Pages post to window.webkit.messageHandlers.echo. Replies, by mode:
//   echo   the message itself (the default): every chunk travels back whole;
//   shell  the answer the shell gives, a script string of a few bytes. Every message the
//          channel bench posts is a string, as the page API posts them: a trivial command
//          as its short-call JSON text ('{"key":"...","cmd":"orvex_app_ready","args":"{}"}'),
//          an installer chunk as its base64 text. Its whole work per message: one type check
//          (jsc_value_is_string), one jsc_value_to_string (the text, taken out as a real
//          handler must) and its strlen; then for a text that begins with '{' (a command)
//          the answer '{"ok":null}', for any other (a chunk) one snprintf of '{"ok":N}' with N
//          the length in bytes of its UTF-8 text; one jsc_value_new_string and the reply.
//          Nothing is parsed, checked or written anywhere. A message of another type gets
//          '{"ok":null}' without being read.
// TLS errors are ignored: the only pages it loads come from the benchmark's own fake platform.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum class Reply { echo, shell };

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
    if (*static_cast<Reply*>(data) == Reply::echo) {
        webkit_script_message_reply_return_value(reply, message);
        return TRUE;
    }
    char answer_text[32] = "{\"ok\":null}";
    if (jsc_value_is_string(message)) {
        // Taken out of the message as text, as a real handler would have to.
        char* text = jsc_value_to_string(message);
        const std::size_t length = text ? std::strlen(text) : 0;
        if (length == 0 || text[0] != '{')
            std::snprintf(answer_text, sizeof answer_text, "{\"ok\":%zu}", length);
        g_free(text);
    }
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), answer_text);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

struct Options {
    const char* url;
    Reply mode;
};

void build_window(GtkApplication* app, Options& o) {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_website_data_manager_set_tls_errors_policy(
        webkit_web_context_get_website_data_manager(context), WEBKIT_TLS_ERRORS_POLICY_IGNORE);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(on_message),
                     &o.mode);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo",
                                                                           nullptr);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "echo webview");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_maximize(GTK_WINDOW(window));
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_window_set_application(GTK_WINDOW(window), app);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), o.url);
    gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
    Reply mode = Reply::echo;
    const char* url = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--reply" && i + 1 < argc &&
            (std::strcmp(argv[i + 1], "echo") == 0 || std::strcmp(argv[i + 1], "shell") == 0)) {
            mode = std::strcmp(argv[++i], "echo") == 0 ? Reply::echo : Reply::shell;
        } else if (!url && !a.starts_with("--")) {
            url = argv[i];
        } else {
            url = nullptr;
            break;
        }
    }
    if (!url) {
        std::fprintf(stderr, "usage: echo_webview [--reply echo|shell] URL\n");
        return 64;
    }
    gtk_init(&argc, &argv);

    // The window is the shell's kind: held by a GtkApplication and maximised, so that what
    // GTK does for such a window is paid by both.
    static Options options{url, mode};
    GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication* a, gpointer data) {
                         build_window(a, *static_cast<Options*>(data));
                     }),
                     &options);
    char* no_args[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(app), 1, no_args);
    g_object_unref(app);
    return status;
}
