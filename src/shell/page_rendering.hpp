#pragma once
// How WebKit paints the pages.
//
// WebKit's default path renders each frame with OpenGL and hands it to the
// window as a DMA buffer. On a machine without a GPU render node (a virtual
// machine, a remote or nested X server, a headless desktop) OpenGL is
// emulated on the processor, and on a busy two-core machine a streamed
// answer then reaches the screen up to a second late while the page itself
// is long up to date. The shared-memory path paints the same pages at the
// display's frame rate there. With a render node the default stays.

#include <gtk/gtk.h>

#include <filesystem>

namespace quillo::shell {

// The variable WebKit reads, in the UI process and in the web processes it
// starts (they inherit this process's environment).
inline constexpr char kDisableDmabufRendererVariable[] = "WEBKIT_DISABLE_DMABUF_RENDERER";

// True when `dri_dir` holds no render node ("renderD*"): the GPU path would
// run on the processor.
bool lacks_gpu_render_node(const std::filesystem::path& dri_dir);

// Chooses the shared-memory path when the machine has no render node, unless
// the user's environment already decides; call before WebKit starts.
void choose_page_renderer(const std::filesystem::path& dri_dir = "/dev/dri");

// True when WebKit will hand the pages over in shared memory (the variable
// set to anything but "0", as WebKit reads it): the windows then draw them
// with cairo and need no OpenGL.
bool pages_painted_without_gl();

// GDK gives every window a visual that OpenGL can draw into, which on some X
// servers (Xvfb, some remote and nested servers) is not the screen's default
// visual and comes with a colormap of its own. The server composes the
// windows right, but anything that reads the screen back by visual (xwd,
// ImageMagick's import, screen readers' magnifiers, screen-sharing tools
// built on them) reads every region of that visual through the first window
// that has it: a window above another one of ours read black without a
// compositor and read as the window beneath it with one. Without OpenGL in
// this process the windows take the screen's own visual and colormap, as
// every window of a non-GL program does, so the screen reads back as it is.
// Call before the window is realized.
void use_screen_visual_without_gl(GtkWindow* window);

}  // namespace quillo::shell
