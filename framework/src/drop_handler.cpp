// The framework's own handling of files dragged onto a window from outside the program:
// they are reported as a window event and never reach WebKit, which would otherwise open a
// dropped file in place of the page. Drags inside the page are WebKit's as always.
#include "app_internal.hpp"

namespace fw::detail {
namespace {

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag of addresses from another program.
bool is_outside_uri_drag(GdkDragContext* ctx) {
    if (gtk_drag_get_source_widget(ctx)) return false;
    for (GList* t = gdk_drag_context_list_targets(ctx); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
    return false;
}

}  // namespace

void attach_drop_handler(WindowCore& core) {
    GtkWidget* view = GTK_WIDGET(core.webview.get());
    std::weak_ptr<WindowCore> weak = core.weak_from_this();

    core.signals.push_back(connect_signal<gboolean, GtkWidget*, GdkDragContext*, gint, gint, guint>(
        view, "drag-motion",
        [](GtkWidget* w, GdkDragContext* ctx, gint, gint, guint time) -> gboolean {
            if (!is_outside_uri_drag(ctx)) return FALSE;
            gdk_drag_status(ctx, GDK_ACTION_COPY, time);
            g_signal_stop_emission_by_name(w, "drag-motion");
            return TRUE;
        }));
    core.signals.push_back(connect_signal<void, GtkWidget*, GdkDragContext*, guint>(
        view, "drag-leave", [](GtkWidget* w, GdkDragContext* ctx, guint) {
            if (is_outside_uri_drag(ctx)) g_signal_stop_emission_by_name(w, "drag-leave");
        }));
    core.signals.push_back(connect_signal<gboolean, GtkWidget*, GdkDragContext*, gint, gint, guint>(
        view, "drag-drop",
        [](GtkWidget* w, GdkDragContext* ctx, gint, gint, guint time) -> gboolean {
            if (!is_outside_uri_drag(ctx)) return FALSE;
            gtk_drag_get_data(w, ctx, uri_list(), time);
            g_signal_stop_emission_by_name(w, "drag-drop");
            return TRUE;
        }));
    core.signals.push_back(connect_signal<void, GtkWidget*, GdkDragContext*, gint, gint,
                                          GtkSelectionData*, guint, guint>(
        view, "drag-data-received",
        [weak](GtkWidget* w, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint,
               guint time) {
            if (!is_outside_uri_drag(ctx) || gtk_selection_data_get_target(data) != uri_list())
                return;
            g_signal_stop_emission_by_name(w, "drag-data-received");
            WindowEvent e;
            e.kind = WindowEvent::Kind::files_dropped;
            if (gchar** uris = gtk_selection_data_get_uris(data)) {
                for (gchar** u = uris; *u; ++u)
                    if (GStr path{g_filename_from_uri(*u, nullptr, nullptr)})
                        e.paths.push_back(path.get());
                g_strfreev(uris);
            }
            gtk_drag_finish(ctx, !e.paths.empty(), FALSE, time);
            if (auto c = weak.lock(); c && !e.paths.empty()) c->emit(e);
        }));
}

}  // namespace fw::detail
