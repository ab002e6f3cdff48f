/*
 * Runs each posted function once on the GLib main loop, and tells whether the caller is on the
 * thread that constructed the object.
 */
#include "shell/main_thread_gtk.hpp"

#include <glib.h>

namespace quillo::shell {

GtkMainThread::GtkMainThread() : main_id_(std::this_thread::get_id()) {}

bool GtkMainThread::post(std::function<void()> fn) {
  if (closed_.load()) return false;
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removing the source makes GLib call the destroy function below, which frees the boxed
        // function.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return true;
}

bool GtkMainThread::is_current() const { return std::this_thread::get_id() == main_id_; }

}  // namespace quillo::shell
