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

}  // namespace quillo::shell
