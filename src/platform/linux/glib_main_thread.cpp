#include "platform/linux/glib_main_thread.hpp"

#include <glib.h>

namespace quillo::linux_desktop {

bool GlibMainThread::post(std::function<void()> fn) {
  if (closed_.load()) return false;
  // An idle source, not g_main_context_invoke: that one runs the task on the
  // posting thread whenever the loop happens not to be turning.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return true;
}

}  // namespace quillo::linux_desktop
