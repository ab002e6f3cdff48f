/*
 * Answers questions about focus and selections from GTK's own toplevel windows and clipboards, and
 * lends one of those windows to other programs as a dialog parent. Lending is asynchronous: a
 * shared record ties together GDK's handle callback, its destroy notify and a timeout, and
 * whichever comes first gives the answer. Changes flow from GTK signals into notify(), which calls
 * the watchers registered for that kind of change. Focus and modifier signals are connected only
 * once somebody watches them, the clipboard's at construction if a display exists.
 */
#include "platform/wayland/gtk_session.hpp"

#include <gdk/gdkwayland.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/common/timing.hpp"
#include "platform/linux/gtk_clipboard.hpp"

namespace quillo::wayland {

std::uint64_t window_id(GtkWindow* window) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window));
}

std::optional<ports::AppWindow> OwnFocus::active() {
  GList* windows = gtk_window_list_toplevels();
  std::optional<ports::AppWindow> found;
  for (GList* it = windows; it; it = it->next) {
    GtkWindow* window = GTK_WINDOW(it->data);
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_is_active(window)) {
      found = ports::AppWindow{getpid(), window_id(window), "quillo", "Quillo", true};
      break;
    }
  }
  g_list_free(windows);
  return found;
}

Status OwnFocus::activate(const ports::AppWindow&) {
  return make_error("Wayland does not let an application activate another's window");
}

namespace {

// State of one export request. It must be owned by a shared_ptr, because answer() hands out a
// closure that keeps it alive through shared_from_this().
struct Export : std::enable_shared_from_this<Export> {
  GdkWindow* window;  // held
  std::function<void(linux_desktop::ParentWindow)> done;
  guint timeout = 0;
  bool exporting = false;  // GDK holds our callback until it is unexported

  Export(GdkWindow* w, std::function<void(linux_desktop::ParentWindow)> d)
      : window(GDK_WINDOW(g_object_ref(w))), done(std::move(d)) {}
  Export(const Export&) = delete;
  Export& operator=(const Export&) = delete;
  ~Export() { g_object_unref(window); }

  // The first of the handle and the timeout answers.
  void answer(std::string handle) {
    // An empty callback means the request was answered already, so whichever of the handle, the
    // drop and the timeout comes later does nothing.
    if (!done) return;
    // Removing the source also runs its destroy notify, which frees the timeout's reference. The
    // caller must therefore hold another one while this runs.
    if (timeout) g_source_remove(timeout);
    timeout = 0;
    // The callback is moved out and cleared before it is called, so a nested answer() from inside
    // it returns at once.
    auto reply = std::move(done);
    done = nullptr;
    if (handle.empty()) {
      reply({});
      return;
    }
    // The closure owns a reference, so the record and its window last until the receiver lets go
    // of it. Calling it withdraws the export.
    reply({"wayland:" + handle, [self = shared_from_this()] { self->unexport(); }});
  }

  // Once: GDK may have dropped the export already (a hidden window's).
  void unexport() {
    if (!exporting) return;
    exporting = false;
    if (!gdk_window_is_destroyed(window)) gdk_wayland_window_unexport_handle(window);
  }
};

}  // namespace

void export_own_window(std::function<void(linux_desktop::ParentWindow)> done) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* chosen = nullptr;
  for (GList* it = windows; it; it = it->next) {
    GtkWindow* window = GTK_WINDOW(it->data);
    // Only mapped windows qualify. An active one ends the search; otherwise the first mapped one
    // in the list is kept. With A and B mapped and B active, B is chosen; with neither active,
    // whichever is listed first.
    if (!gtk_widget_get_mapped(GTK_WIDGET(window))) continue;
    if (gtk_window_is_active(window)) {
      chosen = window;
      break;
    }
    if (!chosen) chosen = window;
  }
  g_list_free(windows);
  GdkWindow* gdk = chosen ? gtk_widget_get_window(GTK_WIDGET(chosen)) : nullptr;
  // With no window to export, the caller is answered at once with an empty parent, before anything
  // is allocated.
  if (!gdk) {
    done({});
    return;
  }
  // Shared by GDK's callback, its destroy notify and the timeout: freed by
  // the last of them.
  auto* pending = new std::shared_ptr<Export>(
      std::make_shared<Export>(gdk, std::move(done)));
  auto on_exported = [](GdkWindow*, const char* handle, gpointer data) {
    (*static_cast<std::shared_ptr<Export>*>(data))->answer(handle ? handle : "");
  };
  // Runs when GDK lets go of the callback. If no handle had come, the caller gets an empty parent
  // here; after a handle, answer() has no effect and only the flag and the reference are cleaned
  // up.
  auto on_dropped = [](gpointer data) {
    auto* box = static_cast<std::shared_ptr<Export>*>(data);
    (*box)->exporting = false;
    (*box)->answer("");
    delete box;
  };
  // The timeout gets a reference of its own, since GDK may free the other one first.
  auto* for_timeout = new std::shared_ptr<Export>(*pending);
  (*pending)->timeout = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(timing::kPortalCallTimeout.count()),
      [](gpointer data) -> gboolean {
        std::shared_ptr<Export> self = *static_cast<std::shared_ptr<Export>*>(data);
        // This source ends by returning G_SOURCE_REMOVE, so its id is cleared first to keep
        // answer() from removing it too.
        self->timeout = 0;
        self->answer("");
        // The handle never came: take the export back, so that a later
        // question can export the window again.
        self->unexport();
        return G_SOURCE_REMOVE;
      },
      for_timeout, [](gpointer data) { delete static_cast<std::shared_ptr<Export>*>(data); });
  // A local reference is needed because the failure path below deletes GDK's, and answer() then
  // removes the timeout with its own. Without this one the record would be destroyed while still
  // in use.
  std::shared_ptr<Export> keep = *pending;
  keep->exporting = gdk_wayland_window_export_handle(gdk, on_exported, pending, on_dropped);
  if (!keep->exporting) {
    // GDK took no callback (no window export on this compositor, or one
    // already out): its destroy notify is not called either.
    delete pending;
    keep->answer("");
  }
}

namespace {
constexpr const char* kFollowedKey = "quillo-focus-followed";

GtkClipboard* clipboard_of(ports::Selection selection) {
  return gtk_clipboard_get_for_display(
      gdk_display_get_default(),
      selection == ports::Selection::Primary ? GDK_SELECTION_PRIMARY : GDK_SELECTION_CLIPBOARD);
}
}  // namespace

GtkSelections::GtkSelections() : owner_(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))) {
  // Window and keymap signals reach this object through its owner, which
  // dies with it and takes their connections along.
  g_object_set_data(owner_, "quillo-selections", this);
  // This connection passes the object itself rather than the owner, so it does not end with the
  // owner and the destructor has to disconnect it by its id.
  if (gdk_display_get_default()) {
    clipboard_handler_ = g_signal_connect(
        clipboard_of(ports::Selection::Clipboard), "owner-change",
        G_CALLBACK(+[](GtkClipboard*, GdkEvent*, gpointer self) {
          static_cast<GtkSelections*>(self)->notify(ports::DesktopChange::ClipboardOwner);
        }),
        this);
  }
}

GtkSelections::~GtkSelections() {
  if (clipboard_handler_)
    g_signal_handler_disconnect(clipboard_of(ports::Selection::Clipboard), clipboard_handler_);
  g_object_unref(owner_);
}

bool GtkSelections::owned_by(ports::Selection, const ports::AppWindow&) { return false; }

bool GtkSelections::owned_by_this_process(ports::Selection selection) {
  if (!gdk_display_get_default()) return false;
  // Text set with an owner (ours below, a text widget's) keeps it until
  // another client's selection replaces it.
  return gtk_clipboard_get_owner(clipboard_of(selection)) != nullptr;
}

void GtkSelections::request_text(ports::Selection selection, ports::TextCallback done) {
  if (selection == ports::Selection::Primary) {
    linux_desktop::request_primary_text(std::move(done));
  } else {
    linux_desktop::GtkTextClipboard().request_text(std::move(done));
  }
}

Status GtkSelections::write_primary(const std::string& text) {
  if (!gdk_display_get_default()) return make_error("No display");
  static const GtkTargetEntry kTargets[] = {{const_cast<gchar*>("UTF8_STRING"), 0, 0},
                                            {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 0},
                                            {const_cast<gchar*>("TEXT"), 0, 0},
                                            {const_cast<gchar*>("STRING"), 0, 0}};
  // Another program asks for the text after this call has returned, so a copy is kept on the
  // owner. Storing a new copy under the same key frees the previous one.
  auto* copy = new std::string(text);
  // The text lives with the owner's claim; the clear function frees it.
  g_object_set_data_full(owner_, "quillo-primary", copy,
                         [](gpointer data) { delete static_cast<std::string*>(data); });
  gboolean set = gtk_clipboard_set_with_owner(
      clipboard_of(ports::Selection::Primary), kTargets, G_N_ELEMENTS(kTargets),
      [](GtkClipboard*, GtkSelectionData* data, guint, gpointer owner) {
        auto* held =
            static_cast<std::string*>(g_object_get_data(G_OBJECT(owner), "quillo-primary"));
        if (held) gtk_selection_data_set_text(data, held->c_str(), static_cast<gint>(held->size()));
      },
      nullptr, owner_);
  if (!set) return make_error("The primary selection could not be taken");
  return ok_status();
}

void GtkSelections::follow_windows() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it; it = it->next) {
    GObject* window = G_OBJECT(it->data);
    // The mark keeps a window from being connected twice. Without it, a second ActiveWindow watch
    // would make one focus change notify twice.
    if (g_object_get_data(window, kFollowedKey)) continue;
    g_object_set_data(window, kFollowedKey, GINT_TO_POINTER(1));
    g_signal_connect_object(window, "notify::is-active",
                            G_CALLBACK(+[](GObject*, gpointer /*property*/, gpointer owner) {
                              auto* self = static_cast<GtkSelections*>(
                                  g_object_get_data(G_OBJECT(owner), "quillo-selections"));
                              if (self) self->notify(ports::DesktopChange::ActiveWindow);
                            }),
                            owner_, GConnectFlags(0));
  }
  g_list_free(windows);
}

void GtkSelections::follow_modifiers() {
  GdkDisplay* display = gdk_display_get_default();
  // The flag is set only when a display exists, so a watch made without one does not stop a later
  // watch from connecting.
  if (following_modifiers_ || !display) return;
  following_modifiers_ = true;
  g_signal_connect_object(gdk_keymap_get_for_display(display), "state-changed",
                          G_CALLBACK(+[](GdkKeymap*, gpointer owner) {
                            auto* self = static_cast<GtkSelections*>(
                                g_object_get_data(G_OBJECT(owner), "quillo-selections"));
                            if (self) self->notify(ports::DesktopChange::Modifiers);
                          }),
                          owner_, GConnectFlags(0));
}

ports::WatchId GtkSelections::watch(ports::DesktopChange change, std::function<void()> handler) {
  // Windows made since the last watch are followed from now on.
  if (change == ports::DesktopChange::ActiveWindow) follow_windows();
  if (change == ports::DesktopChange::Modifiers) follow_modifiers();
  // Ids count up from 1 and are not reused on unwatch, so an old id cannot remove a newer watcher.
  ports::WatchId id = next_++;
  handlers_.emplace(id, std::make_pair(change, std::move(handler)));
  return id;
}

void GtkSelections::unwatch(ports::WatchId id) { handlers_.erase(id); }

void GtkSelections::notify(ports::DesktopChange change) {
  // A handler may unwatch itself or others: call a snapshot.
  std::vector<ports::WatchId> ids;
  // The map is ordered by id, so handlers run in the order they were registered. One added during
  // the round waits for the next change.
  for (const auto& [id, entry] : handlers_)
    if (entry.first == change) ids.push_back(id);
  for (ports::WatchId id : ids) {
    auto it = handlers_.find(id);
    // The second lookup skips a handler that an earlier one removed. The function is copied before
    // the call because unwatching itself would otherwise destroy it while it runs.
    if (it != handlers_.end()) {
      auto handler = it->second.second;
      handler();
    }
  }
}

}  // namespace quillo::wayland
